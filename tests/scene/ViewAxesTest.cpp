// Standard views for every up axis: looking along an axis puts that axis
// into the screen and the up axis up the screen; with +Z up they are the
// views the keys always gave.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/Quaternion.h"
#include "scene/ViewAxes.h"

namespace {

// Where the rotation q takes the world vector v (eye coordinates).
void Turn(const float q[4], const float v[3], float out[3]) {
    Quaternion r;
    r.set(q[0], q[1], q[2], q[3]);
    float m[16];
    r.toMatrix(m);
    for (int row = 0; row < 3; ++row) out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2];
}

void Axis(int direction, float v[3]) {
    v[0] = v[1] = v[2] = 0.0f;
    v[direction % 3] = direction < 3 ? 1.0f : -1.0f;
}

void ExpectVector(const float got[3], float x, float y, float z, const char* what) {
    EXPECT_NEAR(got[0], x, 1e-5) << what;
    EXPECT_NEAR(got[1], y, 1e-5) << what;
    EXPECT_NEAR(got[2], z, 1e-5) << what;
}

}  // namespace

TEST(ViewAxesTest, EveryDirectionUnderEveryUpAxis) {
    for (int up = 0; up < 6; ++up)
        for (int direction = 0; direction < 6; ++direction) {
            SCOPED_TRACE(std::string("up ") + viewaxes::Name(up) + ", along " + viewaxes::Name(direction));
            float q[4], d[3], u[3], eye[3];
            viewaxes::LookAlong(direction, up, q);
            Axis(direction, d);
            Turn(q, d, eye);
            ExpectVector(eye, 0, 0, -1, "into the screen");
            Axis(up, u);
            Turn(q, u, eye);
            if (direction % 3 != up % 3) {
                ExpectVector(eye, 0, 1, 0, "the up axis up the screen");
            } else {
                // Along the up axis, some other axis is up the screen.
                EXPECT_NEAR(eye[1], 0.0f, 1e-5);
            }
        }
}

TEST(ViewAxesTest, WithoutAnUpAxisTheViewsAreTheKeysOfOld) {
    // The reset view (+Z up, along +Y) turned about the screen's axes as the
    // keys x X y Y z Z and r turn it.
    struct Case {
        int direction;
        float a, b, c;
    } cases[] = {{viewaxes::PlusX, 0, 90, 0},  {viewaxes::MinusX, 0, -90, 0}, {viewaxes::PlusY, 0, 0, 0},
                 {viewaxes::MinusY, 0, 180, 0}, {viewaxes::PlusZ, -90, 0, 0}, {viewaxes::MinusZ, 90, 0, 0},
                 {-1, 135, -35.26439f, -30}};
    for (const Case& c : cases) {
        Quaternion old;
        old.rotateWorld(-90, Quaternion::AxisX);
        old.rotateWorld(c.a, Quaternion::AxisX);
        old.rotateWorld(c.b, Quaternion::AxisY);
        old.rotateWorld(c.c, Quaternion::AxisZ);
        float q[4];
        if (c.direction < 0)
            viewaxes::Isometric(-1, q);
        else
            viewaxes::LookAlong(c.direction, -1, q);
        double dot = 0;
        for (int i = 0; i < 4; ++i) dot += double(q[i]) * old.value()[i];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5) << "direction " << c.direction;
    }
}

TEST(ViewAxesTest, IsometricKeepsTheUpAxisUp) {
    // The viewer's own start view has +Y up; with +Y chosen it is the same.
    float own[4], plusY[4];
    viewaxes::Isometric(-1, own);
    viewaxes::Isometric(viewaxes::PlusY, plusY);
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += double(own[i]) * plusY[i];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5);
    for (int up = 0; up < 6; ++up) {
        float q[4], u[3], eye[3];
        viewaxes::Isometric(up, q);
        Axis(up, u);
        Turn(q, u, eye);
        EXPECT_GT(eye[1], 0.8f) << viewaxes::Name(up);
        EXPECT_NEAR(eye[0], 0.0f, 1e-5) << viewaxes::Name(up) << " leans sideways";
    }
}

TEST(ViewAxesTest, ParseAndFlatBoxes) {
    int d = -7;
    EXPECT_TRUE(viewaxes::Parse("+X", d));
    EXPECT_EQ(d, viewaxes::PlusX);
    EXPECT_TRUE(viewaxes::Parse("-z", d));
    EXPECT_EQ(d, viewaxes::MinusZ);
    EXPECT_TRUE(viewaxes::Parse("Y", d));
    EXPECT_EQ(d, viewaxes::PlusY);
    for (const char* bad : {"", "+", "w", "+XY", "*X"}) {
        d = -7;
        EXPECT_FALSE(viewaxes::Parse(bad, d)) << bad;
        EXPECT_EQ(d, -7);
    }
    // One cell thick in z (a 2D case), in x; a cube; a point; a box just
    // thicker than a twentieth.
    const float slab[6] = {0, 0.3f, -0.05f, 0.05f, 0, 0.01f};
    const float wall[6] = {2, 2.001f, 0, 1, 0, 1};
    const float cube[6] = {0, 1, 0, 1, 0, 1};
    const float point[6] = {1, 1, 2, 2, 3, 3};
    const float thick[6] = {0, 1, 0, 1, 0, 0.06f};
    EXPECT_EQ(viewaxes::FlatViewDirection(slab), viewaxes::MinusZ);
    EXPECT_EQ(viewaxes::FlatViewDirection(wall), viewaxes::MinusX);
    EXPECT_EQ(viewaxes::FlatViewDirection(cube), -1);
    EXPECT_EQ(viewaxes::FlatViewDirection(point), -1);
    EXPECT_EQ(viewaxes::FlatViewDirection(thick), -1);
}
