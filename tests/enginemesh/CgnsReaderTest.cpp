// CGNS files written here through the CGNS library itself, read back:
// boundary patches named by family or BC name, zone surfaces, fields.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "tools/enginemesh/ResultScene.h"

namespace {

using engine::Surface;

// Two unit hexahedra along x (points x + 3 (y + 2 z)), a vertex field
// "Pressure" (the point number) and a cell-centre "Temperature".
std::string WriteTwoHex(const std::string& name, bool patches) {
    // Each fixture gets its own file under the "cgns" scratch directory, so the patched and
    // unpatched variants do not overwrite each other.
    const std::string path = testsupport::ScratchDir("cgns") + "/" + name;
    int fn, b, z, s, c;
    EXPECT_EQ(cg_open(path.c_str(), CG_MODE_WRITE, &fn), CG_OK) << cg_get_error();
    cg_base_write(fn, "Base", 3, 3, &b);
    // For an unstructured zone the sizes are vertices, cells and boundary vertices: 12 points, 2
    // hexes, and 0 because the boundary vertices are not sorted first.
    cgsize_t size[3] = {12, 2, 0};
    cg_zone_write(fn, b, "Duct", size, CGNS_ENUMV(Unstructured), &z);
    double x[12], y[12], zz[12], pressure[12];
    // Point p sits at x = p % 3, y = (p / 3) % 2, z = p / 6; for example, p = 7 gives (1, 0, 1).
    // CGNS numbers points from 1, so point p here is point p + 1 in the connectivity.
    for (int p = 0; p < 12; ++p) {
        x[p] = p % 3;
        y[p] = (p / 3) % 2;
        zz[p] = p / 6;
        pressure[p] = p;
    }
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealDouble), "CoordinateX", x, &c);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealDouble), "CoordinateY", y, &c);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealDouble), "CoordinateZ", zz, &c);
    // The connectivity is one-based, bottom four then top four for each hex: 1, 2, 5, 4 are p = 0,
    // 1, 4, 3 at z = 0, and the second hex repeats the pattern one step along x, sharing points 2,
    // 5, 8 and 11.
    const cgsize_t hexes[16] = {1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11};
    cg_section_write(fn, b, z, "Volume", CGNS_ENUMV(HEXA_8), 1, 2, 0, hexes, &s);
    // The face sections continue the element numbering after the hexes (1..2). The inlet quad,
    // points 1, 4, 10, 7 (p = 0, 3, 9, 6), lies at x = 0. The two floor quads lie at z = 0 and
    // share the edge 2–5.
    if (patches) {
        const cgsize_t inlet[4] = {1, 4, 10, 7}, floor[8] = {1, 4, 5, 2, 2, 5, 6, 3};
        cg_section_write(fn, b, z, "Inlet", CGNS_ENUMV(QUAD_4), 3, 3, 0, inlet, &s);
        cg_section_write(fn, b, z, "Floor", CGNS_ENUMV(QUAD_4), 4, 5, 0, floor, &s);
        int family, bc;
        cg_family_write(fn, b, "Inflow", &family);
        // The inlet is given as an element range holding only element 3, and the floor as an
        // element list of 4 and 5, so both ways of addressing elements are read.
        const cgsize_t range[2] = {3, 3}, list[2] = {4, 5};
        cg_boco_write(fn, b, z, "inlet", CGNS_ENUMV(BCInflow), CGNS_ENUMV(ElementRange), 2, range, &bc);
        // cg_goto moves to the BC just written so that cg_famname_write attaches the family to it;
        // the test then expects the patch named "Inflow", not "inlet".
        cg_goto(fn, b, "Zone_t", z, "ZoneBC_t", 1, "BC_t", bc, "end");
        cg_famname_write("Inflow");
        cg_boco_write(fn, b, z, "floor", CGNS_ENUMV(BCWall), CGNS_ENUMV(ElementList), 2, list, &bc);
    }
    int sol, field;
    // The vertex solution holds one value per point (the point index), and the cell-centre
    // solution holds one value per hex, 300 and 350.
    cg_sol_write(fn, b, z, "Nodes", CGNS_ENUMV(Vertex), &sol);
    cg_field_write(fn, b, z, sol, CGNS_ENUMV(RealDouble), "Pressure", pressure, &field);
    const double temperature[2] = {300, 350};
    cg_sol_write(fn, b, z, "Cells", CGNS_ENUMV(CellCenter), &sol);
    cg_field_write(fn, b, z, sol, CGNS_ENUMV(RealDouble), "Temperature", temperature, &field);
    EXPECT_EQ(cg_close(fn), CG_OK);
    return path;
}

// The result is name:faces/vertices for every surface, each followed by a space, so one string
// compares names, counts and order at once.
std::string Summary(const std::vector<Surface>& surfaces) {
    std::string s;
    for (const Surface& m : surfaces) s += m.name + ":" + std::to_string(m.numFaces) + "/" + std::to_string(m.numVertices()) + " ";
    return s;
}

TEST(CgnsReader, UnstructuredPatchesAndZoneSurface) {
    std::vector<Surface> s;
    std::string why;
    ASSERT_TRUE(engine::ReadResult(WriteTwoHex("patches.cgns", true), s, why)) << why;
    // Each patch an object, named by its family, else by its BC name.
    EXPECT_EQ(Summary(s), "Inflow:1/4 floor:2/6 ");
    // The inlet's points are p = 0, 3, 9, 6 in quad order, yet the expected values are 0, 3, 6, 9.
    // The patch's values must therefore come out in ascending point order, not in the order the
    // quad lists them.
    ASSERT_EQ(s[0].pointFields.size(), 1u);
    EXPECT_EQ(s[0].pointFields[0].name, "Pressure");
    EXPECT_EQ(s[0].pointFields[0].values, (std::vector<float>{0, 3, 6, 9}));

    s.clear();
    ASSERT_TRUE(engine::ReadResult(WriteTwoHex("zone.cgns", false), s, why)) << why;
    // Without patches the zone's outer surface is read: 2 × 6 faces minus the two sides of the
    // shared face, with all 12 points on the outside.
    EXPECT_EQ(Summary(s), "Duct:10/12 ");
    ASSERT_EQ(s[0].cellFields.size(), 1u);
    EXPECT_EQ(s[0].cellFields[0].name, "Temperature");
    // Only the extremes are checked, so the test does not fix which of the ten faces carries which
    // hex's value.
    const auto [low, high] = std::minmax_element(s[0].cellFields[0].values.begin(), s[0].cellFields[0].values.end());
    EXPECT_EQ(*low, 300.0f);
    EXPECT_EQ(*high, 350.0f);
}

TEST(CgnsReader, StructuredBlockAndItsPatch) {
    const std::string path = testsupport::ScratchDir("cgns") + "/block.cgns";
    int fn, b, z, c, bc;
    ASSERT_EQ(cg_open(path.c_str(), CG_MODE_WRITE, &fn), CG_OK);
    cg_base_write(fn, "Base", 3, 3, &b);
    // A structured zone takes three triples, vertices (3, 2, 2), cells (2, 1, 1) and boundary
    // vertices, here all 0; the points match the unstructured fixture.
    cgsize_t size[9] = {3, 2, 2, 2, 1, 1, 0, 0, 0};
    cg_zone_write(fn, b, "Block", size, CGNS_ENUMV(Structured), &z);
    float x[12], y[12], zz[12];
    for (int p = 0; p < 12; ++p) x[p] = float(p % 3), y[p] = float((p / 3) % 2), zz[p] = float(p / 6);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealSingle), "CoordinateX", x, &c);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealSingle), "CoordinateY", y, &c);
    cg_coord_write(fn, b, z, CGNS_ENUMV(RealSingle), "CoordinateZ", zz, &c);
    ASSERT_EQ(cg_close(fn), CG_OK);
    std::vector<Surface> s;
    std::string why;
    ASSERT_TRUE(engine::ReadResult(path, s, why)) << why;
    EXPECT_EQ(Summary(s), "Block:10/12 ");  // the outer faces of 2 x 1 x 1 cells

    ASSERT_EQ(cg_open(path.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
    // The corner (1, 1, 1) to (1, 2, 2) in i, j, k spans j 1..2 and k 1..2 at i = 1: one quad with
    // 4 points.
    const cgsize_t range[6] = {1, 1, 1, 1, 2, 2};  // the face i = 1
    cg_boco_write(fn, 1, 1, "left", CGNS_ENUMV(BCWall), CGNS_ENUMV(PointRange), 2, range, &bc);
    ASSERT_EQ(cg_close(fn), CG_OK);
    s.clear();
    ASSERT_TRUE(engine::ReadResult(path, s, why)) << why;
    // Once the block has a boundary condition, only that patch is read; the 10-face block surface
    // is no longer returned.
    EXPECT_EQ(Summary(s), "left:1/4 ");
}

TEST(CgnsReader, NotCgnsFailsNamingTheFile) {
    const std::string path = testsupport::ScratchDir("cgns") + "/text.cgns";
    std::ofstream(path) << "not a CGNS file\n";
    std::vector<Surface> s;
    std::string why;
    EXPECT_FALSE(engine::ReadResult(path, s, why));
    // rfind with position 0 only matches at the start, so the message must begin with the path
    // followed by ": not a CGNS file".
    EXPECT_EQ(why.rfind(path + ": not a CGNS file", 0), 0u) << why;
}

}  // namespace
