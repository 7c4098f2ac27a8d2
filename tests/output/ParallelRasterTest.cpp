// Large face sets are drawn by several threads (GraphicsAEA::drawThreads):
// the picture must be byte for byte the one a single thread draws, whatever
// the number of threads.  The scenes are built so that the order of drawing
// shows: faces drawn twice at exactly the same depth in other colours (the
// later one must win), faces without a colour value of their own that take
// the colour left by earlier faces across the ranges the threads share out,
// broken faces, quads, lines, points and texts over the faces, translucent
// faces, opaque faces drawn over translucent ones, and a viewport smaller
// than the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/GraphicsAEARaster.h"
#include "scene/GraphicData.h"

namespace {

// A wavy height field of n x n vertices, two triangles per cell (every
// fifth cell one quad instead), listed twice in blocks of faces: every
// block is followed by its copy, which lies exactly on it but has vertices
// of its own in other colours.
struct Mesh {
    std::vector<float> vertices, colours, faceNormals, faceColours;
    std::vector<int> entries, vfStart, vfList;
    int numVertices = 0, numFaces = 0;

    explicit Mesh(int n) {
        numVertices = 2 * n * n;
        for (int copy = 0; copy < 2; ++copy)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const float x = 2.0f * i / (n - 1) - 1.0f, y = 2.0f * j / (n - 1) - 1.0f;
                    vertices.insert(vertices.end(), {x, y, 0.25f * std::sin(5.0f * x) * std::cos(4.0f * y)});
                    colours.push_back(float((i * 7 + j * 3 + copy * 20) % 50) / 50.0f);
                }
        std::vector<std::vector<int>> cells;
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
                if ((i + j) % 5 == 0) {
                    cells.push_back({a, b, c, d});
                } else {
                    cells.push_back({a, b, c});
                    cells.push_back({a, c, d});
                }
            }
        constexpr size_t kBlock = 3000;
        for (size_t b = 0; b < cells.size(); b += kBlock)
            for (int copy = 0; copy < 2; ++copy)
                for (size_t c = b; c < std::min(cells.size(), b + kBlock); ++c) {
                    std::vector<int> f = cells[c];
                    for (int& v : f) v += copy * n * n;
                    add(f);
                }
        // Broken faces (a vertex out of range, too few vertices) are skipped.
        add({0, 1, numVertices + 3});
        add({0, 1});
        for (int i = 0; i < 50; ++i) add(cells[size_t(i * 37)]);

        // Face values: runs of faces without a value (-1) longer than the
        // ranges the threads take, so that colours carry across them.
        for (int f = 0; f < numFaces; ++f)
            faceColours.push_back((f / 9000) % 3 == 1 ? -1.0f : float((f * 13) % 97) / 97.0f);

        std::vector<std::vector<int>> byVertex(static_cast<size_t>(numVertices));
        for (int f = 0, at = 0; f < numFaces; at += entries[size_t(at)] + 1, ++f) {
            const int* v = &entries[size_t(at) + 1];
            const int k = entries[size_t(at)];
            float nrm[3] = {0, 0, 1};
            if (k >= 3 && v[0] < numVertices && v[1] < numVertices && v[2] < numVertices) {
                const float* p = &vertices[size_t(3 * v[0])];
                const float* q = &vertices[size_t(3 * v[1])];
                const float* r = &vertices[size_t(3 * v[2])];
                const float u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
                nrm[0] = u[1] * w[2] - u[2] * w[1];
                nrm[1] = u[2] * w[0] - u[0] * w[2];
                nrm[2] = u[0] * w[1] - u[1] * w[0];
                const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                for (float& c : nrm) c /= len;
            }
            faceNormals.insert(faceNormals.end(), nrm, nrm + 3);
            for (int i = 0; i < k; ++i)
                if (v[i] >= 0 && v[i] < numVertices) byVertex[size_t(v[i])].push_back(f);
        }
        for (const std::vector<int>& faces : byVertex) {
            vfStart.push_back(int(vfList.size()));
            vfList.push_back(int(faces.size()));
            vfList.insert(vfList.end(), faces.begin(), faces.end());
        }
    }
    void add(const std::vector<int>& f) {
        entries.push_back(int(f.size()));
        entries.insert(entries.end(), f.begin(), f.end());
        ++numFaces;
    }
    // Smooth, coloured per vertex; or flat with the face values.
    FaceSet set(bool smooth) const {
        FaceSet s;
        s.numVertices = numVertices;
        s.vertices = vertices.data();
        s.numFaces = numFaces;
        s.numFaceEntries = int(entries.size());
        s.faceEntries = entries.data();
        s.faceNormals = faceNormals.data();
        s.vertexFaceStart = vfStart.data();
        s.vertexFaces = vfList.data();
        s.smooth = smooth;
        if (smooth) s.vertexColours = colours.data();
        else s.faceColours = faceColours.data();
        return s;
    }
};

const Mesh& sharedMesh() {
    static const Mesh m(110);  // about 41000 faces
    return m;
}

const std::vector<float>& colourMap() {
    static const std::vector<float> map = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    return map;
}

enum class Scene { OpaqueSmooth, OpaqueFlatOutlines, Mixed };

struct Frame {
    std::vector<unsigned char> pixels;
    int parallelLoops = 0;
};

Frame render(Scene scene, int threads, int w = 320, int h = 240) {
    const Mesh& m = sharedMesh();
    GraphicsAEARaster r(nullptr, w, h, 1.0f, 1, false, 0);
    EXPECT_TRUE(r.usable);
    r.drawThreads = threads;
    r.setColourMap(colourMap().data(), 3);
    r.creaseThreshold = 0.5f;
    r.setLightAngles(60, 30);
    if (scene == Scene::Mixed) r.setViewport(0.1f, 0.05f, 0.8f, 0.85f);
    else r.setViewport(0, 0, 1, 1);
    r.beginFrame(0, true);
    r.setProjection(true);
    r.loadIdentity();
    r.rotate(1, 0, 0, -50);
    r.rotate(0, 0, 1, 20);
    auto faces = [&](const FaceSet& f, bool transparent) {
        r.beginCall(1, LIST_FACES, transparent, true, scene == Scene::Mixed, false, nullptr, CULL_NO);
        r.emitFaces(f);
        r.endCall();
    };
    switch (scene) {
        case Scene::OpaqueSmooth:
            faces(m.set(true), false);
            break;
        case Scene::OpaqueFlatOutlines:
            faces(m.set(false), false);
            r.polygonMode = 1;  // outlines: line loops, drawn after the filled faces
            faces(m.set(false), false);
            r.polygonMode = 0;
            break;
        case Scene::Mixed: {
            FaceSet back = m.set(false);
            faces(back, false);
            const std::vector<float> lv = {-1, -1, 0.3f, 1, 1, 0.3f, -1, 1, 0.1f, 1, -1, 0.0f};
            const std::vector<int> segs = {0, 1, 2, 3, 0, 2};
            LineSet lines;
            lines.numVertices = 4;
            lines.vertices = lv.data();
            lines.numSegments = 3;
            lines.segments = segs.data();
            lines.segmentColour = 0.8f;
            r.beginCall(2, LIST_LINES, false, false, false, false, nullptr, CULL_NO);
            r.emitLines(lines);
            lines.width = 3.0f;
            lines.segmentColour = 0.3f;
            r.translate(0.1f, 0.0f, 0.0f);
            r.emitLines(lines);
            PointSet points;
            points.count = 4;
            points.vertices = lv.data();
            points.size = 4.0f;
            points.colour = 0.6f;
            r.emitPoints(points);
            TextsRecord texts;
            texts.numTexts = 1;
            texts.strings = {"Threads 0123"};
            texts.positions = {-0.5f, 0.0f, 0.4f};
            texts.heights = {0.2f};
            texts.colour = 0.9f;
            r.emitText3D(LIST_TEXTS3D, texts);
            r.endCall();
            r.flushPass(0);
            // Translucent smooth faces, then the flat ones again, opaque,
            // lifted a little: they cover some translucent fragments.
            FaceSet glass = m.set(true);
            glass.transparency = 0.6f;
            r.loadIdentity();
            r.rotate(1, 0, 0, -50);
            r.rotate(0, 0, 1, 35);
            faces(glass, true);
            r.translate(0.0f, 0.0f, 0.05f);
            faces(back, false);
            break;
        }
    }
    r.setLighting(false, false);
    r.endFrame();
    r.finishFrame();
    return {r.readPixels(), r.parallelFaceLoops};
}

struct Case {
    const char* name;
    Scene scene;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParallelRaster : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelRaster, AnyNumberOfThreadsDrawsTheSamePicture) {
    const Frame one = render(GetParam().scene, 1);
    ASSERT_FALSE(one.pixels.empty());
    EXPECT_EQ(one.parallelLoops, 0);
    // The scene is not blank: the faces cover much of the image.
    size_t lit = 0;
    for (size_t i = 0; i < one.pixels.size(); i += 3)
        lit += one.pixels[i] != one.pixels[0] || one.pixels[i + 1] != one.pixels[1] || one.pixels[i + 2] != one.pixels[2];
    EXPECT_GT(lit, one.pixels.size() / 3 / 4);
    for (int threads : {2, 3, 5}) {
        const Frame many = render(GetParam().scene, threads);
        EXPECT_GT(many.parallelLoops, 0) << threads << " threads";
        ASSERT_EQ(many.pixels.size(), one.pixels.size());
        size_t differing = 0, first = many.pixels.size();
        for (size_t i = 0; i < many.pixels.size(); ++i)
            if (many.pixels[i] != one.pixels[i]) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << threads << " threads; first at pixel " << first / 3;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ParallelRaster,
                         ::testing::Values(Case{"OpaqueSmooth", Scene::OpaqueSmooth},
                                           Case{"OpaqueFlatOutlines", Scene::OpaqueFlatOutlines},
                                           Case{"Mixed", Scene::Mixed}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The translucent fragments a pixel keeps do not depend on the threads
// either (the pool they come from is shared by the bands), not even when the
// pool runs out: the fragments lost are the ones one thread loses.
TEST(ParallelRasterStore, TranslucentFragmentsAreTheSameWithThreads) {
    const Mesh& m = sharedMesh();
    for (size_t limit : {size_t(0), size_t(2500)}) {
        std::vector<int> counts[2];
        std::vector<unsigned char> pixels[2];
        for (int pass = 0; pass < 2; ++pass) {
            GraphicsAEARaster r(nullptr, 160, 120, 1.0f, 1, false, 0);
            r.drawThreads = pass == 0 ? 1 : 2;
            if (limit) r.fragmentLimit = limit;
            r.setColourMap(colourMap().data(), 3);
            r.setViewport(0, 0, 1, 1);
            r.beginFrame(0, true);
            r.setProjection(true);
            r.loadIdentity();
            r.rotate(1, 0, 0, -40);
            FaceSet glass = m.set(true);
            glass.transparency = 0.5f;
            r.beginCall(1, LIST_FACES, true, true, false, false, nullptr, CULL_NO);
            r.emitFaces(glass);
            r.endCall();
            r.finishFrame();
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 160; ++x) counts[pass].push_back(r.fragmentCount(x, y));
            pixels[pass] = r.readPixels();
            EXPECT_GT(r.fragmentsInUse(), 0u);
            if (limit) EXPECT_EQ(r.fragmentsInUse(), limit) << "the pool ran out";
            EXPECT_EQ(r.parallelFaceLoops, pass);
        }
        EXPECT_EQ(counts[0], counts[1]) << "limit " << limit;
        EXPECT_EQ(pixels[0], pixels[1]) << "limit " << limit;
    }
}

}  // namespace
