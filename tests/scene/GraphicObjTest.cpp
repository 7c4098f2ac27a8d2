// Graphic objects: properties and rebuild flags, placement, derived mesh
// data (normals, adjacency, colour collapse), colour lookup, data-creating
// entry points and the text forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"

namespace {

// Clears every overlay and list rebuild flag and the text viewport mask, so a check made right
// after one call sees only the flags that call set.
void ClearFlags(vkoGraphicObj& o) {
    for (bool& d : o.overlayDirty) d = false;
    for (bool& d : o.listDirty) d = false;
    o.textViewportDirty = 0;
}

// Returns the indices of the set list flags in ascending order, so a test can compare against an
// exact list such as {0, 1, 5}.
std::vector<int> DirtyLists(const vkoGraphicObj& o) {
    std::vector<int> out;
    for (int i = 0; i < vkoGraphicObj::kNumListFlags; ++i)
        if (o.listDirty[i]) out.push_back(i);
    return out;
}

// True only when every overlay flag and every list flag is set and all sixteen low bits of the
// text viewport mask are set (0xFFFF); new objects, placement changes, a pickable change and
// releaseData are all expected to leave this state.
bool AllDirty(const vkoGraphicObj& o) {
    for (bool d : o.overlayDirty)
        if (!d) return false;
    for (bool d : o.listDirty)
        if (!d) return false;
    return o.textViewportDirty == 0xFFFF;
}

}  // namespace

// Object ids come from one counter: NextObjectId reports the id the next object will get without
// taking it, so after two constructions it has moved on by exactly two.
TEST(GraphicObj, NewObjectDefaultsAndIds) {
    const int next = vkoGraphicObj::NextObjectId();
    vkoGraphicObj a(nullptr, "a"), b(nullptr, nullptr);
    EXPECT_EQ(a.objectid, next);
    EXPECT_EQ(b.objectid, next + 1);
    EXPECT_EQ(vkoGraphicObj::NextObjectId(), next + 2);
    // A new object draws lines but not faces, is visible, has a single instance and starts with
    // every rebuild flag set.
    EXPECT_TRUE(a.lines);
    EXPECT_FALSE(a.faces);
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(a.hasInstances());
    EXPECT_TRUE(AllDirty(a));
    EXPECT_EQ(b.objectname, "");
    b.setName("x");
    // A null name is ignored, so the name set just before survives.
    b.setName(nullptr);
    EXPECT_EQ(b.objectname, "x");
    // Clearing the second visibility property alone is enough to make isVisible false.
    a.setProperty(PROP_VISIBILITY2, 0);
    EXPECT_FALSE(a.isVisible());
}

// Each row: property, a value different from the default, the value read
// back, and the 3D list flags that change marks.
TEST(GraphicObj, SetPropertyStoresAndMarksOnlyOnChange) {
    // One case: the property id, the value passed to setProperty, the value getProperty must then
    // return, and the list flags the change must set.
    struct Row {
        int id;
        float value;
        float stored;
        std::vector<int> dirty;
    };
    // The list flags that face-related changes set, here smooth faces, transparency, crease angle
    // and polygon offset.
    const std::vector<int> faceLists = {0, 1, 5};
    // The stored values show the conversions: 0.25 for faces reads back as 1, line width 3.7 as 3,
    // transparency 1.5 as 1 and a draw mode of 1e30 as 2147483647; several rows (visibility,
    // faces, culling, draw mode) change the value without marking any list.
    const Row rows[] = {
        {PROP_VISIBILITY, 0, 0, {}},
        {PROP_FACES, 0.25f, 1, {}},  // any non-zero value is on
        {PROP_CULLING_MODE, 2, 2, {}},
        {PROP_SMOOTH_LINES, 1, 1, {2, 6}},
        {PROP_SMOOTH_FACES, 0, 0, faceLists},
        {PROP_LINE_WIDTH, 3.7f, 3, {2}},
        {PROP_TRANSPARENCY_LEVEL, 1.5f, 1, faceLists},
        {PROP_TRANSPARENCY_LEVEL, -2, 0, {}},  // clamps to the default 0: no change
        {PROP_CUTTING_PLANE_D, 2.5f, 2.5f, {}},
        {PROP_SINGLE_LIST, 0, 0, {}},
        {PROP_CREASE_ANGLE, 30, 30, faceLists},
        {PROP_POLYGON_MODE, 1, 1, {}},
        {PROP_POINT_SIZE, 9, 9, {3}},
        {PROP_LOD_ALWAYS, 1, 1, {}},
        {PROP_POLYGON_OFFSET, 4, 4, faceLists},
        {PROP_DRAW_MODE, 4, 4, {}},
        {PROP_DRAW_MODE, 1e30f, 2147483647.0f, {}},  // out of int range: clamped, not undefined
    };
    // Each case starts on a fresh object with its flags cleared, so the flags compared come from
    // this one setProperty call.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        vkoGraphicObj o(nullptr, "p");
        ClearFlags(o);
        o.setProperty(r.id, r.value);
        // Starting from true proves that getProperty clears the flag for a known id rather than
        // leaving it alone.
        bool unknown = true;
        EXPECT_EQ(o.getProperty(r.id, unknown), r.stored);
        EXPECT_FALSE(unknown);
        EXPECT_EQ(DirtyLists(o), r.dirty);
        ClearFlags(o);
        // Passing the value that was read back, such as 3 for line width, makes the new value
        // equal to the held one, so marking must depend on a real change and not on the call
        // itself.
        o.setProperty(r.id, r.stored);
        EXPECT_TRUE(DirtyLists(o).empty()) << "same value again must not mark";
    }
}

// pickable starts on, so setting 1 is no change and marks nothing; setting 0 marks every overlay
// flag, every list flag and the whole text viewport mask.
TEST(GraphicObj, PickableChangeMarksEverything) {
    vkoGraphicObj o(nullptr, "p");
    ClearFlags(o);
    o.setProperty(PROP_PICKABLE, 1);  // unchanged
    EXPECT_FALSE(o.overlayDirty[0]);
    o.setProperty(PROP_PICKABLE, 0);
    EXPECT_FALSE(o.pickable);
    EXPECT_TRUE(AllDirty(o));
}

// Toggling flips the sign of the point size (5 becomes -5) and flips the lines and second
// visibility switches, but leaves lodAlways and the line width as they are.
TEST(GraphicObj, ToggleAndUnknownIds) {
    vkoGraphicObj o(nullptr, "t");
    o.toggleProperty(PROP_POINT_SIZE);
    EXPECT_EQ(o.pointSize, -5.0f);
    o.toggleProperty(PROP_LINES);
    EXPECT_FALSE(o.lines);
    o.toggleProperty(PROP_VISIBILITY2);
    EXPECT_FALSE(o.visibility2);
    o.toggleProperty(PROP_LOD_ALWAYS);  // not toggled although a bool
    EXPECT_FALSE(o.lodAlways);
    o.setProperty(PROP_LINE_WIDTH, 2);
    o.toggleProperty(PROP_LINE_WIDTH);
    EXPECT_EQ(o.lineWidth, 2);
    // For ids that getProperty reports as unknown it returns 0 and sets the flag; setProperty and
    // toggleProperty on them must simply return.
    for (int id : {17, 28, -1, 1000}) {
        bool unknown = false;
        EXPECT_EQ(o.getProperty(id, unknown), 0.0f);
        EXPECT_TRUE(unknown) << id;
        o.setProperty(id, 1);
        o.toggleProperty(id);
    }
}

// Both placement calls mark every flag, and the six axis values are stored in offsetRotAxis as
// given, so element 3 reads back 1.
TEST(GraphicObj, PlacementMarksAllAndReplicationRules) {
    vkoGraphicObj o(nullptr, "r");
    const float t[3] = {1, 2, 3};
    const float axis[6] = {0, 0, 0, 1, 0, 0};
    ClearFlags(o);
    o.setPlacementTranslation(t);
    EXPECT_TRUE(AllDirty(o));
    ClearFlags(o);
    o.setPlacementAxis(axis);
    EXPECT_TRUE(AllDirty(o));
    EXPECT_EQ(o.offsetRotAxis[3], 1.0f);

    // A count of 0 is stored as 1, and only a count above one makes hasInstances true.
    o.setInstances(0);
    EXPECT_EQ(o.numInstances, 1);
    o.setInstances(4);
    EXPECT_TRUE(o.hasInstances());
    // Pairs of angle given and angle stored: values inside 0..360 such as 359.5 are kept, while
    // -1, 360 and NaN all become 0 rather than being wrapped into range.
    const float angles[][2] = {{-1, 0}, {0, 0}, {359.5f, 359.5f}, {360, 0}, {NAN, 0}};
    for (auto& a : angles) {
        o.setInstanceAngle(a[0]);
        EXPECT_EQ(o.replicationRotAngle, a[1]);
    }
    // The nine clip plane values come back unchanged and in the same order.
    const float plane[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float back[9];
    o.setClipPlane(plane);
    o.getClipPlane(back);
    EXPECT_EQ(std::vector<float>(back, back + 9), std::vector<float>(plane, plane + 9));
}

// Faces with coinciding corners or indices out of range are removed, the entry list is packed, and
// the colours stay with the faces they belonged to.
TEST(GraphicData, FaceNormalsDropDegenerateAndCompact) {
    GraphicData d(nullptr, nullptr);
    // 0..3 unit square in z = 0, 4 duplicates vertex 0
    d.numVertices = 5;
    d.vertexCoords = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    // Each face is its corner count followed by that many vertex indices; the faces below are
    // numbered 0 to 6 in order.
    d.faceEntries = {
        3, 0, 1, 4,     // two corners coincide (first and last): dropped
        4, 0, 1, 2, 3,  // kept, normal +z
        3, 4, 0, 2,     // first and second coincide: dropped
        3, 0, 1, 9,     // index out of range: dropped, never read
        3, 2, 0, 4,     // second and last coincide: dropped
        3, 0, 2, 1,     // kept, normal -z
        3, 0, 1, 2,     // kept
    };
    d.numFaces = 7;
    d.numFaceEntries = int(d.faceEntries.size());
    // One colour per face: faces 0, 2, 3 and 4 are dropped, so colours 10, 15, 12 and 16 go and
    // 11, 13, 14 remain in face order.
    d.faceColours = {10, 11, 15, 12, 16, 13, 14};
    d.computeFaceNormals();
    EXPECT_EQ(d.numFaces, 3);
    // The kept faces 1, 5 and 6 are packed in their original order with their counts: 5 + 4 + 4 =
    // 13 entries.
    EXPECT_EQ(d.faceEntries, (std::vector<int>{4, 0, 1, 2, 3, 3, 0, 2, 1, 3, 0, 1, 2}));
    EXPECT_EQ(d.numFaceEntries, 13);
    // Three floats per kept face; the corner order sets the sign, so 0, 1, 2, 3 (counterclockwise
    // seen from +z) gives +z and 0, 2, 1 gives -z.
    EXPECT_EQ(d.faceNormals, (std::vector<float>{0, 0, 1, 0, 0, -1, 0, 0, 1}));
    EXPECT_EQ(d.faceColours, (std::vector<float>{11, 13, 14}));  // kept aligned with their faces
}

// The second face claims 7 corners but only 2 indices follow its count, so it is dropped and the
// entries are cut back to the 4 of the first face.
TEST(GraphicData, FaceNormalsStopAtEntryListOverrun) {
    GraphicData d(nullptr, nullptr);
    d.numVertices = 3;
    d.vertexCoords = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    d.faceEntries = {3, 0, 1, 2, 7, 0, 1};  // second face claims 7 corners
    d.numFaces = 2;
    d.numFaceEntries = 7;
    d.computeFaceNormals();
    EXPECT_EQ(d.numFaces, 1);
    EXPECT_EQ(d.faceEntries, (std::vector<int>{3, 0, 1, 2}));
}

// Adjacency is one block per vertex, a face count followed by the face indices, and
// vertexFaceStart holds where each vertex's block begins.
TEST(GraphicData, VertexFaceAdjacency) {
    GraphicData d(nullptr, nullptr);
    d.numVertices = 4;
    d.faceEntries = {3, 0, 1, 2, 3, 2, 1, 3};
    d.numFaces = 2;
    d.numFaceEntries = 8;
    d.buildAdjacency();
    EXPECT_EQ(d.vertexFaceStart, (std::vector<int>{0, 2, 5, 8}));
    // Vertex 0 touches face 0 only, block {1, 0} at 0; vertices 1 and 2 touch both faces, {2, 0,
    // 1} at 2 and at 5; vertex 3 touches face 1, {1, 1} at 8; 10 entries in all.
    EXPECT_EQ(d.vertexFaces, (std::vector<int>{1, 0, 2, 0, 1, 2, 0, 1, 1, 1}));
}

// Large meshes get their normals and adjacency on two threads: the result
// must be the one the plain steps give, also when faces have to be dropped.
TEST(GraphicData, NormalsAndAdjacencySideBySideMatchThePlainSteps) {
    const int n = 200;  // 2 * 199 * 199 = 79202 triangles
    // mixed: one quad at the end, so the list is not triangles only.
    auto grid = [&](GraphicData& d, bool damaged, bool mixed) {
        d.numVertices = n * n;
        d.vertexCoords.clear();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) d.vertexCoords.insert(d.vertexCoords.end(), {float(i), float(j), float((i * j) % 7)});
        d.faceEntries.clear();
        d.faceColours.clear();
        int faces = 0;
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const int a = j * n + i;
                // Corners a, a + 1, a + n + 1 and a, a + n + 1, a + n split the cell along its
                // diagonal; each triangle takes 4 entries, so face k starts at entry 4 * k.
                d.faceEntries.insert(d.faceEntries.end(), {3, a, a + 1, a + n + 1, 3, a, a + n + 1, a + n});
                d.faceColours.insert(d.faceColours.end(), {float(faces), float(faces + 1)});
                faces += 2;
            }
        if (damaged) {
            // This puts the third corner of face 1000 past the last vertex, the next line gives
            // face 2000 two equal corners, and the -1 below goes into the first corner of face
            // 60000.
            d.faceEntries[4 * 1000 + 3] = n * n + 5;  // out of range
            d.faceEntries[4 * 2000 + 2] = d.faceEntries[4 * 2000 + 1];  // no area
            // in the second half, which the two-thread sweep gives a thread
            // of its own
            d.faceEntries[4 * 60000 + 1] = -1;
        }
        if (mixed) {
            // The quad goes after all the triangles, so the 4 * k positions used for the damage
            // stay valid.
            d.faceEntries.insert(d.faceEntries.end(), {4, 0, 1, n + 1, n});
            d.faceColours.push_back(float(faces++));
        }
        d.numFaces = faces;
        d.numFaceEntries = int(d.faceEntries.size());
    };
    for (bool damaged : {false, true})
    for (bool mixed : {false, true}) {
        SCOPED_TRACE(testing::Message() << "damaged " << damaged << ", mixed " << mixed);
        GraphicData side(nullptr, nullptr), plain(nullptr, nullptr);
        grid(side, damaged, mixed);
        grid(plain, damaged, mixed);
        // The combined call must return what the plain normal step returns: 0 for the clean grid
        // and 2 when faces were dropped.
        EXPECT_EQ(side.computeNormalsAndAdjacency(true), damaged ? 2 : 0);
        // The plain path runs bounds, normals and adjacency in this order; the combined call is
        // compared against exactly this sequence, bounds included.
        plain.computeBounds();
        EXPECT_EQ(plain.computeFaceNormals(), damaged ? 2 : 0);
        plain.buildAdjacency();
        EXPECT_EQ(side.numFaces, plain.numFaces);
        // 2 * 199 * 199 = 79202 triangles, less the three damaged ones, plus the quad when mixed.
        EXPECT_EQ(side.numFaces, 2 * (n - 1) * (n - 1) - (damaged ? 3 : 0) + (mixed ? 1 : 0));
        // EXPECT_TRUE on == keeps a failure from printing vectors with tens of thousands of
        // values.
        EXPECT_TRUE(side.faceEntries == plain.faceEntries);
        EXPECT_TRUE(side.faceNormals == plain.faceNormals);
        EXPECT_TRUE(side.faceColours == plain.faceColours);
        EXPECT_TRUE(side.vertexFaceStart == plain.vertexFaceStart);
        EXPECT_TRUE(side.vertexFaces == plain.vertexFaces);
        EXPECT_TRUE(std::equal(side.bounds, side.bounds + 6, plain.bounds));
        // bounds[1] is the largest x of the grid, n - 1 = 199.
        EXPECT_FLOAT_EQ(side.bounds[1], float(n - 1));
    }
}

TEST(GraphicData, ColourCollapse) {
    // One case: the values put into all three colour arrays, the value put into all three single
    // colours, the single colour expected afterwards and whether the arrays survive.
    struct Row {
        std::vector<float> values;
        float single;
        float expectSingle;
        bool keepsArray;
    };
    // Equal array values collapse into the single colour and the array is cleared; differing
    // values keep the array and leave the single at -1; a single value of 0.5 or 2 is kept and the
    // array cleared.
    const Row rows[] = {
        {{3.5f, 3.5f, 3.5f}, -1, 3.5f, false},
        {{1, 2}, -1, -1, true},
        {{1, 2}, 0.5f, 0.5f, false},  // a single value wins over the array
        {{}, 2, 2, false},
    };
    for (const Row& r : rows) {
        GraphicData d(nullptr, nullptr);
        d.vertexColours = d.lineColours = d.faceColours = r.values;
        d.vertexColour = d.lineColour = d.faceColour = r.single;
        d.collapseColours();
        // The pairs are built after collapseColours, so each holds the result; vertex, line and
        // face colours must all come out the same way.
        for (auto [arr, single] : {std::pair{&d.vertexColours, d.vertexColour}, std::pair{&d.lineColours, d.lineColour},
                                   std::pair{&d.faceColours, d.faceColour}}) {
            EXPECT_EQ(single, r.expectSingle);
            EXPECT_EQ(!arr->empty(), r.keepsArray);
        }
    }
}

TEST(GraphicData, ColourMapLookup) {
    ColourMapRecord map;
    map.numEntries = 3;
    // Four floats per entry, a value followed by red, green and blue: red at 1, green at 2, blue
    // at 4.
    map.entries = {1, 1, 0, 0, 2, 0, 1, 0, 4, 0, 0, 1};
    struct Row {
        float value;
        bool found;
        float rgb[3];
    };
    // Between two entries the colour is interpolated linearly: 1.5 is halfway from red to green,
    // giving (0.5, 0.5, 0), and 3 is halfway from 2 to 4, giving (0, 0.5, 0.5); outside the range
    // the nearest end entry is used.
    const Row rows[] = {
        {0.0f, true, {1, 0, 0}},      // below the first entry
        {9.0f, true, {0, 0, 1}},      // above the last
        {2.0f, true, {0, 1, 0}},      // exact
        {1.5f, true, {0.5f, 0.5f, 0}},
        {3.0f, true, {0, 0.5f, 0.5f}},
        {-0.5f, false, {7, 7, 7}},    // below 0: no colour
        {NAN, false, {7, 7, 7}},
    };
    for (const Row& r : rows) {
        // Prefilling with 7 shows that a failed lookup leaves the output untouched.
        float rgb[3] = {7, 7, 7};
        EXPECT_EQ(map.lookup(r.value, rgb), r.found) << r.value;
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(rgb[c], r.rgb[c]) << r.value;
    }
    // A map with no entries finds no colour.
    ColourMapRecord empty;
    float rgb[3];
    EXPECT_FALSE(empty.lookup(1, rgb));
}

TEST(GraphicObj, MakeTextAndSolidColour) {
    // makeText on an object without data creates it with a text record and a colour map; the
    // string is kept with its leading blank and the text kind is 0.
    vkoGraphicObj o(nullptr, "\tFRAMERATE");
    const float pos[3] = {0.02f, 0.98f, 0};
    o.makeText(pos, " 12.5", 0.1f);
    ASSERT_TRUE(o.data && o.data->texts && o.data->colourMap);
    EXPECT_EQ(o.data->texts->strings, std::vector<std::string>{" 12.5"});
    EXPECT_EQ(o.data->texts->kind, 0);
    float rgb[3];
    ASSERT_TRUE(o.data->lookupColour(0, rgb));
    // The colour at value 0 of the map makeText creates has components summing to 3.
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3.0f);

    // The per-vertex and per-face arrays are filled so the check below can show setSolidColour
    // clears them.
    o.data->vertexColours = {1, 2};
    o.data->faceColours = {1};
    ClearFlags(o);
    o.setSolidColour(0, 0.5f, 1);
    EXPECT_TRUE(o.data->vertexColours.empty() && o.data->faceColours.empty());
    EXPECT_EQ(o.data->vertexColour, 0.0f);
    EXPECT_EQ(o.data->faceColour, 0.0f);
    // setSolidColour leaves one map entry, value 0 then red, green and blue, points the vertex and
    // face single colours at 0 and marks list flags 0, 2 and 3.
    EXPECT_EQ(o.data->colourMap->entries, (std::vector<float>{0, 0, 0.5f, 1}));
    EXPECT_EQ(DirtyLists(o), (std::vector<int>{0, 2, 3}));
}

TEST(GraphicObj, AppendMeshOffsetsIndicesAndRejectsBadInput) {
    vkoGraphicObj o(nullptr, "m");
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int face[4] = {3, 0, 1, 2};
    const int seg[2] = {0, 1};
    // Arguments: vertex count and coordinates, segment count and vertex pairs, face count, face
    // entry count and face entries.
    ASSERT_TRUE(o.appendMesh(3, tri, 1, seg, 1, 4, face));
    // Indices in each call refer to that call's own vertices; the second call's segment and face
    // indices are raised by the 3 vertices already held, giving {3, 4} and {3, 4, 5}.
    ASSERT_TRUE(o.appendMesh(3, tri, 1, seg, 1, 4, face));
    const GraphicData& d = *o.data;
    EXPECT_EQ(d.numVertices, 6);
    EXPECT_EQ(d.lineSegs, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(d.faceEntries, (std::vector<int>{3, 0, 1, 2, 3, 3, 4, 5}));
    // Normals and adjacency are rebuilt after appending: 3 floats for each of the 2 faces and one
    // block start for each of the 6 vertices.
    EXPECT_EQ(d.faceNormals.size(), 6u);
    EXPECT_EQ(d.vertexFaceStart.size(), 6u);
    EXPECT_EQ(d.bounds[1], 1.0f);
    float rgb[3];
    // With no colour given, the face colour looks up to red.
    ASSERT_TRUE(d.lookupColour(d.faceColour, rgb));  // solid red by default
    EXPECT_EQ(rgb[0], 1.0f);

    // Index 3 is out of range for a 3-vertex call even though the object already holds 6 vertices.
    const int badFace[4] = {3, 0, 1, 3};
    const int shortFace[3] = {3, 0, 1};
    const int badSeg[2] = {0, -1};
    // Each call fails on one bad part: a face index past its own vertices, a face whose count of 3
    // needs more than the 3 entries given, a negative segment index, or a negative vertex count.
    EXPECT_FALSE(o.appendMesh(3, tri, 0, nullptr, 1, 4, badFace));
    EXPECT_FALSE(o.appendMesh(3, tri, 0, nullptr, 1, 3, shortFace));
    EXPECT_FALSE(o.appendMesh(3, tri, 1, badSeg, 0, 0, nullptr));
    EXPECT_FALSE(o.appendMesh(-1, tri, 0, nullptr, 0, 0, nullptr));
    // A rejected call adds nothing, not even its valid parts.
    EXPECT_EQ(d.numVertices, 6);
    EXPECT_EQ(d.numFaces, 2);
}

TEST(GraphicObj, CountItemsFollowsSwitches) {
    vkoGraphicObj o(nullptr, "c");
    const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int face[5] = {4, 0, 1, 2, 3};
    const int segs[4] = {0, 1, 1, 2};
    ASSERT_TRUE(o.appendMesh(4, quad, 2, segs, 1, 5, face));
    // numOverlays is set directly to show that overlays join the second count once the overlay
    // switch is on.
    o.data->numOverlays = 3;
    long long f = -1, s = -1;
    // With faces off the face count is 0 and the second count holds the 2 segments.
    o.countItems(false, f, s);
    EXPECT_EQ(f, 0);  // faces still off
    EXPECT_EQ(s, 2);
    o.faces = true;
    o.overlay = true;
    o.countItems(false, f, s);
    EXPECT_EQ(f, 1);
    // 2 segments plus 3 overlays.
    EXPECT_EQ(s, 5);
    // With the first argument true the face count is 0 even though faces are on.
    o.countItems(true, f, s);
    EXPECT_EQ(f, 0);
}

TEST(GraphicObj, ReleaseDataClearsAndMarks) {
    vkoGraphicObj o(nullptr, "rel");
    // setSolidColour creates the data, so there is something to release.
    o.setSolidColour(1, 1, 1);
    o.dataLoaded = true;
    ClearFlags(o);
    o.releaseData();
    EXPECT_FALSE(o.data);
    EXPECT_FALSE(o.dataLoaded);
    // Releasing drops the data, clears dataLoaded and marks every flag for rebuild.
    EXPECT_TRUE(AllDirty(o));
}

// The dump writes one "name: value" line per field at the given indent; mode values carry their
// name in brackets.
TEST(GraphicObj, DumpFormats) {
    vkoGraphicObj o(nullptr, "dumped");
    o.setProperty(PROP_POLYGON_MODE, 1);
    o.setProperty(PROP_DRAW_MODE, 1);
    o.setProperty(PROP_CULLING_MODE, 2);
    const std::string noData = o.dumpText(4);
    const std::string id = std::to_string(o.objectid);
    // rfind with start 0 can only match at the beginning, so this checks that the dump opens with
    // these three lines.
    EXPECT_EQ(noData.rfind("    objectid: " + id + "\n    objectname: dumped\n    visibility: 1\n", 0), 0u) << noData;
    for (const char* line : {"    polygonMode: 1(LINE)\n", "    drawMode: 1(SPARSE OFF)\n", "    cullingMode: 2(FRONT)\n",
                             "    offsetRotAxis: (0 0 0) (0 0 1)\n", "    offsetScale: 1 1 1\n",
                             "    creaseAngle: 75\n", "    Has no Data\n"})
        EXPECT_NE(noData.find(line), std::string::npos) << line;
    // An indent of 0 still yields one leading blank.
    EXPECT_EQ(o.dumpText(0).rfind(" objectid: ", 0), 0u);  // indent 0 still prints one blank

    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int face[4] = {3, 0, 1, 2};
    ASSERT_TRUE(o.appendMesh(3, tri, 0, nullptr, 1, 4, face));
    const std::string withData = o.dumpText(2);
    // With data the dump reports the vertex and face counts instead of "Has no Data".
    EXPECT_NE(withData.find("  Has (3) 3d Vertices\n  Has (1) 3d Faces\n"), std::string::npos) << withData;
    EXPECT_EQ(withData.find("Has no Data"), std::string::npos);
}

TEST(GraphicObj, SaveRestoreRoundTrip) {
    vkoGraphicObj a(nullptr, "a");
    a.setProperty(PROP_LIGHTING, 1);
    a.setProperty(PROP_SMOOTH_FACES, 0);
    a.setProperty(PROP_CREASE_ANGLE, 42.5f);
    a.setProperty(PROP_POLYGON_OFFSET, 7);
    const float t[3] = {1.5f, -2, 3};
    const float axis[6] = {1, 2, 3, 4, 5, 6};
    a.setPlacementTranslation(t);
    a.setInstanceAxis(axis);
    a.setInstances(3);
    a.setInstanceAngle(45);
    // saveText writes one TAB-indented "key = value" line per setting, booleans as On, and leaves
    // out the data counts when passed false.
    const std::string text = a.saveText(false);
    EXPECT_NE(text.find("\tlighting = On\n"), std::string::npos);
    EXPECT_NE(text.find("\toffsetTrans = 1.5 -2 3\n"), std::string::npos);
    EXPECT_NE(text.find("\tpolygonOffset = 7\n"), std::string::npos);
    EXPECT_EQ(text.find("numVertices"), std::string::npos);

    vkoGraphicObj b(nullptr, "b");
    size_t start = 0;
    // Each line is split at " =" into key and value; the value starts after the blanks that
    // follow, and the leading TAB is skipped.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start + 1, end - start - 1);  // drop the TAB
        const size_t eq = line.find(" =");
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(line.find_first_not_of(' ', eq + 2));
        EXPECT_TRUE(b.restore(key.c_str(), value.c_str())) << line;
        start = end + 1;
    }
    // Restoring every line makes b save the very same text, translation, instance axis, count and
    // angle included.
    EXPECT_EQ(b.saveText(false), text);

    ClearFlags(b);
    // restore of a property goes through setProperty, so a crease angle change marks the face
    // lists as in the property table.
    EXPECT_TRUE(b.restore("creaseAngle", "10"));
    EXPECT_EQ(DirtyLists(b), (std::vector<int>{0, 1, 5}));  // through the property rules
    // numInstances is written as given: 0 stays 0, unlike setInstances, which stores 1.
    EXPECT_TRUE(b.restore("numInstances", "0"));
    EXPECT_EQ(b.numInstances, 0);  // stored directly
    EXPECT_TRUE(b.restore("pickable", "0"));
    EXPECT_FALSE(b.pickable);
    // restore fails on a null key or value, a three-number setting given two or four numbers, a
    // value that is not a number, and an unknown key.
    EXPECT_FALSE(b.restore(nullptr, "1"));
    EXPECT_FALSE(b.restore("lineWidth", nullptr));
    EXPECT_FALSE(b.restore("offsetTrans", "1 2"));
    EXPECT_FALSE(b.restore("offsetTrans", "1 2 3 4"));
    EXPECT_FALSE(b.restore("lineWidth", "wide"));
    EXPECT_FALSE(b.restore("noSuchKey", "1"));

    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_TRUE(a.appendMesh(3, tri, 0, nullptr, 0, 0, nullptr));
    // With true the text also holds the data counts, here 3 vertices and no line segments.
    EXPECT_NE(a.saveText(true).find("\tnumVertices = 3\n\tnumLineSegs = 0\n"), std::string::npos);
}
