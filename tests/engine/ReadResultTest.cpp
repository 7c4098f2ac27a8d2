// Result files written here through VTK's own writers (and the CGNS
// library), read back through the isolated read (the engine program next
// to this test as the reading child): every encoding gives one surface,
// polyhedra and polygons keep their faces, volume blocks covered by their
// patches come back hidden, damaged files fail with one line, and a reader
// that crashes, hangs or asks for too much memory takes nothing down.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCompositeDataSet.h>
#include <vtkInformation.h>
#include <vtkExodusIIWriter.h>
#include <vtkFloatArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>
#include <vtkXMLMultiBlockDataWriter.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "TestSupport.h"
#include "engine/ResultScene.h"

namespace {

using engine::Surface;

// An n x n x n block of unit hexahedra with a point field "pressure" (x)
// and a cell field "temperature" (the cell number).
vtkSmartPointer<vtkUnstructuredGrid> Block(int n) {
    // Points are numbered with i fastest, then j, then k; pressure equals each point's x.
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> points;
    vtkNew<vtkFloatArray> pressure, temperature;
    pressure->SetName("pressure");
    temperature->SetName("temperature");
    const int m = n + 1;
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                points->InsertNextPoint(i, j, k);
                pressure->InsertNextValue(float(i));
            }
    grid->SetPoints(points);
    // Linear point id of lattice corner (i, j, k); for n = 2 (m = 3), at(1, 2, 0) = 1 + 3 * 2 = 7.
    auto at = [m](int i, int j, int k) { return vtkIdType(i + m * (j + m * k)); };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Bottom face first, then the top face in the same turn, the order VTK_HEXAHEDRON
                // expects.
                const vtkIdType hex[8] = {at(i, j, k),         at(i + 1, j, k),         at(i + 1, j + 1, k),
                                          at(i, j + 1, k),     at(i, j, k + 1),         at(i + 1, j, k + 1),
                                          at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)};
                grid->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
                // GetNumberOfCells is read after the insert, so temperatures run from 1 to n^3
                // rather than from 0.
                temperature->InsertNextValue(float(grid->GetNumberOfCells()));
            }
    grid->GetPointData()->AddArray(pressure);
    grid->GetCellData()->AddArray(temperature);
    return grid;
}

// The folder is emptied once per run, not per file.
std::string Scratch(const std::string& name) {
    // The static is initialised once per process, so ScratchDir runs once however many files are
    // named.
    static const std::string dir = testsupport::ScratchDir("engine");
    return dir + "/" + name;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = Scratch(name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

bool Read(const std::string& path, std::vector<Surface>& surfaces, std::string& why, int step = -1) {
    // Both outputs are cleared first, so nothing left from an earlier read can pass a check.
    surfaces.clear();
    why.clear();
    return engine::ReadResult(path, surfaces, why, step);
}

std::string Summary(const std::vector<Surface>& surfaces) {
    // Each surface becomes "name:faces/vertices", with " hidden" when hidden and a trailing space;
    // Block(3) read back gives "legacy_ascii:54/56 ", 6 sides of 9 quads and 4^3 - 2^3 = 56 outer
    // points.
    std::string s;
    for (const Surface& m : surfaces)
        s += m.name + ":" + std::to_string(m.numFaces) + "/" + std::to_string(m.numVertices()) +
             (m.hidden ? " hidden" : "") + " ";
    return s;
}

// Each face's normal points away from the centre of the block.
void ExpectOutward(const Surface& s, const float centre[3]) {
    size_t at = 0;
    for (int f = 0; f < s.numFaces; ++f) {
        // faceEntries holds each face as its point count followed by that many point indices; at
        // walks from one count to the next.
        const int k = s.faceEntries[at];
        const float* a = &s.xyz[3 * size_t(s.faceEntries[at + 1])];
        const float* b = &s.xyz[3 * size_t(s.faceEntries[at + 2])];
        const float* c = &s.xyz[3 * size_t(s.faceEntries[at + 3])];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The normal is (b - a) x (c - a) from the face's first three points, so it follows the
        // order in which the face lists its points.
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        float mid[3] = {0, 0, 0};
        // mid is the face's centroid; the face points outward when its normal has a positive dot
        // product with the vector from the block's centre to it.
        for (int i = 1; i <= k; ++i)
            for (int d = 0; d < 3; ++d) mid[d] += s.xyz[3 * size_t(s.faceEntries[at + size_t(i)]) + size_t(d)] / float(k);
        EXPECT_GT(n[0] * (mid[0] - centre[0]) + n[1] * (mid[1] - centre[1]) + n[2] * (mid[2] - centre[2]), 0.0f)
            << "face " << f;
        at += size_t(k) + 1;
    }
}

const engine::Field* FieldNamed(const std::vector<engine::Field>& fields, const std::string& name) {
    // The first field with that name, or nullptr when there is none.
    for (const engine::Field& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

TEST(ReadResult, EveryXmlEncodingGivesTheSameSurface) {
    struct Mode {
        const char* name;
        std::function<void(vtkXMLUnstructuredGridWriter*)> set;
    };
    const Mode modes[] = {
        {"ascii", [](vtkXMLUnstructuredGridWriter* w) { w->SetDataModeToAscii(); }},
        {"inline_binary", [](vtkXMLUnstructuredGridWriter* w) { w->SetDataModeToBinary(); w->SetCompressorTypeToNone(); }},
        {"inline_zlib", [](vtkXMLUnstructuredGridWriter* w) { w->SetDataModeToBinary(); w->SetCompressorTypeToZLib(); }},
        {"appended_raw", [](vtkXMLUnstructuredGridWriter* w) { w->SetDataModeToAppended(); w->EncodeAppendedDataOff(); w->SetCompressorTypeToNone(); }},
        {"appended_base64_lz4", [](vtkXMLUnstructuredGridWriter* w) { w->SetDataModeToAppended(); w->EncodeAppendedDataOn(); w->SetCompressorTypeToLZ4(); }},
        {"appended_lzma_32bit", [](vtkXMLUnstructuredGridWriter* w) { w->SetDataModeToAppended(); w->SetCompressorTypeToLZMA(); w->SetHeaderTypeToUInt32(); w->SetIdTypeToInt32(); }},
    };
    // Block(2) has 27 points, one of them inside, and 8 cells, which gives the 26 and 27 expected
    // below.
    const auto grid = Block(2);
    std::string first;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        const std::string path = Scratch(std::string(mode.name) + ".vtu");
        writer->SetFileName(path.c_str());
        writer->SetInputData(grid);
        mode.set(writer);
        ASSERT_EQ(writer->Write(), 1);
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(Read(path, s, why)) << why;
        ASSERT_EQ(s.size(), 1u);
        // 2 x 2 x 2 cubes: 6 sides of 4 quads on the 26 outer points.
        EXPECT_EQ(s[0].name, mode.name);
        EXPECT_EQ(s[0].numFaces, 24);
        EXPECT_EQ(s[0].numVertices(), 26);
        EXPECT_EQ(s[0].sourceCells, 8);
        // sourcePoints counts every point of the file, the inner one included, while numVertices
        // counts only those the surface keeps.
        EXPECT_EQ(s[0].sourcePoints, 27);
        const float centre[3] = {1, 1, 1};
        ExpectOutward(s[0], centre);
        const engine::Field* p = FieldNamed(s[0].pointFields, "pressure");
        ASSERT_TRUE(p);
        // Point fields are renumbered along with the kept points: each kept point's pressure still
        // equals its x.
        for (int v = 0; v < s[0].numVertices(); ++v) EXPECT_EQ(p->values[size_t(v)], s[0].xyz[3 * size_t(v)]);
        const engine::Field* t = FieldNamed(s[0].cellFields, "temperature");
        ASSERT_TRUE(t);
        // One temperature per outer face, 24 values from the 8 cells.
        EXPECT_EQ(t->tuples(), 24u);
        const std::string description = engine::DescribeResult(s);
        // Only the text from the first ':' on is compared, so whatever comes before it may differ
        // between files.
        const std::string rest = description.substr(description.find(':'));
        // The first encoding sets the reference that every later one must match.
        if (first.empty()) first = rest;
        EXPECT_EQ(rest, first);
    }
}

TEST(ReadResult, LegacyFilesAsciiAndBinary) {
    for (bool binary : {false, true}) {
        vtkNew<vtkUnstructuredGridWriter> writer;
        const std::string path = Scratch(binary ? "legacy_binary.vtk" : "legacy_ascii.vtk");
        writer->SetFileName(path.c_str());
        writer->SetInputData(Block(3));
        // Without SetFileTypeToBinary the legacy writer writes ASCII.
        if (binary) writer->SetFileTypeToBinary();
        ASSERT_EQ(writer->Write(), 1);
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(Read(path, s, why)) << why;
        EXPECT_EQ(Summary(s), std::string(binary ? "legacy_binary" : "legacy_ascii") + ":54/56 ");
    }
}

TEST(ReadResult, ExodusBlocksWithTheirFields) {
    vtkNew<vtkExodusIIWriter> writer;
    const std::string path = Scratch("block.exo");
    writer->SetFileName(path.c_str());
    // Block(2) again, so the same 24 faces and 8 cells are expected as from the XML files.
    writer->SetInputData(Block(2));
    ASSERT_EQ(writer->Write(), 1);
    std::vector<Surface> s;
    std::string why;
    ASSERT_TRUE(Read(path, s, why)) << why;
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].numFaces, 24);
    EXPECT_EQ(s[0].sourceCells, 8);
    EXPECT_TRUE(FieldNamed(s[0].pointFields, "pressure"));
    EXPECT_TRUE(FieldNamed(s[0].cellFields, "temperature"));
    EXPECT_FALSE(FieldNamed(s[0].cellFields, "ObjectId"));  // the reader's own
}

// Two cells side by side: a pentagonal prism given as a polyhedron (two
// pentagons, five quads) and a hexahedron on its quad at x = 1.  Outer
// faces counted by hand: 7 + 6 - 2 shared = 11, two of them pentagons.
TEST(ReadResult, PolyhedraKeepEveryFaceAndPolygonsTheirSize) {
    vtkNew<vtkUnstructuredGrid> grid;
    vtkNew<vtkPoints> points;
    // Pentagon 0..4 at z = 0, 5..9 at z = 1; its edge 1-2 lies on x = 1.
    const double pentagon[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-0.5, 0.5}};
    for (int z = 0; z < 2; ++z)
        for (const auto& p : pentagon) points->InsertNextPoint(p[0], p[1], z);
    // The hexahedron's far side at x = 2: 10, 11 (z = 0), 12, 13 (z = 1).
    points->InsertNextPoint(2, 0, 0);
    points->InsertNextPoint(2, 1, 0);
    points->InsertNextPoint(2, 0, 1);
    points->InsertNextPoint(2, 1, 1);
    grid->SetPoints(points);
    const vtkIdType ids[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each of the 7 faces is a point count followed by point ids: the z = 0 pentagon listed
    // backwards (4..0), the z = 1 pentagon, then five side quads.
    const vtkIdType faces[] = {5, 4, 3, 2, 1, 0, 5, 5, 6, 7, 8, 9, 4, 0, 1, 6, 5, 4, 1, 2, 7, 6,
                               4, 2, 3, 8, 7, 4, 3, 4, 9, 8, 4, 4, 0, 5, 9};
    // 10 points and 7 faces define the polyhedron cell.
    grid->InsertNextCell(VTK_POLYHEDRON, 10, ids, 7, faces);
    // The hexahedron uses the pentagon's edge 1-2 at z = 0 and 6-7 at z = 1, so it shares the
    // prism's quad at x = 1.
    const vtkIdType hex[8] = {1, 10, 11, 2, 6, 12, 13, 7};
    grid->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    const std::string path = Scratch("polyhedra.vtu");
    writer->SetFileName(path.c_str());
    writer->SetInputData(grid);
    ASSERT_EQ(writer->Write(), 1);
    std::vector<Surface> s;
    std::string why;
    ASSERT_TRUE(Read(path, s, why)) << why;
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].numFaces, 11);
    // All 14 points lie on the outer surface.
    EXPECT_EQ(s[0].numVertices(), 14);
    std::map<int, int> sizes;
    for (size_t at = 0; at < s[0].faceEntries.size(); at += size_t(s[0].faceEntries[at]) + 1)
        ++sizes[s[0].faceEntries[at]];
    // 5 prism quads plus 6 hexahedron quads less the 2 copies of the shared quad leave 9 quads,
    // with the 2 pentagons kept whole.
    EXPECT_EQ(sizes, (std::map<int, int>{{4, 9}, {5, 2}}));
}

// Pieces of one volume that do not share their points (a decomposed case,
// a parallel file appended): two cubes meeting at x = 1 give the 10 outer
// faces of the pair; a cube written twice gives its 6.
TEST(ReadResult, PiecesMeetingOrOverlappingDrawTheirOuterFacesOnce) {
    for (bool overlapping : {false, true}) {
        SCOPED_TRACE(overlapping ? "overlapping" : "meeting");
        vtkNew<vtkUnstructuredGrid> grid;
        vtkNew<vtkPoints> points;
        for (int piece = 0; piece < 2; ++piece) {
            // Meeting pieces sit at x = 0 and x = 1; overlapping ones both sit at x = 0.
            const double x0 = overlapping ? 0 : piece;
            vtkIdType ids[8];
            for (int c = 0; c < 8; ++c) {
                // Corners 1, 2, 5 and 6 have i = 1, corners 2, 3, 6 and 7 have j = 1, and c / 4
                // gives z, the hexahedron's corner order.
                const int i = (c == 1 || c == 2 || c == 5 || c == 6), j = (c == 2 || c == 3 || c == 6 || c == 7);
                // Each piece inserts its own 8 points, so coincident points get different ids and
                // the pieces share nothing by id.
                ids[c] = points->InsertNextPoint(x0 + i, j, c / 4);
            }
            grid->SetPoints(points);
            grid->InsertNextCell(VTK_HEXAHEDRON, 8, ids);
        }
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        const std::string path = Scratch(overlapping ? "overlapping.vtu" : "meeting.vtu");
        writer->SetFileName(path.c_str());
        writer->SetInputData(grid);
        ASSERT_EQ(writer->Write(), 1);
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(Read(path, s, why)) << why;
        ASSERT_EQ(s.size(), 1u);
        // Meeting: 12 faces less the 2 coincident ones at x = 1 give 10; overlapping: each face
        // appears twice and is drawn once, giving 6.
        EXPECT_EQ(s[0].numFaces, overlapping ? 6 : 10);
    }
}

vtkSmartPointer<vtkPolyData> Patch(vtkUnstructuredGrid* grid, const std::function<bool(double, double, double)>& on) {
    // The faces of the block's surface whose centre satisfies on().
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    // The patch reuses all 27 points of the block; the summaries below count only the points its
    // faces use.
    poly->SetPoints(grid->GetPoints());
    vtkNew<vtkCellArray> quads;
    const int n = 2, m = 3;
    auto at = [m](int i, int j, int k) { return vtkIdType(i + m * (j + m * k)); };
    // For each (a, b) and each side at 0 or n, one quad is tried on each of the planes x = side, y
    // = side and z = side, 24 outer quads in all, and kept when on() accepts its centre.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int side = 0; side <= n; side += n) {
                const vtkIdType x[4] = {at(side, a, b), at(side, a + 1, b), at(side, a + 1, b + 1), at(side, a, b + 1)};
                const vtkIdType y[4] = {at(a, side, b), at(a + 1, side, b), at(a + 1, side, b + 1), at(a, side, b + 1)};
                const vtkIdType z[4] = {at(a, b, side), at(a + 1, b, side), at(a + 1, b + 1, side), at(a, b + 1, side)};
                if (on(side, a + 0.5, b + 0.5)) quads->InsertNextCell(4, x);
                if (on(a + 0.5, side, b + 0.5)) quads->InsertNextCell(4, y);
                if (on(a + 0.5, b + 0.5, side)) quads->InsertNextCell(4, z);
            }
    poly->SetPolys(quads);
    return poly;
}

TEST(ReadResult, VolumeBlockUnderItsPatchesIsHidden) {
    const auto grid = Block(2);
    auto write = [&](const std::string& name, bool allSides) {
        vtkNew<vtkMultiBlockDataSet> blocks;
        blocks->SetNumberOfBlocks(3);
        blocks->SetBlock(0, grid);
        blocks->GetMetaData(0u)->Set(vtkCompositeDataSet::NAME(), "internal");
        // The inlet is the 4 quads at x = 0.
        blocks->SetBlock(1, Patch(grid, [](double x, double, double) { return x == 0; }));
        blocks->GetMetaData(1u)->Set(vtkCompositeDataSet::NAME(), "inlet");
        // With allSides the second patch takes the 20 quads not at x = 0, so every outer face is
        // covered; without it only the 4 at x = 2.
        blocks->SetBlock(2, Patch(grid, [allSides](double x, double, double) { return allSides ? x != 0 : x == 2; }));
        blocks->GetMetaData(2u)->Set(vtkCompositeDataSet::NAME(), allSides ? "walls" : "outlet");
        vtkNew<vtkXMLMultiBlockDataWriter> writer;
        const std::string path = Scratch(name);
        writer->SetFileName(path.c_str());
        writer->SetInputData(blocks);
        EXPECT_EQ(writer->Write(), 1);
        return path;
    };
    std::vector<Surface> s;
    std::string why;
    // Covered all round: the volume is listed, hidden, with its whole surface.
    ASSERT_TRUE(Read(write("covered.vtm", true), s, why)) << why;
    // walls has 20 faces on 25 points: of the 26 outer points only the centre of the x = 0 side is
    // missing from it.
    EXPECT_EQ(Summary(s), "internal:24/26 hidden inlet:4/9 walls:20/25 ");
    EXPECT_NE(engine::DescribeResult(s).find("surface 26 vertices, 24 faces, 0 lines (hidden)\n"), std::string::npos);
    std::vector<engine::Mesh> objects;
    // The objects keep the surfaces' order and follow their hidden flag.
    ASSERT_TRUE(engine::BuildResultObjects(s, {}, objects, why)) << why;
    EXPECT_TRUE(objects[0].hidden);
    EXPECT_FALSE(objects[1].hidden);
    // Two sides covered: the volume keeps the other four, drawn.
    ASSERT_TRUE(Read(write("partly.vtm", false), s, why)) << why;
    // With two sides covered the volume keeps 24 - 8 = 16 faces on 26 - 2 = 24 points, the two
    // side centres being gone.
    EXPECT_EQ(Summary(s), "internal:16/24 inlet:4/9 outlet:4/9 ");
    // The cell field is cut down to the 16 kept faces.
    EXPECT_EQ(FieldNamed(s[0].cellFields, "temperature")->tuples(), 16u);
}

// Surfaces of one triangle with the given fields.
Surface Triangle(const std::string& name, std::vector<engine::Field> pointFields, std::vector<engine::Field> cellFields,
                 const std::string& active = "") {
    // Three points, one face, with whatever fields the case needs.
    Surface s;
    s.name = name;
    s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    s.faceEntries = {3, 0, 1, 2};
    s.numFaces = 1;
    s.pointFields = std::move(pointFields);
    s.cellFields = std::move(cellFields);
    s.activeScalars = active;
    return s;
}

TEST(ResultObjects, DefaultFieldOrder) {
    const engine::Field pointT{"T", 1, {1, 2, 3}}, pointU{"U", 3, std::vector<float>(9, 1)},
        pointP{"p", 1, {4, 5, 6}}, cellK{"k", 1, {7}}, cellPressure{"pressure", 1, {8}};
    struct Case {
        const char* what;
        std::vector<Surface> surfaces;
        std::string title;  // empty: no legend, grey
    };
    // The case names give the order in which a field is chosen; U has 3 components, so it is
    // passed over as a scalar.
    const Case cases[] = {
        {"active scalars first", {Triangle("a", {pointT, pointP}, {cellK}, "k")}, "k"},
        {"then p", {Triangle("a", {pointT, pointP}, {cellK})}, "p"},
        {"then pressure, in any block", {Triangle("a", {pointT}, {}), Triangle("b", {}, {cellPressure})}, "pressure"},
        {"then the first point scalar", {Triangle("a", {pointU, pointT}, {cellK})}, "T"},
        {"then the first cell scalar", {Triangle("a", {pointU}, {cellK})}, "k"},
        {"no scalar: grey", {Triangle("a", {pointU}, {})}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<engine::Mesh> objects;
        std::string why;
        ASSERT_TRUE(engine::BuildResultObjects(c.surfaces, {}, objects, why)) << why;
        // When a field is chosen the last object carries the legend, whose last text is the title.
        const bool legend = !objects.empty() && objects.back().hasLabel;
        EXPECT_EQ(legend ? objects.back().label.texts.back() : "", c.title);
        // With no field, the first object's faceColour is expected to be 0.
        if (c.title.empty()) EXPECT_EQ(objects[0].faceColour, 0.0f);
    }
}

TEST(ResultObjects, CellFieldsFlatUnlessAskedOnPointsRangeOverAllNonFinite) {
    const float nan = std::nanf("");
    // One cell value per block: 2, NaN and 6; the range is taken over all blocks, 2 to 6.
    std::vector<Surface> s = {Triangle("a", {}, {{"k", 1, {2}}}), Triangle("b", {}, {{"k", 1, {nan}}}),
                              Triangle("c", {}, {{"k", 1, {6}}})};
    std::vector<engine::Mesh> objects;
    std::string why;
    ASSERT_TRUE(engine::BuildResultObjects(s, {}, objects, why)) << why;
    ASSERT_EQ(objects.size(), 4u);
    // One value per face, flat; the range spans both blocks, the value
    // that is not finite gets the colour of its own (0).
    EXPECT_EQ(objects[0].faceValues.size(), 1u);
    EXPECT_TRUE(objects[0].values.empty());
    // Finite values map to 0.1 + (v - low) / (high - low): 2 gives 0.1, 6 gives 0.1 + 4 / 4 = 1.1,
    // and NaN gets 0.
    EXPECT_FLOAT_EQ(objects[0].faceValues[0], 0.1f);
    EXPECT_FLOAT_EQ(objects[1].faceValues[0], 0.0f);
    EXPECT_FLOAT_EQ(objects[2].faceValues[0], 1.1f);
    // Three meshes plus the legend, whose first label is the low end, 2.
    EXPECT_EQ(objects[3].label.texts.front(), "2");
    EXPECT_NE(engine::DescribeResult(s).find("cell k (1 component), 1 not finite"), std::string::npos);
    engine::ResultOptions onPoints;
    // With cellsOnPoints each face's value goes to its points, so the triangle of block c gets 1.1
    // at all 3 points and no face values.
    onPoints.cellsOnPoints = true;
    objects.clear();
    ASSERT_TRUE(engine::BuildResultObjects(s, onPoints, objects, why)) << why;
    EXPECT_TRUE(objects[2].faceValues.empty());
    EXPECT_EQ(objects[2].values, std::vector<float>(3, 1.1f));
}

// The legend's labels: round values (1, 2 or 5 times a power of ten) from
// low to high, at least four of them, written with the digits their step
// needs; a constant field shows its one value.
TEST(ResultObjects, LegendLabelsAtRoundValues) {
    struct Case {
        float low, high;
        std::vector<std::string> labels;
    } cases[] = {
        {-41.61f, 99.98f, {"-40", "-20", "0", "20", "40", "60", "80"}},
        {0.0f, 1.0f, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {-0.5372f, 0.5506f, {"-0.4", "-0.2", "0.0", "0.2", "0.4"}},
        {0.00672f, 0.0091f, {"0.0070", "0.0075", "0.0080", "0.0085", "0.0090"}},
        {101325.0f, 101400.0f, {"101340", "101360", "101380", "101400"}},
        {14.85f, 14.85f, {"14.85"}},
    };
    for (const Case& c : cases) {
        // Two points at low and one at high, so the range is exactly low to high.
        std::vector<Surface> surfaces{Triangle("a", {{"f", 1, {c.low, c.high, c.low}}}, {})};
        engine::ResultOptions options;
        options.field = "f";
        std::vector<engine::Mesh> objects;
        std::string why;
        ASSERT_TRUE(engine::BuildResultObjects(surfaces, options, objects, why)) << why;
        const engine::Mesh::Label& legend = objects.back().label;
        // The title is the legend's last text, so it is left out of the labels.
        std::vector<std::string> labels(legend.texts.begin(), legend.texts.end() - 1);  // the title last
        EXPECT_EQ(labels, c.labels) << c.low << " .. " << c.high;
        // Each label at its value's height on the bar (0 at low, 1 at high).
        for (size_t i = 0; i < labels.size() && c.high > c.low; ++i) {
            const double at = (std::stod(labels[i]) - c.low) / (double(c.high) - c.low);
            // Odd entries of textPositions are heights; for 0 to 1 the label "0.2" is expected at
            // 0.2 - 0.015 = 0.185.
            EXPECT_NEAR(legend.textPositions[2 * i + 1], at - 0.015, 1e-3) << labels[i];
        }
    }
}

TEST(ReadResult, CollectionsAndTimeSteps) {
    // Two steps of a block whose pressure grows with time, as .pvd and as
    // .series, and as numbered files.
    for (int step = 0; step < 2; ++step) {
        auto grid = Block(1);
        // Point 0's pressure becomes 10 or 20, the others keep x (0 or 1), so the maximum shows
        // which step was read.
        vtkFloatArray::SafeDownCast(grid->GetPointData()->GetArray("pressure"))->SetValue(0, float(10 * (step + 1)));
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        const std::string path = Scratch("run_" + std::to_string(step) + ".vtu");
        writer->SetFileName(path.c_str());
        writer->SetInputData(grid);
        ASSERT_EQ(writer->Write(), 1);
    }
    // The .pvd lists step 1 first; the labels below are still in time order, 0.25 before 1.5.
    const std::string pvd = WriteFile("run.pvd",
                                      "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n"
                                      "<Collection>\n<DataSet timestep=\"1.5\" file=\"run_1.vtu\"/>\n"
                                      "<DataSet timestep=\"0.25\" file=\"run_0.vtu\"/>\n</Collection>\n</VTKFile>\n");
    const std::string series = WriteFile("run.vtu.series",
                                         "{ \"file-series-version\" : \"1.0\", \"files\" : [\n"
                                         "  { \"name\" : \"run_0.vtu\", \"time\" : 0.25 },\n"
                                         "  { \"name\" : \"run_1.vtu\", \"time\" : 1.5 } ] }\n");
    for (const std::string& path : {pvd, series}) {
        SCOPED_TRACE(path);
        std::vector<std::string> labels;
        int current = -1;
        std::string why;
        ASSERT_TRUE(engine::ResultSteps(path, labels, current, why)) << why;
        EXPECT_EQ(labels, (std::vector<std::string>{"t = 0.25", "t = 1.5"}));
        // For a collection the current step is 0, and step -1 reads the same data as step 0.
        EXPECT_EQ(current, 0);
        std::vector<Surface> s;
        for (int step : {-1, 0, 1}) {
            ASSERT_TRUE(Read(path, s, why, step)) << why;
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(FieldNamed(s[0].pointFields, "pressure")->tuples(), 8u);
            const std::vector<float>& p = FieldNamed(s[0].pointFields, "pressure")->values;
            EXPECT_EQ(*std::max_element(p.begin(), p.end()), step == 1 ? 20.0f : 10.0f);
            EXPECT_EQ(s[0].time, step == 1 ? 1.5 : 0.25);
        }
        // An index past the last step fails with a reason that names it.
        EXPECT_FALSE(Read(path, s, why, 2));
        EXPECT_NE(why.find("no step 2"), std::string::npos) << why;
    }
    std::vector<std::string> labels;
    int current = -1;
    std::string why;
    // A plain file whose name ends in a number is taken as one step of its numbered siblings:
    // labels are the file names and current is its own index, 1.
    ASSERT_TRUE(engine::ResultSteps(Scratch("run_1.vtu"), labels, current, why)) << why;
    EXPECT_EQ(labels, (std::vector<std::string>{"run_0.vtu", "run_1.vtu"}));
    EXPECT_EQ(current, 1);
    std::vector<Surface> s;
    ASSERT_TRUE(Read(Scratch("run_1.vtu"), s, why, 0)) << why;
    EXPECT_EQ(s[0].name, "run_1");  // a step keeps the name of the file named
}

// A tiny legacy file whose cell claims a million points: VTK's legacy
// reader reads past its list and dies (SIGSEGV) on it.
const char kCrashingLegacy[] =
    "# vtk DataFile Version 2.0\ncell sizes past the list\nASCII\nDATASET UNSTRUCTURED_GRID\n"
    "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nCELLS 1 2\n1000000 0\nCELL_TYPES 1\n5\n";

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Keeps the old value and whether there was one, so that the destructor can restore or
        // remove the variable.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(ReadResult, FailuresAreOneLineAndLeaveTheCallerWhole) {
    const std::string good = Scratch("good.vtu");
    {
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        writer->SetFileName(good.c_str());
        writer->SetInputData(Block(1));
        ASSERT_EQ(writer->Write(), 1);
    }
    const std::string empty = Scratch("empty.vtu");
    {
        vtkNew<vtkUnstructuredGrid> nothing;
        vtkNew<vtkPoints> points;
        nothing->SetPoints(points);
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        writer->SetFileName(empty.c_str());
        writer->SetInputData(nothing);
        ASSERT_EQ(writer->Write(), 1);
    }
    std::ifstream in(good, std::ios::binary);
    // The whole good file is read so that its first half can become the cut file.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        std::string path;
        std::string expected;  // a regular expression the line matches after "PATH: "
        const char* env = nullptr;
        const char* value = nullptr;
    };
    const Case cases[] = {
        {Scratch("missing.vtu"), "cannot open"},
        {WriteFile("cut.vtu", bytes.substr(0, bytes.size() / 2)), ".+"},
        {WriteFile("garbage.vtk", "# vtk DataFile Version 2.0\nx\nASCII\nDATASET NOTHING\n"), ".+"},
        {empty, "nothing to draw \\(1 blocks, 0 cells, no faces or lines\\)"},
        {WriteFile("crash.vtk", kCrashingLegacy), "the reader failed \\(signal (11|7)\\)"},
        {WriteFile("huge.vtk", "# vtk DataFile Version 2.0\nabsurd\nBINARY\nDATASET UNSTRUCTURED_GRID\n"
                               "POINTS 2000000000 float\n"),
         "the file asks for more memory than the reader may use", "ENGINE_MEMORY_MB", "300"},
        {good, "the reader did not finish within 0.001 s \\(time-out\\) and was stopped", "ENGINE_TIMEOUT", "0.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The variable is set only for a case that names one and is restored when the case ends.
        std::unique_ptr<ScopedEnv> env(c.env ? new ScopedEnv(c.env, c.value) : nullptr);
        std::vector<Surface> kept = {Triangle("shown", {}, {})};
        std::string why;
        // ReadResult is called directly, not through Read, so kept is not cleared first and must
        // survive the failure.
        EXPECT_FALSE(engine::ReadResult(c.path, kept, why));
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        // rfind at position 0 tests that the line starts with "PATH: ".
        ASSERT_EQ(why.rfind(c.path + ": ", 0), 0u) << why;
        // regex_match must match the whole rest of the line, not just part of it.
        EXPECT_TRUE(std::regex_match(why.substr(c.path.size() + 2), std::regex(c.expected))) << why;
        // What was there before is untouched, and the next read works.
        EXPECT_EQ(Summary(kept), "shown:1/3 ");
    }
    {
        // A read cancelled from another thread (here before it starts).
        std::atomic<bool> cancel{true};
        std::vector<Surface> kept = {Triangle("shown", {}, {})};
        std::string why;
        // The flag is already set, so the read is refused before it starts and kept is left as it
        // was.
        EXPECT_FALSE(engine::ReadResult(good, kept, why, -1, &cancel));
        EXPECT_EQ(why, good + ": the read was cancelled");
        EXPECT_EQ(Summary(kept), "shown:1/3 ");
    }
    std::vector<Surface> s;
    std::string why;
    // After every failure above, a plain read of the good file still works.
    EXPECT_TRUE(Read(good, s, why)) << why;
}

// CGNS written through its library: a zone of two hexahedra and a pyramid in
// one MIXED section with a boundary condition on the inlet side, or the
// same cells as NGON_n faces with NFACE_n cells.
std::string WriteCgns(const std::string& name, bool ngon) {
    const std::string path = Scratch(name);
    int fn, b, z, s, c, bc;
    // The file is opened for writing and replaced if it is there.
    EXPECT_EQ(cg_open(path.c_str(), CG_MODE_WRITE, &fn), CG_OK) << cg_get_error();
    // One base with cell dimension 3 and physical dimension 3.
    cg_base_write(fn, "Base", 3, 3, &b);
    // Points x + 3 (y + 2 z) on a 3 x 2 x 2 lattice (1-based ids 1..12),
    // and 13, the apex of a pyramid on the second cube's roof.
    double x[13], y[13], zz[13], pressure[13];
    // Point p has x = p % 3, y = (p / 3) % 2, z = p / 6; for p = 7 that is (1, 0, 1), CGNS id 8.
    for (int p = 0; p < 12; ++p) {
        x[p] = p % 3;
        y[p] = (p / 3) % 2;
        zz[p] = p / 6;
        pressure[p] = p;
    }
    // The apex, id 13, sits at (1.5, 0.5, 2), above the centre of the second cube's roof at z = 1.
    x[12] = 1.5, y[12] = 0.5, zz[12] = 2, pressure[12] = 12;
    // 13 vertices, 3 cells, 0 boundary vertices.
    cgsize_t size[3] = {13, 3, 0};
    cg_zone_write(fn, b, "Duct", size, CGNS_ENUMV(Unstructured), &z);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealDouble), "CoordinateX", x, &c);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealDouble), "CoordinateY", y, &c);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealDouble), "CoordinateZ", zz, &c);
    if (!ngon) {
        // Each element is its type code followed by its 1-based point ids.
        const cgsize_t mixed[] = {CGNS_ENUMV(HEXA_8), 1, 2, 5, 4, 7, 8, 11, 10,
                                  CGNS_ENUMV(HEXA_8), 2, 3, 6, 5, 8, 9, 12, 11,
                                  CGNS_ENUMV(PYRA_5), 8, 9, 12, 11, 13};
        // Offsets into mixed: 9 entries for each hexahedron (type plus 8 ids), 6 for the pyramid.
        cgsize_t offsets[] = {0, 9, 18, 24};
        EXPECT_EQ(cg_poly_section_write(fn, b, z, "Cells", CGNS_ENUMV(MIXED), 1, 3, 0, mixed, offsets, &s), CG_OK)
            << cg_get_error();
        // Element 4 is the quad on x = 0: ids 1, 4, 10 and 7 are points 0, 3, 9 and 6, all with x
        // = 0.
        const cgsize_t inlet[4] = {1, 4, 10, 7};
        cg_section_write(fn, b, z, "Inlet", CGNS_ENUMV(QUAD_4), 4, 4, 0, inlet, &s);
        // The condition by family, the way VTK's reader takes patches.
        const cgsize_t range[2] = {4, 4};
        int family;
        cg_family_write(fn, b, "Inflow", &family);
        cg_boco_write(fn, b, z, "inlet", CGNS_ENUMV(FamilySpecified), CGNS_ENUMV(ElementRange), 2, range, &bc);
        // cg_goto moves to the condition's node so that cg_famname_write attaches the family to
        // it.
        cg_goto(fn, b, "Zone_t", z, "ZoneBC_t", 1, "BC_t", bc, "end");
        cg_famname_write("Inflow");
    } else {
        // Faces 1..15 (each once), cells 16..18 naming them (negative: the
        // face points into the cell).
        const cgsize_t faces[] = {
            1, 4, 10, 7,  /* 1 x=0 */ 2, 5, 11, 8,    /* 2 x=1 */ 3, 6, 12, 9,  /* 3 x=2 */
            1, 2, 8, 7,   /* 4 y=0 */ 4, 10, 11, 5,   /* 5 y=1 */ 1, 4, 5, 2,   /* 6 z=0 */
            2, 3, 9, 8,   /* 7 y=0 */ 5, 11, 12, 6,   /* 8 y=1 */ 2, 5, 6, 3,   /* 9 z=0 */
            7, 8, 11, 10, /* 10 z=1 roof of cube 1 */ 8, 9, 12, 11, /* 11 z=1 roof of cube 2 */
            8, 9, 13,     /* 12 */ 9, 12, 13, /* 13 */ 12, 11, 13, /* 14 */ 11, 8, 13 /* 15 */};
        // Offsets into faces: the 11 quads take 4 entries each and the 4 triangles 3 each, ending
        // at 56.
        const cgsize_t faceOffsets[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 47, 50, 53, 56};
        EXPECT_EQ(cg_poly_section_write(fn, b, z, "Faces", CGNS_ENUMV(NGON_n), 1, 15, 0, faces, faceOffsets, &s),
                  CG_OK)
            << cg_get_error();
        // Cube 1 is faces 1, 2, 4, 5, 6, 10; cube 2 is 2, 3, 7, 8, 9, 11; the pyramid is 11 to 15,
        // so face 2 is shared by the cubes and face 11 by cube 2 and the pyramid.
        const cgsize_t cells[] = {-1, 2, -4, 5, -6, 10, -2, 3, -7, 8, -9, 11, -11, 12, 13, 14, 15};
        // Six faces per cube and five for the pyramid.
        const cgsize_t cellOffsets[] = {0, 6, 12, 17};
        EXPECT_EQ(cg_poly_section_write(fn, b, z, "Cells", CGNS_ENUMV(NFACE_n), 16, 18, 0, cells, cellOffsets, &s),
                  CG_OK)
            << cg_get_error();
    }
    int sol, field;
    cg_sol_write(fn, b, z, "Nodes", CGNS_ENUMV(Vertex), &sol);
    // Pressure is each point's 0-based index, 0 to 12.
    cg_field_write(fn, b, z, sol, CGNS_ENUMV(RealDouble), "Pressure", pressure, &field);
    const double temperature[3] = {300, 350, 400};
    cg_sol_write(fn, b, z, "CellValues", CGNS_ENUMV(CellCenter), &sol);
    // One temperature per cell, in element order: 300, 350, 400.
    cg_field_write(fn, b, z, sol, CGNS_ENUMV(RealDouble), "Temperature", temperature, &field);
    EXPECT_EQ(cg_close(fn), CG_OK);
    return path;
}

TEST(ReadResult, CgnsMixedAndPolyhedralSections) {
    // Outer faces by hand: two cubes 10 quads, less the second's roof, plus
    // the pyramid's 4 triangles: 9 quads and 4 triangles.
    for (bool ngon : {false, true}) {
        SCOPED_TRACE(ngon ? "NGON_n" : "MIXED");
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(Read(WriteCgns(ngon ? "ngon.cgns" : "mixed.cgns", ngon), s, why)) << why;
        ASSERT_GE(s.size(), 1u);
        EXPECT_EQ(s[0].name, "Duct");
        EXPECT_EQ(s[0].sourceCells, 3);
        std::map<int, int> sizes;
        for (size_t at = 0; at < s[0].faceEntries.size(); at += size_t(s[0].faceEntries[at]) + 1)
            ++sizes[s[0].faceEntries[at]];
        if (!ngon) {
            // The inlet patch is an object of its own; the zone keeps the
            // rest.  The patch carries the cell solution of the cell behind it.
            EXPECT_EQ(Summary(s), "Duct:12/13 inlet:1/4 ");
            EXPECT_EQ(sizes, (std::map<int, int>{{3, 4}, {4, 8}}));
            const engine::Field* inlet = FieldNamed(s[1].cellFields, "Temperature");
            ASSERT_TRUE(inlet);
            // The inlet takes the value of cube 1, the cell behind x = 0.
            EXPECT_EQ(inlet->values, std::vector<float>{300});
        } else {
            EXPECT_EQ(s[0].numFaces, 13);
            // No boundary condition is written in this layout, so the zone keeps all 13 outer
            // faces.
            EXPECT_EQ(sizes, (std::map<int, int>{{3, 4}, {4, 9}}));
        }
        EXPECT_TRUE(FieldNamed(s[0].pointFields, "Pressure"));
        const engine::Field* t = FieldNamed(s[0].cellFields, "Temperature");
        ASSERT_TRUE(t);
        // The pyramid's 400 is among the zone's face values in both layouts.
        EXPECT_EQ(*std::max_element(t->values.begin(), t->values.end()), 400.0f);
    }
}

}  // namespace
