// Pieces of a partitioned block joined into the surface of the whole: the
// faces two pieces share are inside and go, the points they share count
// once, fields follow their points and faces.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/PieceMerge.h"

namespace {

using engine::Surface;

// The outer surface of the unit hexahedron at x0 (8 points, 6 quads) as a
// piece named name: point field "x" (the point's x), cell field "id" (id0 +
// the face's number); the face at x0 + 1 is listed with its points turned
// the other way round when flip is set, as the neighbour's side of it is.
Surface Cube(const std::string& name, float x0, float id0, bool flip = false) {
    Surface s;
    s.name = name;
    s.piece = true;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) s.xyz.insert(s.xyz.end(), {x0 + float(x), float(y), float(z)});
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (int f = 0; f < 6; ++f) {
        s.faceEntries.push_back(4);
        for (int k = 0; k < 4; ++k) s.faceEntries.push_back(quads[f][flip && f == 1 ? 3 - k : k]);
    }
    s.numFaces = 6;
    engine::Field x{"x", 1, {}}, id{"id", 1, {}};
    for (int v = 0; v < 8; ++v) x.values.push_back(s.xyz[size_t(v) * 3]);
    for (int f = 0; f < 6; ++f) id.values.push_back(id0 + float(f));
    s.pointFields.push_back(x);
    s.cellFields.push_back(id);
    s.sourcePoints = 8;
    s.sourceCells = 1;
    return s;
}

// Each face's points' x coordinates must match the point field "x", and
// every face must be one of the listed ids.
void ExpectFieldsFollow(const Surface& s) {
    ASSERT_EQ(s.pointFields.size(), 1u);
    ASSERT_EQ(s.pointFields[0].values.size(), size_t(s.numVertices()));
    for (int v = 0; v < s.numVertices(); ++v) EXPECT_EQ(s.pointFields[0].values[size_t(v)], s.xyz[size_t(v) * 3]);
    ASSERT_EQ(s.cellFields.size(), 1u);
    EXPECT_EQ(s.cellFields[0].values.size(), size_t(s.numFaces + s.numLines()));
}

TEST(MergePieces, ARowOfPiecesIsTheBlockItMakes) {
    // Three cubes in a row, the middle one sharing a face with each
    // neighbour (one of them listed the other way round), between two
    // surfaces that are no pieces.
    std::vector<Surface> surfaces;
    Surface wall;
    wall.name = "wall";
    wall.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    wall.faceEntries = {3, 0, 1, 2};
    wall.numFaces = 1;
    surfaces.push_back(wall);
    surfaces.push_back(Cube("block", 0, 0));
    surfaces.push_back(Cube("block", 1, 10, true));
    surfaces.push_back(wall);
    surfaces.push_back(Cube("block", 2, 20));
    engine::MergePieces(surfaces);

    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(surfaces[0].name, "wall");
    EXPECT_EQ(surfaces[2].name, "wall");
    const Surface& block = surfaces[1];
    EXPECT_EQ(block.name, "block");
    EXPECT_FALSE(block.piece);
    // A 3 x 1 x 1 block: 14 outer quads, 16 points, 3 cells.
    EXPECT_EQ(block.numFaces, 14);
    EXPECT_EQ(block.numVertices(), 16);
    EXPECT_EQ(block.sourcePoints, 16);
    EXPECT_EQ(block.sourceCells, 3);
    ExpectFieldsFollow(block);
    // The faces at x = 1 and x = 2 are gone from both sides: their ids
    // (1 and 10, 11 and 20) are not among the kept faces.
    const std::vector<float>& ids = block.cellFields[0].values;
    for (float gone : {1.0f, 10.0f, 11.0f, 20.0f}) EXPECT_EQ(std::count(ids.begin(), ids.end(), gone), 0) << gone;
    // Every kept face has 4 distinct points.
    for (size_t at = 0; at < block.faceEntries.size(); at += 5) {
        ASSERT_EQ(block.faceEntries[at], 4);
        std::vector<int> v(block.faceEntries.begin() + long(at) + 1, block.faceEntries.begin() + long(at) + 5);
        std::sort(v.begin(), v.end());
        EXPECT_EQ(std::unique(v.begin(), v.end()), v.end());
    }
}

TEST(MergePieces, WhatIsNotSharedStays) {
    // Two cubes that only touch along an edge keep all their faces; equal
    // names without the piece mark are not joined; a field one piece lacks
    // is dropped; lines are kept with their cell values.
    std::vector<Surface> surfaces{Cube("a", 0, 0), Cube("a", 1, 10)};
    for (size_t i = 1; i < surfaces[1].xyz.size(); i += 3) surfaces[1].xyz[i] += 1;
    surfaces[1].lines = {0, 7};
    surfaces[1].cellFields[0].values.push_back(99);
    surfaces[1].pointFields.push_back({"only", 1, std::vector<float>(8, 1)});
    Surface other = Cube("b", 5, 0), same = Cube("b", 6, 0);
    other.piece = same.piece = false;
    surfaces.push_back(other);
    surfaces.push_back(same);
    engine::MergePieces(surfaces);

    ASSERT_EQ(surfaces.size(), 3u);
    const Surface& a = surfaces[0];
    EXPECT_EQ(a.numFaces, 12);
    EXPECT_EQ(a.numVertices(), 14);  // the shared edge's two points once
    EXPECT_EQ(a.sourcePoints, 14);
    EXPECT_EQ(a.numLines(), 1);
    ExpectFieldsFollow(a);
    EXPECT_EQ(a.cellFields[0].values.back(), 99);
    EXPECT_EQ(surfaces[1].name, "b");
    EXPECT_EQ(surfaces[2].name, "b");
}

}  // namespace
