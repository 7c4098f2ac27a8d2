// Colouring of plain meshes by their geometry.
#include <gtest/gtest.h>

#include "engine/EngineMesh.h"

namespace {

TEST(ColourBy, ModesOnEmptyAndFlatMeshes) {
    engine::Mesh empty;
    // Each known mode succeeds on a mesh with no points and leaves its values empty.
    for (const char* mode : {"height", "distance", "none"}) {
        EXPECT_TRUE(engine::ColourBy(mode, empty)) << mode;
        EXPECT_TRUE(empty.values.empty()) << mode;
    }
    EXPECT_FALSE(engine::ColourBy("speed", empty)) << "an unknown mode is refused, mesh or not";

    engine::Mesh flat;
    // Three points all at z = 1, so the height range is zero and each value must come out 0.
    flat.xyz = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    ASSERT_TRUE(engine::ColourBy("height", flat));
    ASSERT_EQ(flat.values.size(), 3u);
    for (float v : flat.values) EXPECT_EQ(v, 0.0f) << "a flat mesh takes the lowest colour";
    EXPECT_FALSE(flat.colourMap.empty());
}

}  // namespace
