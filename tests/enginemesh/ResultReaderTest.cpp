// The result readers and the step that turns their surfaces into objects.
// Small grids are written here in every encoding the XML format allows (by
// a writer of this test's own, through zlib and a base64 encoder of its
// own) and must all read as the same surface; damaged files must fail with
// one line naming the place.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "tools/enginemesh/ResultScene.h"

namespace {

using engine::Grid;
using engine::Surface;

// This is standard base64: every 3 input bytes become 4 characters, and a final short group is
// padded with '='. For example, 4 bytes give 8 characters, the last two being "==".
std::string Base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end count as 0, so the low bits of the last real character come out zero,
        // as base64 requires.
        const unsigned b0 = uint8_t(bytes[i]), b1 = i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0,
                       b2 = i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0;
        out += k[b0 >> 2];
        out += k[((b0 & 3) << 4) | (b1 >> 4)];
        out += i + 1 < bytes.size() ? k[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out += i + 2 < bytes.size() ? k[b2 & 63] : '=';
    }
    return out;
}

// The values' in-memory bytes are taken as they are, in the host's byte order.
template <typename T>
std::string Bytes(const std::vector<T>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// A block header word is 8 bytes when the file declares header_type UInt64 and 4 bytes otherwise;
// the value is truncated to 32 bits in the narrow case.
std::string Header(uint64_t v, bool wide) {
    return wide ? Bytes(std::vector<uint64_t>{v}) : Bytes(std::vector<uint32_t>{uint32_t(v)});
}

// Two unit hexahedra side by side along x (12 points), a point scalar
// "temp" = point index and a cell vector "velocity" (1,0,0), (0,2,0).
struct Encoding {
    const char* name;
    // format is written into the format attribute. zlib adds the compressor attribute and the
    // four-word compressed header, wide selects 64-bit header words, and base64Appended stores the
    // appended block as base64 text instead of raw bytes.
    const char* format;  // ascii | binary | appended
    bool zlib, wide, base64Appended;
};

std::string TwoHexVtu(const Encoding& e) {
    // x varies fastest, so point index = x + 3 (y + 2 z), the same 12 points as the CGNS fixture
    // but numbered from 0.
    std::vector<float> xyz;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) xyz.insert(xyz.end(), {float(x), float(y), float(z)});
    // Offsets give where each cell's connectivity ends (8, 16), and type 12 is the VTK hexahedron.
    // The mixed integer widths (Int64, Int32, UInt8) make the reader convert each type.
    const std::vector<int64_t> conn{0, 1, 4, 3, 6, 7, 10, 9, 1, 2, 5, 4, 7, 8, 11, 10};
    const std::vector<int32_t> offsets{8, 16};
    const std::vector<uint8_t> types{12, 12};
    std::vector<double> temp;
    for (int i = 0; i < 12; ++i) temp.push_back(i);
    const std::vector<float> velocity{1, 0, 0, 0, 2, 0};
    std::string appended;
    // The array function returns one DataArray element. Ascii arrays carry their text inline;
    // binary arrays carry base64 inline; appended arrays carry only an offset, and their bytes go
    // into the shared appended block.
    auto array = [&](const char* type, const char* name, int components, const std::string& raw,
                     const std::string& ascii) {
        std::string head = std::string("<DataArray type=\"") + type + "\"" + (name ? std::string(" Name=\"") + name + "\"" : "") +
                           " NumberOfComponents=\"" + std::to_string(components) + "\" format=\"" + e.format + "\"";
        if (std::strcmp(e.format, "ascii") == 0) return head + ">" + ascii + "</DataArray>";
        std::string header, body = raw;
        if (e.zlib) {
            uLongf size = compressBound(uLong(raw.size()));
            std::string packed(size, '\0');
            compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
            packed.resize(size);
            // A single zlib block is described by four words: the block count (1), the
            // uncompressed block size, the size of the last block (equal here, since there is one
            // block) and the compressed size. For temp this is 1, 96, 96 and then the packed size.
            header = Header(1, e.wide) + Header(raw.size(), e.wide) + Header(raw.size(), e.wide) + Header(size, e.wide);
            body = packed;
        } else {
            header = Header(raw.size(), e.wide);
        }
        // Header and body are encoded separately, each with its own padding, so the reader must
        // decode two base64 runs one after the other.
        if (std::strcmp(e.format, "binary") == 0) return head + ">" + Base64(header) + Base64(body) + "</DataArray>";
        // The offset counts from just after the '_' marker. For base64 appended data it counts
        // encoded characters, because appended then holds the text.
        head += " offset=\"" + std::to_string(appended.size()) + "\"/>";
        appended += e.base64Appended ? Base64(header) + Base64(body) : header + body;
        return head;
    };
    auto text = [](const auto& v) {
        std::string s;
        for (auto x : v) s += std::to_string(x) + " ";
        return s;
    };
    // header_type is written only for 64-bit headers and compressor only for zlib, so the other
    // files rely on the reader's defaults of 32-bit headers and no compression.
    std::string doc = std::string("<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\"") +
                      (e.wide ? " header_type=\"UInt64\"" : "") + (e.zlib ? " compressor=\"vtkZLibDataCompressor\"" : "") +
                      ">\n<UnstructuredGrid>\n<Piece NumberOfPoints=\"12\" NumberOfCells=\"2\">\n<PointData>" +
                      array("Float64", "temp", 1, Bytes(temp), text(temp)) + "</PointData>\n<CellData>" +
                      array("Float32", "velocity", 3, Bytes(velocity), text(velocity)) + "</CellData>\n<Points>" +
                      array("Float32", nullptr, 3, Bytes(xyz), text(xyz)) + "</Points>\n<Cells>" +
                      array("Int64", "connectivity", 1, Bytes(conn), text(conn)) +
                      array("Int32", "offsets", 1, Bytes(offsets), text(offsets)) +
                      array("UInt8", "types", 1, Bytes(types), "12 12") + "</Cells>\n</Piece>\n</UnstructuredGrid>\n";
    // The AppendedData element is written only when some array was appended, so ascii and inline
    // files have none.
    if (!appended.empty())
        doc += std::string("<AppendedData encoding=\"") + (e.base64Appended ? "base64" : "raw") + "\">\n_" + appended +
               "\n</AppendedData>\n";
    return doc + "</VTKFile>\n";
}

// The indices used elsewhere are 0 ascii, 1 inline base64, 3 appended raw, 4 appended raw with
// zlib and 5 the same with 64-bit headers.
const Encoding kEncodings[] = {
    {"ascii", "ascii", false, false, false},
    {"inline base64", "binary", false, false, false},
    {"inline base64, zlib, 64-bit headers", "binary", true, true, false},
    {"appended raw", "appended", false, false, false},
    {"appended raw, zlib", "appended", true, false, false},
    {"appended raw, zlib, 64-bit headers", "appended", true, true, false},
    {"appended base64, zlib", "appended", true, false, true},
};

// Every grid the XML reader returns is reduced to its outer surface with BoundaryOf, the same step
// the result readers' surfaces go through.
bool ReadXml(const std::string& text, std::vector<Surface>& surfaces, std::string& why) {
    std::vector<Grid> grids;
    if (!engine::ReadVtkXml(text.data(), text.size(), "block", "", grids, why)) return false;
    for (const Grid& g : grids) surfaces.push_back(engine::BoundaryOf(g));
    return true;
}

TEST(ResultReader, EveryXmlEncodingGivesTheSameSurface) {
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(ReadXml(TwoHexVtu(e), s, why)) << why;
        ASSERT_EQ(s.size(), 1u);
        // The shared face is inside: 2 x 6 - 2 faces, every point on the outside.
        EXPECT_EQ(s[0].numFaces, 10);
        EXPECT_EQ(s[0].numVertices(), 12);
        ASSERT_EQ(s[0].pointFields.size(), 1u);
        // Point 11 must keep the value 11, so the surface keeps the grid's point numbering and the
        // encoding must not shift or reorder the values.
        EXPECT_EQ(s[0].pointFields[0].values[11], 11.0f);
        ASSERT_EQ(s[0].cellFields.size(), 1u);
        EXPECT_EQ(s[0].cellFields[0].components, 3);
        // Faces of the second cell carry its velocity.
        EXPECT_EQ(s[0].cellFields[0].values[3 * 9 + 1], 2.0f);
    }
}

TEST(ResultReader, BoundaryFacesPointOutwards) {
    std::vector<Surface> s;
    std::string why;
    ASSERT_TRUE(ReadXml(TwoHexVtu(kEncodings[0]), s, why)) << why;
    const Surface& m = s[0];
    // The box spans 0..2 × 0..1 × 0..1, so this is its centre. Every boundary face lies on the
    // box's outer planes, so an outward normal has a positive dot product with (corner − centre).
    const float centre[3] = {1.0f, 0.5f, 0.5f};
    // faceEntries stores each face as its point count followed by that many indices, so the loop
    // steps count + 1 entries at a time.
    for (size_t i = 0; i < m.faceEntries.size(); i += size_t(m.faceEntries[i]) + 1) {
        const float* a = &m.xyz[3 * size_t(m.faceEntries[i + 1])];
        const float* b = &m.xyz[3 * size_t(m.faceEntries[i + 2])];
        const float* c = &m.xyz[3 * size_t(m.faceEntries[i + 3])];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // (b − a) × (c − a) from the first three corners gives the normal of a planar face. On the
        // x = 0 face, for example, a[0] − centre[0] = −1, so n[0] must be negative.
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        EXPECT_GT(n[0] * (a[0] - centre[0]) + n[1] * (a[1] - centre[1]) + n[2] * (a[2] - centre[2]), 0) << "face at " << i;
    }
}

// Each damaged file fails with one line that names the place and the fault.
TEST(ResultReader, DamagedXmlFailsWithTheReason) {
    // good uses appended raw zlib (index 4), ascii the ascii form and inlined the inline base64
    // form, so each fault is placed in the encoding where it can occur.
    const std::string good = TwoHexVtu(kEncodings[4]);
    const std::string ascii = TwoHexVtu(kEncodings[0]);
    const std::string inlined = TwoHexVtu(kEncodings[1]);
    // The EXPECT_NE makes a case fail if its pattern is absent, so an unchanged, readable file
    // cannot pass as a damaged one.
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"truncated appended data", good.substr(0, good.size() - 60), "past the end"},
        {"offset past the end", replaced(good, "offset=\"0\"", "offset=\"99999\""), "points past the end"},
        {"more points than the bytes", replaced(good, "NumberOfPoints=\"12\"", "NumberOfPoints=\"100000000\""), "expected"},
        {"cell id beyond the points", replaced(ascii, "1 2 5 4 7 8 11 10", "1 2 5 4 7 8 11 12"), "beyond the 12 points"},
        {"malformed base64", replaced(inlined, "AAAAAA", "AA*AAA"), "malformed base64"},
        {"huge ascii count", replaced(ascii, "NumberOfCells=\"2\"", "NumberOfCells=\"2000000000\""), "cannot hold"},
        {"unclosed element", ascii.substr(0, ascii.find("</Cells>")), "not closed"},
        {"not VTK", "<html></html>", "not a VTK XML file"},
        {"image larger than the file describes",
         "<VTKFile type=\"ImageData\"><ImageData><Piece Extent=\"0 2000 0 2000 0 2000\"/></ImageData></VTKFile>",
         "larger than the file can describe"},
    };
    // Each failure must name a line, contain its reason and stay on one line without a newline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Surface> s;
        std::string why;
        EXPECT_FALSE(ReadXml(c.text, s, why));
        EXPECT_NE(why.find("line "), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
}

// This does the same as ReadXml for the legacy format: each grid is turned into its outer surface.
bool ReadLegacy(const std::string& text, std::vector<Surface>& surfaces, std::string& why) {
    std::vector<Grid> grids;
    if (!engine::ReadVtkLegacy(text.data(), text.size(), "block", grids, why)) return false;
    for (const Grid& g : grids) surfaces.push_back(engine::BoundaryOf(g));
    return true;
}

// The legacy seeds of the fuzz corpus cover the data set kinds and both
// encodings; their counts follow from their few cells.
TEST(ResultReader, LegacyKinds) {
    const struct {
        const char* file;
        int vertices, faces, lines;
        const char* field;
    } cases[] = {
        {"ugrid_ascii.vtk", 12, 14, 0, "temp"},   // two hexahedra sharing a face, and a tetrahedron
        {"poly_binary51.vtk", 4, 1, 0, "s"},       // 5.x OFFSETS/CONNECTIVITY, big-endian
        {"structured_points.vtk", 12, 10, 0, "s"},  // 3 x 2 x 2 points
        {"rect.vtk", 4, 1, 0, "c"},                // flat: one quad
        {"sgrid.vtk", 2, 0, 1, nullptr},            // a line of two points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The seeds are read from the source tree in binary mode, since some of them hold
        // big-endian binary data.
        std::ifstream in(testsupport::SourcePath(std::string("fuzz/corpus/vtklegacy/") + c.file), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(ReadLegacy(text, s, why)) << why;
        EXPECT_EQ(s[0].numVertices(), c.vertices);
        EXPECT_EQ(s[0].numFaces, c.faces);
        EXPECT_EQ(s[0].numLines(), c.lines);
        if (c.field) {
            // The field is looked for in DescribeResult's text as " name (", which tells the name
            // apart from longer names that contain it.
            EXPECT_NE(engine::DescribeResult(s).find(std::string(" ") + c.field + " ("), std::string::npos);
        }
    }
}

TEST(ResultReader, DamagedLegacyFailsWithTheReason) {
    // The shared start of a legacy file is the version line, a title, the encoding and the dataset
    // kind; each case appends the damaged part.
    const std::string head = "# vtk DataFile Version 3.0\nt\nASCII\nDATASET UNSTRUCTURED_GRID\n";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"truncated points", head + "POINTS 4 float\n0.000 0.000 0.000 1.000 0.000 0.000\n", "file ends early"},
        {"declared count no file holds", head + "POINTS 900000000 float\n0 0 0\n", "cannot hold"},
        {"cell id beyond the points", head + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nCELLS 1 4\n3 0 1 3\nCELL_TYPES 1\n5\n", "beyond the 3 points"},
        {"too few nodes for the type", head + "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nCELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n12\n", "needs 8"},
        {"binary past the end", "# vtk DataFile Version 3.0\nt\nBINARY\nDATASET POLYDATA\nPOINTS 10 float\n\x01\x02", "ends before them"},
        {"field size", head + "POINTS 1 float\n0 0 0\nPOINT_DATA 2\n", "POINT_DATA 2 for 1"},
        {"not VTK", "solid x\n", "not a legacy VTK file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Surface> s;
        std::string why;
        EXPECT_FALSE(ReadLegacy(c.text, s, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// Square builds a unit square as two triangles along the diagonal 0–2, in faceEntries'
// count-then-indices form, with one single-component field on its cells or its points.
Surface Square(const char* field, std::vector<float> values, bool onCells) {
    Surface s;
    s.name = "square";
    s.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    s.faceEntries = {3, 0, 1, 2, 3, 0, 2, 3};
    s.numFaces = 2;
    (onCells ? s.cellFields : s.pointFields).push_back({field, 1, std::move(values)});
    return s;
}

// The range is taken over every object's finite values, here 0..4, since NaN and infinity are left
// out. Values map onto 0.1..1.1, and 0 marks a value that is not finite. For example, 2 → 0.1 + 2
// / 4 = 0.6.
TEST(ResultScene, RangeOverAllObjectsNotFiniteLeftOut) {
    const float nan = std::nanf("");
    std::vector<Surface> surfaces{Square("p", {0, 1, 2, nan}, false), Square("p", {4, INFINITY, 3, 2}, false)};
    std::vector<engine::Mesh> objects;
    std::string why;
    ASSERT_TRUE(engine::BuildResultObjects(surfaces, {}, objects, why)) << why;
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2].name, "Legend");
    // The legend holds labels 0..4 in steps of 1, five texts, with the field name as the sixth and
    // last text.
    EXPECT_EQ(objects[2].label.texts.front(), "0");
    EXPECT_EQ(objects[2].label.texts[4], "4");
    EXPECT_EQ(objects[2].label.texts[5], "p");
    // 0 .. 4 over both objects onto 0.1 .. 1.1; not finite: 0 (its own colour).
    EXPECT_FLOAT_EQ(objects[0].values[2], 0.6f);
    EXPECT_EQ(objects[0].values[3], 0.0f);
    EXPECT_EQ(objects[1].values[1], 0.0f);
    EXPECT_FLOAT_EQ(objects[1].values[0], 1.1f);

    engine::ResultOptions fixed;
    // With the fixed range −2..2, 0 maps to 0.1 + (0 + 2) / 4 = 0.6, and 4 lies above 2, so it is
    // clamped to 1.1.
    ASSERT_TRUE(engine::ParseRange("-2:2", fixed));
    objects.clear();
    ASSERT_TRUE(engine::BuildResultObjects(surfaces, fixed, objects, why));
    EXPECT_FLOAT_EQ(objects[0].values[0], 0.6f);
    EXPECT_FLOAT_EQ(objects[1].values[0], 1.1f);  // clamped
    EXPECT_EQ(objects[2].label.texts.front(), "-2");
    // "3" has no colon and "2:1" has its low above its high; both are rejected.
    EXPECT_FALSE(engine::ParseRange("3", fixed));
    EXPECT_FALSE(engine::ParseRange("2:1", fixed));
}

TEST(ResultScene, FieldChoice) {
    std::vector<Surface> surfaces{Square("pressure", {1, 2}, true)};
    // Per point the velocity is (3, 4, 0), (0, 0, 0), (0, 0, 1), (0, 0, 0): its magnitude runs
    // 0..5 and its x component 0..3, hence the top labels "5" and "3.0".
    surfaces[0].pointFields.push_back({"velocity", 3, {3, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}});
    std::vector<engine::Mesh> objects;
    std::string why;
    // No point scalar: lit grey, no legend.
    ASSERT_TRUE(engine::BuildResultObjects(surfaces, {}, objects, why));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].faceColour, 0.0f);
    EXPECT_TRUE(objects[0].values.empty());
    // Cell data per face.
    objects.clear();
    ASSERT_TRUE(engine::BuildResultObjects(surfaces, {"pressure"}, objects, why));
    // With the two triangles' pressures 1 and 2 as the whole range, the faces get 0.1 and 1.1.
    EXPECT_EQ(objects[0].faceValues, (std::vector<float>{0.1f, 1.1f}));
    // A vector by its magnitude, or one component.
    objects.clear();
    ASSERT_TRUE(engine::BuildResultObjects(surfaces, {"velocity"}, objects, why));
    // objects[1] is the legend that follows the square.
    const std::vector<std::string>& magnitude = objects[1].label.texts;
    EXPECT_EQ(magnitude[magnitude.size() - 2], "5") << "the top label";
    EXPECT_EQ(magnitude.back(), "velocity") << "the title";
    objects.clear();
    ASSERT_TRUE(engine::BuildResultObjects(surfaces, {"velocity:0"}, objects, why));
    const std::vector<std::string>& component = objects[1].label.texts;
    EXPECT_EQ(component[component.size() - 2], "3.0");
    EXPECT_EQ(component.back(), "velocity:0");
    EXPECT_FALSE(engine::BuildResultObjects(surfaces, {"speed"}, objects, why));
    // The message lists the fields on offer, here the point field before the cell field.
    EXPECT_NE(why.find("no field speed (fields: velocity, pressure)"), std::string::npos) << why;
}

// The legend's labels: round values (1, 2 or 5 times a power of ten) from
// low to high, at least four of them, written with the digits their step
// needs; a constant field shows its one value.
TEST(ResultScene, LegendLabelsAtRoundValues) {
    // For example, −41.61..99.98 takes a step of 20, so the labels run from −40 to 80, with 100
    // left out as above the high. 0..1 takes a step of 0.2 and one decimal.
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
        std::vector<Surface> surfaces{Square("f", {c.low, c.high}, true)};
        engine::ResultOptions options;
        options.field = "f";
        std::vector<engine::Mesh> objects;
        std::string why;
        ASSERT_TRUE(engine::BuildResultObjects(surfaces, options, objects, why)) << why;
        const engine::Mesh::Label& legend = objects.back().label;
        // The last text is the title, so it is left out of the comparison.
        std::vector<std::string> labels(legend.texts.begin(), legend.texts.end() - 1);  // the title last
        EXPECT_EQ(labels, c.labels) << c.low << " .. " << c.high;
        // Each label at its value's height on the bar (0 at low, 1 at high).
        for (size_t i = 0; i < labels.size() && c.high > c.low; ++i) {
            // textPositions holds x, y pairs. A label's y is its value's fraction of the range
            // minus 0.015; for example, "0.4" on 0..1 sits at 0.385.
            const double at = (std::stod(labels[i]) - c.low) / (double(c.high) - c.low);
            EXPECT_NEAR(legend.textPositions[2 * i + 1], at - 0.015, 1e-3) << labels[i];
        }
    }
}

}  // namespace

namespace {

// The file is written in binary mode so that raw appended bytes reach it unchanged.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A square of polygon data: one face, told apart from the two hexahedra.
const char kSquare[] =
    "<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"4\" NumberOfPolys=\"1\"><Points>"
    "<DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">0 0 0 1 0 0 1 1 0 0 1 0</DataArray></Points>"
    "<Polys><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">0 1 2 3</DataArray>"
    "<DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">4</DataArray></Polys></Piece></PolyData></VTKFile>\n";

// This Summary gives name:faces only, since the collection cases differ by which files they pick,
// not by their points.
std::string Summary(const std::vector<Surface>& surfaces) {
    std::string s;
    for (const Surface& m : surfaces) s += m.name + ":" + std::to_string(m.numFaces) + " ";
    return s;
}

TEST(ResultReader, CollectionsAndTimeSteps) {
    const std::string dir = testsupport::ScratchDir("result_collections");
    std::filesystem::create_directories(dir + "/sub");
    // hex.vtu uses appended raw zlib data with 64-bit headers; collections must read such data
    // through the file they refer to.
    Write(dir + "/hex.vtu", TwoHexVtu(kEncodings[5]));
    Write(dir + "/sub/square.vtp", kSquare);
    // The multiblock nests a DataSet inside a Block, refers into a subdirectory and has one
    // DataSet with no file, which yields no surface; each surface is named by its DataSet's name.
    Write(dir + "/blocks.vtm",
          "<VTKFile type=\"vtkMultiBlockDataSet\"><vtkMultiBlockDataSet><Block index=\"0\" name=\"walls\">"
          "<DataSet index=\"0\" name=\"wall\" file=\"hex.vtu\"/></Block>"
          "<DataSet index=\"1\" name=\"inlet\" file=\"sub/square.vtp\"/><DataSet index=\"2\" name=\"empty\"/>"
          "</vtkMultiBlockDataSet></VTKFile>\n");
    // Both pieces name the same file; the surfaces are told apart as "pieces 0" and "pieces 1".
    Write(dir + "/pieces.pvtu",
          "<VTKFile type=\"PUnstructuredGrid\"><PUnstructuredGrid><Piece Source=\"hex.vtu\"/><Piece Source=\"hex.vtu\"/>"
          "</PUnstructuredGrid></VTKFile>\n");
    // The series lists its time steps out of order, 0.5 then 0.1; step −1 gives the earliest (the
    // 1-face square), and step 1 gives the hex at 0.5.
    Write(dir + "/series.pvd",
          "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"0.5\" file=\"hex.vtu\"/>"
          "<DataSet timestep=\"0.1\" part=\"0\" file=\"sub/square.vtp\"/></Collection></VTKFile>\n");
    // r_2.vtu and r_10.vtu form a numbered series ordered by number, not by text, so step 0 is
    // r_2.vtu. The expected names follow the file passed in; r_2.vtp has another extension and
    // stays out.
    Write(dir + "/r_10.vtu", TwoHexVtu(kEncodings[0]));
    Write(dir + "/r_2.vtp", kSquare);
    Write(dir + "/r_2.vtu", TwoHexVtu(kEncodings[3]));
    Write(dir + "/broken.vtm",
          "<VTKFile type=\"vtkMultiBlockDataSet\"><vtkMultiBlockDataSet>\n<DataSet name=\"x\" file=\"missing.vtu\"/>"
          "</vtkMultiBlockDataSet></VTKFile>\n");
    const struct {
        const char* file;
        int step;
        const char* summary;
    } cases[] = {
        {"blocks.vtm", -1, "wall:10 inlet:1 "},
        {"pieces.pvtu", -1, "pieces 0:10 pieces 1:10 "},
        {"series.pvd", -1, "series:1 "},  // the earliest time first
        {"series.pvd", 1, "series:10 "},
        {"r_10.vtu", 0, "r_10:10 "},      // r_2.vtu, numbers in order; r_2.vtp is not of the series
        {"r_2.vtu", 1, "r_2:10 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<Surface> s;
        std::string why;
        ASSERT_TRUE(engine::ReadResult(dir + "/" + c.file, s, why, c.step)) << why;
        EXPECT_EQ(Summary(s), c.summary);
    }
    std::vector<Surface> s;
    std::string why;
    // A series of two has steps 0 and 1, so step 2 must fail in both the collection and the
    // numbered files.
    EXPECT_FALSE(engine::ReadResult(dir + "/series.pvd", s, why, 2));
    EXPECT_NE(why.find("step 2 of a series of 2"), std::string::npos) << why;
    EXPECT_FALSE(engine::ReadResult(dir + "/r_2.vtu", s, why, 2));
    EXPECT_NE(why.find("no step 2"), std::string::npos) << why;
    EXPECT_FALSE(engine::ReadResult(dir + "/broken.vtm", s, why));
    // The DataSet sits on the file's second line, and the message chains the collection, its line
    // and the missing file's path.
    EXPECT_NE(why.find("broken.vtm: line 2: " + dir + "/missing.vtu: cannot open"), std::string::npos) << why;
    // After the failure no surfaces may be left from the parts read before it.
    EXPECT_TRUE(s.empty());
}

}  // namespace
