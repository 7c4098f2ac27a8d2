// The software renderer: objects (faces, lines, points, the generated
// primitive), texts, labels, images, the axis triad, the ruler, the border
// and the two-colour background, drawn through the engine with the colour
// rules of the on-screen renderer.  Everything is drawn immediately: every
// face is its own polygon and every segment its own line.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "geometry/GlyphShapes.h"
#include "output/GraphicsAEA.h"
#include "render/AxisLetters.h"
#include "render/ViewLayout.h"
#include "render/StrokeFont.h"
#include "scene/GraphicData.h"

namespace {

// Face n and its first vertex entry, walking the entry list.
struct FaceWalker {
    // Each face in the entry list is a count followed by that many vertex indices: {3,0,1,2,
    // 4,2,3,4,5} holds a triangle at entry 0 and a quad at entry 4.
    const int* entries;
    int numEntries;
    int at = 0;
    // The face's count and all of its indices must lie inside the list: for the quad above, 4 + 4
    // = 8 < 9.
    bool valid() const { return entries && at < numEntries && entries[at] >= 0 && at + entries[at] < numEntries; }
    int size() const { return entries[at]; }
    const int* vertices() const { return entries + at + 1; }
    // Skips the count and its indices to reach the next face's count.
    void next() { at += entries[at] + 1; }
    // At least a triangle, every corner an index into the vertices.
    bool usable(int numVertices) const {
        const int n = size();
        if (n < 3) return false;
        for (int i = 0; i < n; ++i)
            if (vertices()[i] < 0 || vertices()[i] >= numVertices) return false;
        return true;
    }
};

// The colour value the current face of a set brings with it: the set's, the
// face's, the mesh's single vertex value, or (flat shading) the mean of its
// corners' values; negative when it brings none and keeps the last one set.
float ownFaceValue(const FaceSet& f, const FaceWalker& w, int face, bool hasFaceValues, bool smooth) {
    // The order is the set's single value, then the face's own value, then the mesh's single
    // vertex value, then the mean of the corners. For example, faceColour -1 with
    // faceColours[face] 0.4 gives 0.4.
    if (f.faceColour >= 0.0f) return f.faceColour;
    if (hasFaceValues && f.faceColours[face] >= 0.0f) return f.faceColours[face];
    if (f.vertexColour >= 0.0f) return f.vertexColour;
    // A smooth face with per-vertex values sets its colours corner by corner in the loop, so as a
    // whole it brings none.
    if (!f.vertexColours || smooth) return -1.0f;
    double sum = 0;
    int k = 0;
    for (int i = 0; i < w.size(); ++i) {
        const float v = f.vertexColours[w.vertices()[i]];
        // Negative corner values are left out of the mean: corners 0.2, -1 and 0.6 give (0.2 +
        // 0.6) / 2 = 0.4.
        if (v >= 0.0f) sum += v, ++k;
    }
    return k > 0 ? float(sum / k) : -1.0f;
}

bool isBackdrop(const TextureRecord* t) {
    return t && (t->kind == TEXTURE_BACKDROP_ROTATING || t->kind == TEXTURE_BACKDROP_FIXED);
}

// Smooth vertex normals of a generated mesh: the mean of the face normals
// around each vertex (Newell normals of the faces).
std::vector<float> meshVertexNormals(const MeshRecord& m) {
    // Vertices in no usable face keep a zero normal.
    std::vector<float> n(size_t(3 * m.numVertices), 0.0f);
    FaceWalker w{m.faceEntries.data(), int(m.faceEntries.size())};
    for (int f = 0; f < m.numFaces && w.valid(); ++f, w.next()) {
        double fn[3] = {0, 0, 0};
        const int k = w.size();
        for (int i = 0; i < k; ++i) {
            const float* a = &m.vertexCoords[size_t(3 * w.vertices()[i])];
            const float* b = &m.vertexCoords[size_t(3 * w.vertices()[(i + 1) % k])];
            // Newell sums: the counter-clockwise triangle (0,0,0), (1,0,0), (0,1,0) gives fn =
            // (0,0,1).
            fn[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
            fn[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
            fn[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
        }
        const double len = std::sqrt(fn[0] * fn[0] + fn[1] * fn[1] + fn[2] * fn[2]);
        // The negated test also skips a NaN length, so degenerate faces add nothing.
        if (!(len > 0.0)) continue;
        for (int i = 0; i < k; ++i)
            for (int c = 0; c < 3; ++c) n[size_t(3 * w.vertices()[i] + c)] += float(fn[c] / len);
    }
    // Each vertex sum is scaled to unit length, which averages the directions of the faces around
    // it.
    for (int v = 0; v < m.numVertices; ++v) {
        float* p = &n[size_t(3 * v)];
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (len > 0.0f)
            for (int c = 0; c < 3; ++c) p[c] /= len;
    }
    return n;
}

}  // namespace

// Glyphs as engine primitives: polygons of a polygon font filled, the
// segments of a segment font as lines.
class GraphicsAEA::GlyphFill : public StrokeFont::GlyphSink {
public:
    // xy_ and counts_ are reused from glyph to glyph; glyphStrokes fills xy_ with x,y pairs and
    // counts_ with the number of points in each stroke.
    void drawGlyph(Graphics& g, const StrokeFont& font, int, int code) override {
        auto& aea = static_cast<GraphicsAEA&>(g);
        font.glyphStrokes(code, xy_, counts_);
        size_t at = 0;
        for (int k : counts_) {
            // In a polygon font, strokes with fewer than three points cannot be filled and are
            // drawn as lines.
            if (font.hasPolygons() && k >= 3) {
                aea.eBegin(aegl::POLYGON);
                for (int j = 0; j < k; ++j) aea.eVertex(xy_[at + 2 * j], xy_[at + 2 * j + 1], 0.0f);
                aea.eEnd();
            } else {
                // A polygon font joins consecutive points (step 1), while a segment font takes
                // independent pairs (step 2). With k = 4 a segment font draws (0,1) and (2,3).
                for (int j = 0; j + 1 < k; j += font.hasPolygons() ? 1 : 2) {
                    aea.eBegin(aegl::LINES);
                    aea.eVertex(xy_[at + 2 * j], xy_[at + 2 * j + 1], 0.0f);
                    aea.eVertex(xy_[at + 2 * j + 2], xy_[at + 2 * j + 3], 0.0f);
                    aea.eEnd();
                }
            }
            // at advances past the 2k floats of this stroke.
            at += size_t(2 * k);
        }
    }

private:
    std::vector<float> xy_;
    std::vector<int> counts_;
};

// ---- textures ---------------------------------------------------------------------------

void GraphicsAEA::applyTexture(const TextureRecord* t, bool faces) {
    // Textures apply to faces only; undoTexture tests the same two conditions, so the two calls
    // stay paired.
    if (!t || !faces) return;
    eEnable(aegl::TEXTURE_2D);
    if (isBackdrop(t)) {
        // Backdrops: their own projection, drawn behind everything.
        ePushMatrix();
        disableClipPlane(0);
        // The max with 1 keeps an empty viewport from dividing by zero; a is the viewport's width
        // over its height.
        const double w = std::max(1, viewport_[2]), h = std::max(1, viewport_[3]), a = w / h;
        eMatrixMode(aegl::TEXTURE);
        eLoadIdentity();
        eMatrixMode(aegl::PROJECTION);
        eLoadIdentity();
        if (t->kind == TEXTURE_BACKDROP_ROTATING) {
            // The longer side of the viewport gets the wider half-angle: an 800×400 viewport has a
            // = 2, x = 8 and y = 4, so the frustum spans ±0.8 by ±0.4 at near 0.1.
            const double x = (w > h ? a : 1.0) * 4.0, y = (w > h ? 1.0 : 1.0 / a) * 4.0;
            eFrustum(-x * 0.1, x * 0.1, -y * 0.1, y * 0.1, 0.1, 100000.0);
            eMatrixMode(aegl::MODELVIEW);
            // The rotation only.
            double m[16];
            matrices_.getMatrix(MatrixStack::ModelView, m);
            // Each of the first three columns is divided by its length, which removes any scale.
            // Together with the cleared translation, this leaves a backdrop that turns with the
            // view but never moves or grows.
            for (int c = 0; c < 3; ++c) {
                const double l = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
                if (l > 0) m[4 * c] /= l, m[4 * c + 1] /= l, m[4 * c + 2] /= l;
            }
            m[12] = m[13] = m[14] = 0;
            eLoadIdentity();
            eMultMatrix(m);
            eRotate(-90.0, 1, 0, 0);
        } else {
            eOrtho(-1, 1, -1, 1, -1000, 1000);
            eMatrixMode(aegl::MODELVIEW);
            eLoadIdentity();
            const double ia = t->height > 0 ? double(t->width) / t->height : 1.0;
            // The image is stretched to cover the viewport while keeping its own aspect: a 2:1
            // image in a square viewport is scaled 2 in x and 1 in y.
            eScale(std::max(1.0, ia / a), std::max(1.0, a / ia), 1.0);
        }
        // With depth testing off, the backdrop cannot hide anything drawn after it; undoTexture
        // switches depth testing back on.
        eDisable(aegl::DEPTH_TEST);
    }
    // When the pixels do not fill the declared size, only the state set above is applied;
    // undoTexture still reverses it because it tests only t and faces.
    if (t->width <= 0 || t->height <= 0 || t->pixels.size() < size_t(t->width) * size_t(t->height) * 4u) return;
    eEnable(aegl::NORMALIZE);
    eTexParameter(aegl::TEXTURE_MIN_FILTER, aegl::LINEAR);
    eTexParameter(aegl::TEXTURE_MAG_FILTER, aegl::LINEAR);
    // Mode 1 replaces the surface colour with the texture (decal); any other mode multiplies the
    // two (modulate).
    eTexEnv(t->mode == 1 ? aegl::DECAL : aegl::MODULATE);
    if (t->kind == TEXTURE_SPHERE_MAP) {
        eTexGenMode(aegl::S, aegl::SPHERE_MAP);
        eTexGenMode(aegl::T, aegl::SPHERE_MAP);
        eEnable(aegl::TEXTURE_GEN_S);
        eEnable(aegl::TEXTURE_GEN_T);
    } else if (!t->isBackdrop()) {
        // Builds unit vectors s and t perpendicular to the projection direction d. With d =
        // (0,0,1), s = up × d = (1,0,0) and t = d × s = (0,1,0).
        double d[3] = {t->direction[0], t->direction[1], t->direction[2]};
        double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A zero direction becomes (0,0,1).
        if (dl == 0.0) d[2] = dl = 1.0;
        for (double& c : d) c /= dl;
        double up[3] = {0, 1, 0};
        // When d is close to the y axis, z is used as up so that the cross product does not
        // vanish.
        if (std::fabs(d[1]) > 0.9) up[1] = 0, up[2] = 1;
        double s[3] = {up[1] * d[2] - up[2] * d[1], up[2] * d[0] - up[0] * d[2], up[0] * d[1] - up[1] * d[0]};
        const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (double& c : s) c /= sl;
        double tt[3] = {d[1] * s[2] - d[2] * s[1], d[2] * s[0] - d[0] * s[2], d[0] * s[1] - d[1] * s[0]};
        const double tl = std::sqrt(tt[0] * tt[0] + tt[1] * tt[1] + tt[2] * tt[2]);
        for (double& c : tt) c /= tl;
        const double sPlane[4] = {s[0], s[1], s[2], 0}, tPlane[4] = {tt[0], tt[1], tt[2], 0};
        eTexGenMode(aegl::S, aegl::OBJECT_LINEAR);
        eTexGenMode(aegl::T, aegl::OBJECT_LINEAR);
        eTexGenPlane(aegl::S, aegl::OBJECT_PLANE, sPlane);
        eTexGenPlane(aegl::T, aegl::OBJECT_PLANE, tPlane);
        eEnable(aegl::TEXTURE_GEN_S);
        eEnable(aegl::TEXTURE_GEN_T);
        // The texture matrix maps the object point at origin to the image centre (0.5, 0.5), and
        // one size of distance spans the whole width. Scaling t by the aspect keeps texels square:
        // a 200×100 image covers size units across and size/2 up.
        const double size = t->size != 0.0f ? t->size : 1.0;
        const double aspect = double(t->width) / double(t->height);
        eMatrixMode(aegl::TEXTURE);
        eLoadIdentity();
        eTranslate(0.5, 0.5, 0.0);
        eScale(1.0 / size, aspect / size, 1.0);
        eRotate(t->angle, 0, 0, 1);
        eTranslate(-t->origin[0], -t->origin[1], 0.0);
        eMatrixMode(aegl::MODELVIEW);
    } else {
        eDisable(aegl::TEXTURE_GEN_S);
        eDisable(aegl::TEXTURE_GEN_T);
    }
    const unsigned wrap = t->repeat ? aegl::REPEAT : aegl::CLAMP;
    eTexParameter(aegl::TEXTURE_WRAP_S, wrap);
    eTexParameter(aegl::TEXTURE_WRAP_T, wrap);
    // The image is uploaded again on every call.
    eTexImage2D(0, 4, t->width, t->height, aegl::RGBA, aegl::UNSIGNED_BYTE, t->pixels.data());
}

void GraphicsAEA::undoTexture(const TextureRecord* t, bool faces) {
    if (!t || !faces) return;
    eDisable(aegl::TEXTURE_GEN_S);
    eDisable(aegl::TEXTURE_GEN_T);
    eDisable(aegl::TEXTURE_2D);
    if (isBackdrop(t)) {
        // Pops the matrix pushed in applyTexture, then switches to the model-view mode that
        // applyTexture left current.
        ePopMatrix();
        eMatrixMode(aegl::MODELVIEW);
        // Depth testing is switched on whatever its state was before applyTexture.
        eEnable(aegl::DEPTH_TEST);
        reenableClipPlane(0);
    }
}

// ---- faces ------------------------------------------------------------------------------

// What the face loop of emitFacesEngine works from.
struct GraphicsAEA::FaceLoop {
    // These values are decided once in emitFacesEngine, so the threaded path converts faces with
    // the same choices as the serial loop.
    const FaceSet& f;
    unsigned mode;
    bool smooth, perVertexColour, hasFaceValues, backdrop;
    int backdropL, backdropH;
};

void GraphicsAEA::emitFacesEngine(const FaceSet& f, bool primitive) {
    if (f.numFaces <= 0 || !f.faceEntries || !f.vertices) return;
    // In a transparent pass, a fully transparent set is drawn not at all.
    if (transparent && f.transparency >= 1.0f) return;
    const float faceAlpha = transparent ? 1.0f - f.transparency : 1.0f;
    // Only face lists and the generated primitive may be textured.
    const bool facesKind = primitive || currentKind == LIST_FACES || currentKind == LIST_REDUCED_FACES;
    const TextureRecord* tex = textureInUse && facesKind ? texture : nullptr;
    const bool backdrop = isBackdrop(tex);
    if (transparent) {
        eBlendFunc(aegl::SRC_ALPHA, aegl::ONE_MINUS_SRC_ALPHA);
        eEnable(aegl::BLEND);
    }
    eEnable(aegl::POLYGON_OFFSET_FILL);
    // The offset factor comes from the polygonOffset setting, with 0.5 units on top of it.
    ePolygonOffset(float(polygonOffset), 0.5f);
    applyTexture(tex, tex != nullptr);
    if (!primitive) {
        // Faces without colour values hide what lies behind them.
        const bool reverse = reverseVideo;
        // reverseVideo is cleared only for this call and then restored, so the background colour
        // is set as it stands.
        reverseVideo = false;
        setColour(backgroundColour1, faceAlpha);
        reverseVideo = reverse;
    }
    // Set after the colour above, so colour values set in the loop, and colourFor in
    // emitFacesParallel, carry the face alpha.
    alpha = faceAlpha;

    const bool hasFaceValues = f.faceColours != nullptr;
    // Smooth shading needs face normals and the vertex-to-face tables; if any is missing, the
    // faces are drawn flat.
    const bool smooth = f.smooth && f.faceNormals && f.vertexFaceStart && f.vertexFaces;
    // Per-vertex colours are used only when no set, face or single vertex value overrides them.
    const bool perVertexColour = f.faceColour < 0.0f && !hasFaceValues && f.vertexColour < 0.0f && f.vertexColours;
    // The backdrop grid height is the rounded square root of half the face count: 800 faces give H
    // = int(20 + 0.5) = 20, and L = 40 for a rotating backdrop or 20 otherwise.
    const int backdropH = backdrop ? std::max(1, int(std::sqrt(double(f.numFaces) / 2.0) + 0.5)) : 1;
    const int backdropL = backdrop && tex->kind == TEXTURE_BACKDROP_ROTATING ? 2 * backdropH : backdropH;
    // polygonMode 1 draws face outlines and 2 draws corner points at size 4; the previous point
    // size is restored after the loop.
    const unsigned mode = polygonMode == 1 ? aegl::LINE_LOOP : polygonMode == 2 ? aegl::POINTS : aegl::POLYGON;
    const float savedPoint = pointSize_;
    if (polygonMode == 2) ePointSize(4.0f);

    // The vertex normals are prepared for the threaded path when more than one draw thread is
    // planned, and they are released by forgetVertexNormals after the loop.
    if (smooth) prepareVertexNormals(f, drawThreadCount() > 1);
    const FaceLoop loop{f, mode, smooth, perVertexColour, hasFaceValues, backdrop, backdropL, backdropH};
    const bool drawnInParallel = emitFacesParallel(loop);
    FaceWalker w{f.faceEntries, f.numFaceEntries};
    // When the threaded path drew the set, the loop condition fails at once and no face is drawn
    // twice.
    for (int face = 0; !drawnInParallel && face < f.numFaces && w.valid(); ++face, w.next()) {
        // Checked before each face, so an abort leaves the rest of the set undrawn.
        if (abortFlag) break;
        if (!w.usable(f.numVertices)) continue;
        const int n = w.size();
        if (const float value = ownFaceValue(f, w, face, hasFaceValues, smooth); value >= 0.0f) setColourValue(value);
        // Flat shading sets one normal per face, before eBegin.
        if (!smooth && f.faceNormals) eNormal(f.faceNormals[3 * face], f.faceNormals[3 * face + 1], f.faceNormals[3 * face + 2]);
        eBegin(mode);
        for (int i = 0; i < n; ++i) {
            const int v = w.vertices()[i];
            if (smooth) {
                float nn[3];
                cornerNormal(f, v, face, nn);
                eNormal(nn[0], nn[1], nn[2]);
                if (perVertexColour) setColourValue(f.vertexColours[v]);
            }
            if (backdrop)
                eTexCoord(float(v % (backdropL + 1)) / float(backdropL), float(v / (backdropL + 1)) / float(backdropH));
            eVertex(f.vertices[3 * v], f.vertices[3 * v + 1], f.vertices[3 * v + 2]);
        }
        eEnd();
    }
    forgetVertexNormals();
    if (polygonMode == 2) ePointSize(savedPoint);
    undoTexture(tex, tex != nullptr);
    // Blending and alpha are reset to their defaults whatever they were before the call.
    eDisable(aegl::POLYGON_OFFSET_FILL);
    eDisable(aegl::BLEND);
    eBlendFunc(aegl::ONE, aegl::ZERO);
    alpha = 1.0f;
}

// ---- faces on several threads ------------------------------------------------------------

namespace {

// Face sets smaller than this are not worth the threads.
constexpr int kParallelMinFaces = 4096;
// Faces one thread converts in one go: with the rounds converted ahead
// (kWindow) this bounds the shapes held at once (about 1 MB per range) and
// sets how often the threads meet at the lock.
constexpr int kFacesPerRange = 4096;
// Bands of rows, at most (four per thread).
constexpr int kMaxBands = 32;

// A value on cache lines of its own (no false sharing between threads).
template <typename T>
struct alignas(64) Lined {
    T v;
};

}  // namespace

int GraphicsAEA::drawThreadCount() const {
    // An explicit count is capped at kMaxDrawThreads: 3 gives 3 and 20 gives 8.
    if (drawThreads > 0) return std::min(drawThreads, kMaxDrawThreads);
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when the count is unknown, which gives one thread; 16
    // cores give 8.
    return std::clamp(cores > 0 ? static_cast<int>(cores) : 1, 1, kMaxDrawThreads);
}

// The face loop of emitFacesEngine, cut into ranges of kFacesPerRange
// faces.  Any thread converts the next range to window-space shapes (what
// drawNow would draw, in its order); the ranges of one round (one per
// thread) are then drawn, in range order, band of rows by band of rows.  The
// only state the loop carries from face to face is the
// current colour (the normal and texture coordinate are set before every
// vertex that uses them): a range starts with the colour of the last colour
// value set before it, which the ranges before it publish or which is
// looked up in them.  abortFlag is looked at once, before the loop.
bool GraphicsAEA::emitFacesParallel(const FaceLoop& L) {
    const FaceSet& f = L.f;
    const int threads = drawThreadCount();
    // A false result before any drawing leaves the set to the serial loop in emitFacesEngine.
    if (threads < 2 || !fragmentMode || !bandDrawer_ || abortFlag || f.numFaces < kParallelMinFaces) return false;

    // Without a colour map, setValue ignores every value, so ranges never publish a colour.
    const bool hasMap = colourMap && colourMapEntries > 0;
    const float faceAlpha = alpha;
    // The colour setColourValue(value) gives (the value checked valid).
    auto colourFor = [&](float value, float out[4]) {
        float rgb[3];
        lookupColour(value, rgb);
        convertColour(rgb);
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        // The alpha channel takes the face alpha only while blending is on, as eColour does.
        out[3] = blend_ ? faceAlpha : 1.0f;
    };
    // setColourValue skips a value equal to the cached one; replaying the
    // calls from "the last value set" is exact only while the cached value
    // and the current colour agree.
    if (hasMap && currentColourValue >= 0.0f && currentValueAlpha == faceAlpha) {
        float c[4];
        colourFor(currentColourValue, c);
        // A mismatch means the cached value cannot be replayed exactly, so the serial loop draws
        // the set.
        if (std::memcmp(c, colour_, sizeof c) != 0) return false;
    }

    // Faces up to the first broken entry, and where every range starts and
    // where its last face is.
    std::vector<int> rangeStart, rangeLast;
    int faces = 0;
    // This pass reads only the counts, recording where each range starts and where its last face
    // is. With 10000 faces, ranges start at faces 0, 4096 and 8192, and last faces are recorded at
    // 4095 and 8191; the partial third range has no entry in rangeLast.
    try {
        FaceWalker w{f.faceEntries, f.numFaceEntries};
        for (; faces < f.numFaces && w.valid(); ++faces, w.next()) {
            if (faces % kFacesPerRange == 0) rangeStart.push_back(w.at);
            if (faces % kFacesPerRange == kFacesPerRange - 1) rangeLast.push_back(w.at);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A broken entry can stop the walk early and leave too few faces to be worth threads.
    if (faces < kParallelMinFaces) return false;

    // The last valid colour value a face sets, if any.
    auto faceValue = [&](int face, const int* entry, float& value) {
        // A walker over a single face: numEntries is count + 1, so valid and usable check exactly
        // that face.
        const FaceWalker w{entry, entry[0] + 1};
        if (!w.usable(f.numVertices)) return false;
        const int n = w.size();
        const int* vi = w.vertices();
        bool set = false;
        if (const float c = ownFaceValue(f, w, face, L.hasFaceValues, L.smooth); c >= 0.0f) value = c, set = true;
        // With smooth per-vertex colours, the last corner with a valid value is the one that
        // counts.
        if (L.smooth && L.perVertexColour)
            for (int i = 0; i < n; ++i) {
                const float v = f.vertexColours[vi[i]];
                if (v >= 0.0f) value = v, set = true;
            }
        // Values count only when a colour map exists, matching setValue.
        return set && hasMap;
    };
    // The last valid colour value set in range k.
    auto rangeValue = [&](int k, float& value) {
        // If the range's last face sets a value, that value is the range's last one and no walk is
        // needed. Otherwise every face of the range is scanned; the partial final range is always
        // scanned because it has no rangeLast entry.
        if (size_t(k) < rangeLast.size() && faceValue((k + 1) * kFacesPerRange - 1, f.faceEntries + rangeLast[size_t(k)], value))
            return true;
        bool set = false;
        FaceWalker w{f.faceEntries, f.numFaceEntries, rangeStart[size_t(k)]};
        const int last = std::min(faces, (k + 1) * kFacesPerRange);
        for (int face = k * kFacesPerRange; face < last; ++face, w.next()) set |= faceValue(face, w.entries + w.at, value);
        return set;
    };

    // Prepared on this thread before any worker starts, because transformPrimitive then only reads
    // engine state.
    prepareTransform();
    // The texture snapshot is taken once and shared read-only by all threads.
    const WinTexture* tex = texture2D_ ? currentTexture() : nullptr;
    const int full[4] = {0, 0, imageWidth, imageHeight};
    const int* region = scissorTest_ ? scissor_ : full;
    int kind = WIN_POLYGON;
    if (L.mode == aegl::LINE_LOOP) kind = WIN_LINE_LOOP;
    else if (L.mode == aegl::POINTS) kind = WIN_POINTS;
    const float primitiveSize = kind == WIN_POINTS ? pointSize_ : lineWidth_;

    const int ranges = int(rangeStart.size());
    // rounds is ranges divided by threads, rounded up: 10 ranges on 4 threads give 3 rounds, the
    // last holding 2 ranges.
    const int rounds = (ranges + threads - 1) / threads;
    constexpr int kWindow = 4;  // rounds converted ahead of the slowest band
    // What a range leaves behind, for the ranges after it and for the end.
    struct RangeEnd {
        std::atomic<int> known{0};  // 0 not yet, 1 no colour value set, 2 value
        float value = 0.0f;
        bool anyFace = false;
        float normal[3] = {0, 0, 0}, texCoord[2] = {0, 0};
    };
    // Each on cache lines of its own: threads grow them face by face.
    struct alignas(64) Worker {
        std::vector<Shape> scratch;
        WinPrimitive primitive;
        std::vector<float> normals;
    };
    std::vector<Worker> workers;
    std::vector<Lined<std::vector<Shape>>> slots;  // range k converts into slot k % (kWindow * threads)
    std::vector<Lined<std::vector<unsigned>>> picks;  // slot * bands + band: the slot's shapes for the band
    std::unique_ptr<RangeEnd[]> ends;
    // The rows go to more bands than there are threads (see below).
    const int bands = std::min(4 * threads, kMaxBands);
    std::vector<int> converted, bandNext;  // bandNext: the next round a band draws
    std::vector<char> bandBusy;
    std::vector<double> roundCost;
    std::vector<char> roundState;  // 0 open, 1 admitted for bands, 2 one thread draws it, 3 drawn so
    // If any of these allocations fails, nothing has been drawn yet, so the serial loop takes
    // over.
    try {
        workers.resize(size_t(threads));
        slots.resize(size_t(kWindow * threads));
        picks.resize(size_t(kWindow * threads * bands));
        ends.reset(new RangeEnd[size_t(ranges)]);
        converted.assign(size_t(rounds), 0);
        roundCost.assign(size_t(rounds), 0.0);
        roundState.assign(size_t(rounds), 0);
        bandNext.assign(size_t(bands), 0);
        bandBusy.assign(size_t(bands), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // The colour state where range k starts: the last value set by the
    // ranges before it (as they publish it, or looked up), or the state the
    // loop started with.
    auto startOf = [&](int k, float& value) {
        // Walks back from range k-1: a published value ends the search, a range known to set none
        // is skipped, and a range not yet converted is scanned directly. False means the range
        // starts from the loop's initial colour state.
        for (int j = k - 1; j >= 0; --j) {
            const int known = ends[size_t(j)].known.load(std::memory_order_acquire);
            if (known == 2) {
                value = ends[size_t(j)].value;
                return true;
            }
            if (known == 0 && rangeValue(j, value)) return true;
        }
        return false;
    };

    // Range k on thread t into `out`.
    // Shape i goes to every band whose rows it may write (a wide line or
    // point reaches beyond its vertices).
    auto pickBands = [&](const Shape& s, unsigned i, Lined<std::vector<unsigned>>* bandPicks) {
        float y0 = s.v[0].y, y1 = y0;
        for (int v = 1; v < s.count(); ++v) y0 = std::min(y0, s.v[v].y), y1 = std::max(y1, s.v[v].y);
        // Triangles get a one-row margin; wide lines and points get their scaled size plus two
        // rows, because they reach beyond their vertices.
        const double margin = s.kind == SHAPE_TRIANGLE ? 1.0 : std::ceil(double(s.size) * lineWidthMultiplier) + 2.0;
        const double r0 = std::floor(double(y0)) - margin, r1 = std::floor(double(y1)) + margin;
        // Infinite, NaN or huge extents fail these comparisons, and such shapes go to every band.
        bool all = !(r0 >= -1e9 && r1 <= 1e9);
        long g0 = 0, g1 = 0;
        if (!all) {
            // Rows are grouped 1 << kBandRowBits at a time. A triangle from y 37.4 to 70.2 gives
            // rows 36 to 71, groups 2 to 4, and so bands 2, 3 and 4 of 16.
            g0 = long(std::max(0.0, r0)) >> kBandRowBits;
            g1 = long(std::max(0.0, r1)) >> kBandRowBits;
            // A shape covering at least as many groups as there are bands reaches every band.
            all = g1 - g0 + 1 >= bands;
        }
        if (all) {
            for (int b = 0; b < bands; ++b) bandPicks[b].v.push_back(i);
            return;
        }
        // Groups are dealt to bands round-robin, so group g belongs to band g % bands, matching
        // drawBand's row rule.
        for (long g = g0; g <= g1; ++g) bandPicks[g % bands].v.push_back(i);
    };

    // Whether any primitive of the range was left to draw (drawNow would
    // have set the pixel region for it).
    auto convert = [&](int t, int k, std::vector<Shape>& out, Lined<std::vector<unsigned>>* bandPicks) {
        bool survived = false;
        for (int b = 0; b < bands; ++b) bandPicks[b].v.clear();
        Worker& wk = workers[size_t(t)];
        RangeEnd& end = ends[size_t(k)];
        out.clear();
        // The range starts from the engine colour at the start of the loop, unless an earlier
        // range has set a value.
        float colour[4] = {colour_[0], colour_[1], colour_[2], colour_[3]};
        float cachedValue = currentColourValue, cachedAlpha = currentValueAlpha;
        float startValue = 0.0f;
        if (startOf(k, startValue)) {
            colourFor(startValue, colour);
            cachedValue = startValue;
            cachedAlpha = faceAlpha;
        }
        bool valueSet = false, anyFace = false;
        float lastValue = 0.0f;
        // Mirrors setColourValue: invalid values and values without a map are ignored, and a value
        // equal to the cached one keeps the current colour.
        auto setValue = [&](float value) {
            if (!(value >= 0.0f) || !hasMap) return;
            valueSet = true;
            lastValue = value;
            if (value == cachedValue && faceAlpha == cachedAlpha) return;
            colourFor(value, colour);
            cachedValue = value;
            cachedAlpha = faceAlpha;
        };
        float normal[3] = {normal_[0], normal_[1], normal_[2]};
        float texCoord[2] = {texCoord_[0], texCoord_[1]};
        FaceWalker w{f.faceEntries, f.numFaceEntries, rangeStart[size_t(k)]};
        const int last = std::min(faces, (k + 1) * kFacesPerRange);
        for (int face = k * kFacesPerRange; face < last; ++face, w.next()) {
            if (!w.usable(f.numVertices)) continue;
            const int n = w.size();
            if (const float value = ownFaceValue(f, w, face, L.hasFaceValues, L.smooth); value >= 0.0f) setValue(value);
            if (!L.smooth && f.faceNormals) {
                normal[0] = f.faceNormals[3 * face];
                normal[1] = f.faceNormals[3 * face + 1];
                normal[2] = f.faceNormals[3 * face + 2];
            }
            WinPrimitive& p = wk.primitive;
            p.kind = kind;
            p.size = primitiveSize;
            p.vertices.clear();
            try {
                for (int i = 0; i < n; ++i) {
                    const int v = w.vertices()[i];
                    if (L.smooth) {
                        cornerNormal(f, v, face, normal);
                        if (L.perVertexColour) setValue(f.vertexColours[v]);
                    }
                    if (L.backdrop) {
                        texCoord[0] = float(v % (L.backdropL + 1)) / float(L.backdropL);
                        texCoord[1] = float(v / (L.backdropL + 1)) / float(L.backdropH);
                    }
                    WinVertex& x = p.vertices.emplace_back();
                    x.x = f.vertices[3 * v];
                    x.y = f.vertices[3 * v + 1];
                    x.z = f.vertices[3 * v + 2];
                    x.s = texCoord[0];
                    x.t = texCoord[1];
                    std::copy(normal, normal + 3, x.normal);
                    std::copy(colour, colour + 4, x.colour);
                }
                // Only a primitive that survives culling and clipping becomes shapes. Each new
                // shape's index in out is recorded for the bands it may write.
                if (transformPrimitive(p, wk.normals, tex)) {
                    survived = true;
                    const size_t first = out.size();
                    sorter_.collectNow(p, wk.scratch, out);
                    for (size_t i = first; i < out.size(); ++i) pickBands(out[i], unsigned(i), bandPicks);
                }
            } catch (const std::bad_alloc&) {
                // this face is lost, as it would be on one thread
            }
            // Set for every usable face, even one culled away, because the serial loop would have
            // issued its vertices all the same.
            anyFace = true;
        }
        end.anyFace = anyFace;
        std::copy(normal, normal + 3, end.normal);
        std::copy(texCoord, texCoord + 2, end.texCoord);
        end.value = lastValue;
        // The release store comes after the other fields, so a thread that sees known with acquire
        // also sees value, normal and texCoord.
        end.known.store(valueSet ? 2 : 1, std::memory_order_release);
        return survived;
    };

    // The rows are dealt out to more bands than threads, and any thread
    // draws any band whose next round is converted and that no other thread
    // is drawing, so a thread the system stops holds up one band, not all.
    // Threads convert the next range in between, at most kWindow rounds
    // ahead of the slowest band (the slots are reused).  A round whose
    // translucent fragments could reach the store's limit is drawn whole by
    // one thread once every band is through the rounds before it.
    const int savedRegion[4] = {pixelRegion_[0], pixelRegion_[1], pixelRegion_[2], pixelRegion_[3]};
    // The whole region the loop may write is set once here, where the serial path sets it per
    // primitive.
    setPixelRegion(region[0], region[1], region[2], region[3]);
    if (!bandDrawer_->beginBands()) {
        // The base-class call restores the region without going through a subclass override.
        GraphicsAEA::setPixelRegion(savedRegion[0], savedRegion[1], savedRegion[2], savedRegion[3]);
        return false;
    }
    std::mutex mu;
    std::condition_variable cv;
    int nextRange = 0;
    bool anySurvived = false;
    bool started = false;
    // The number of ranges in round r: with 10 ranges on 4 threads, round 2 holds 2.
    auto rangesIn = [&](int r) { return std::min(threads, ranges - r * threads); };
    // The lists of round r for a band (all shapes for band -1).
    auto roundLists = [&](int r, int band, BandList* lists) {
        for (int i = 0; i < rangesIn(r); ++i) {
            // This slot matches the one convert used: range k = r * threads + i goes to k %
            // (kWindow * threads). With 4 threads, range 18 is round 4, i = 2, and goes to slot 2.
            const size_t slot = size_t((r % kWindow) * threads + i);
            lists[i].shapes = &slots[slot].v;
            lists[i].picks = band >= 0 ? &picks[slot * size_t(bands) + size_t(band)].v : nullptr;
        }
    };
    auto slowest = [&] { return *std::min_element(bandNext.begin(), bandNext.end()); };
    // All scheduling state is read and changed under mu; drawing and converting run with the lock
    // released.
    auto work = [&](int t) {
        std::unique_lock<std::mutex> lock(mu);
        // Workers wait here until the calling thread has started every thread it could.
        cv.wait(lock, [&] { return started; });
        for (;;) {
            // The ready band that is furthest behind.
            int pick = -1;
            for (int b = 0; b < bands; ++b) {
                const int r = bandNext[size_t(b)];
                // A band is ready when no thread is drawing it, its next round exists and every
                // range of that round has been converted.
                if (bandBusy[size_t(b)] || r >= rounds || converted[size_t(r)] != rangesIn(r)) continue;
                char& state = roundState[size_t(r)];
                // Admission is decided once per round, by the first thread to find the round
                // ready; state 2 sends the whole round to a single thread later.
                if (state == 0) state = bandDrawer_->admitBatch(roundCost[size_t(r)]) ? 1 : 2;
                // Among admitted rounds, the band furthest behind is chosen, which keeps the
                // slowest band moving and frees slots sooner.
                if (state == 1 && (pick < 0 || r < bandNext[size_t(pick)])) pick = b;
            }
            if (pick >= 0) {
                const int r = bandNext[size_t(pick)];
                BandList lists[kMaxDrawThreads];
                roundLists(r, pick, lists);
                // bandBusy keeps other threads off this band while it is drawn without the lock.
                bandBusy[size_t(pick)] = 1;
                lock.unlock();
                bandDrawer_->drawBand(lists, rangesIn(r), pick, bands);
                lock.lock();
                bandBusy[size_t(pick)] = 0;
                ++bandNext[size_t(pick)];
                cv.notify_all();
                continue;
            }
            const int low = slowest();
            // Bands never pass a round in state 2, so when the slowest round is in that state, no
            // other band can be beyond it.
            if (low < rounds && roundState[size_t(low)] == 2) {
                // Every band waits at this round (none can pass it) and none
                // draws: this thread draws the whole round.
                BandList lists[kMaxDrawThreads];
                roundLists(low, -1, lists);
                bandDrawer_->drawBand(lists, rangesIn(low), 0, 1);
                bandDrawer_->restartAdmission();
                roundState[size_t(low)] = 3;
                // Once the whole round is drawn, every band moves past it.
                std::fill(bandNext.begin(), bandNext.end(), low + 1);
                cv.notify_all();
                continue;
            }
            // A range may be converted only while its round is less than kWindow rounds past the
            // slowest band. With kWindow 4 and low = 0, ranges of rounds 0 to 3 may convert, so no
            // slot is overwritten while a band still reads it.
            if (nextRange < ranges && nextRange / threads < low + kWindow) {
                const int k = nextRange++;
                const size_t slot = size_t(k % (kWindow * threads));
                lock.unlock();
                const bool survived = convert(t, k, slots[slot].v, &picks[slot * size_t(bands)]);
                const double cost = bandDrawer_->batchCost(slots[slot].v);
                lock.lock();
                anySurvived = anySurvived || survived;
                // Costs add up per round under the lock, and admission waits until the round is
                // fully converted, so it sees the total.
                roundCost[size_t(k / threads)] += cost;
                ++converted[size_t(k / threads)];
                cv.notify_all();
                continue;
            }
            // Nothing is left to draw or convert once every band is past the last round.
            if (low >= rounds) return;
            cv.wait(lock);
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(size_t(threads - 1));
        // The calling thread acts as worker 0, so only threads - 1 new threads are started.
        for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    } catch (...) {
        // Fewer threads than planned: those that run draw all bands.
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        started = true;
    }
    cv.notify_all();
    // The calling thread works too, which keeps the loop finishing even when no extra thread could
    // start.
    work(0);
    for (std::thread& th : pool) th.join();
    bandDrawer_->endBands();
    // With nothing drawn, the pixel region stays as it was before the loop, as on one thread.
    if (!anySurvived) GraphicsAEA::setPixelRegion(savedRegion[0], savedRegion[1], savedRegion[2], savedRegion[3]);

    // The engine state the loop leaves on one thread.
    bool endColourSet = false;
    float endColour = 0.0f;
    // The last range that set a value gives the colour the serial loop would have left.
    for (int k = ranges - 1; k >= 0 && !endColourSet; --k)
        if (ends[size_t(k)].known.load() == 2) {
            endColourSet = true;
            endColour = ends[size_t(k)].value;
        }
    bool anyFace = false;
    float endNormal[3], endTexCoord[2];
    // The last range with a usable face gives the normal and texture coordinate that its last
    // vertex left.
    for (int k = ranges - 1; k >= 0 && !anyFace; --k)
        if (ends[size_t(k)].anyFace) {
            anyFace = true;
            std::copy(ends[size_t(k)].normal, ends[size_t(k)].normal + 3, endNormal);
            std::copy(ends[size_t(k)].texCoord, ends[size_t(k)].texCoord + 2, endTexCoord);
        }
    ++parallelFaceLoops;
    if (endColourSet) {
        colourFor(endColour, colour_);
        currentColourValue = endColour;
        currentValueAlpha = faceAlpha;
    }
    if (anyFace) {
        std::copy(endNormal, endNormal + 3, normal_);
        std::copy(endTexCoord, endTexCoord + 2, texCoord_);
        // beginMode_ is set as the serial loop's last eBegin would leave it.
        beginMode_ = L.mode;
    }
    return true;
}

bool GraphicsAEA::emitFaces(const FaceSet& faces) {
    emitFacesEngine(faces, false);
    return true;
}

bool GraphicsAEA::emitPrimitiveFaces(const FaceSet& faces) {
    // An instance without a colour takes the first background colour.
    if (currentElementValue >= 0.0f) {
        setColourValue(currentElementValue);
    } else {
        const bool reverse = reverseVideo;
        reverseVideo = false;
        setColour(backgroundColour1, alpha);
        reverseVideo = reverse;
    }
    emitFacesEngine(faces, true);
    return true;
}

// ---- lines and points -------------------------------------------------------------------

void GraphicsAEA::emitLinesEngine(const LineSet& l) {
    if (l.numSegments <= 0 || !l.segments || !l.vertices) return;
    // The previous line width is restored at the end; an explicit width is raised to at least 1.
    const float previous = lineWidth_;
    if (l.width >= 0.0f) eLineWidth(std::max(1.0f, l.width));
    const float white[3] = {1, 1, 1};
    // White is the colour for segments that bring no value of their own.
    setColour(white, 1.0f);
    if (l.segmentColour >= 0.0f) setColourValue(l.segmentColour);
    else if (!l.segmentColours && l.vertexColour >= 0.0f) setColourValue(l.vertexColour);
    auto valueOf = [&](int v) { return l.vertexColours ? l.vertexColours[v] : l.vertexColour; };
    for (int s = 0; s < l.numSegments; ++s) {
        if (abortFlag) break;
        const int a = l.segments[2 * s], b = l.segments[2 * s + 1];
        if (a < 0 || b < 0 || a >= l.numVertices || b >= l.numVertices) continue;
        // Smooth lines with per-vertex values colour each end separately; otherwise one colour
        // covers the whole segment.
        const bool perEnd = l.smooth && l.vertexColours;
        if (!perEnd && l.segmentColour < 0.0f) {
            if (l.segmentColours && l.segmentColours[s] >= 0.0f) {
                setColourValue(l.segmentColours[s]);
            } else if (l.vertexColour < 0.0f && l.vertexColours) {
                // Both ends valid gives their mean, so 0.2 and 0.6 give 0.4. With one valid end,
                // max picks it: -1 and 0.6 give 0.6.
                const float va = valueOf(a), vb = valueOf(b);
                if (va >= 0.0f && vb >= 0.0f) setColourValue(0.5f * (va + vb));
                else if (va >= 0.0f || vb >= 0.0f) setColourValue(std::max(va, vb));
            }
        }
        eBegin(aegl::LINES);
        if (perEnd) setColourValue(valueOf(a));
        eVertex(l.vertices[3 * a], l.vertices[3 * a + 1], l.vertices[3 * a + 2]);
        if (perEnd) setColourValue(valueOf(b));
        eVertex(l.vertices[3 * b], l.vertices[3 * b + 1], l.vertices[3 * b + 2]);
        eEnd();
    }
    eLineWidth(previous);
}

bool GraphicsAEA::emitLines(const LineSet& lines) {
    emitLinesEngine(lines);
    return true;
}

bool GraphicsAEA::emitPrimitiveLines(const LineSet& lines) {
    if (currentElementValue >= 0.0f) setColourValue(currentElementValue);
    emitLinesEngine(lines);
    return true;
}

bool GraphicsAEA::emitPoints(const PointSet& p) {
    // Point sizes below 1 draw nothing, yet the call still reports success.
    if (p.count <= 0 || !p.vertices || p.size < 1.0f) return true;
    ePointSize(p.size);
    const float white[3] = {1, 1, 1};
    setColour(white, 1.0f);
    if (p.colour >= 0.0f) setColourValue(p.colour);
    for (int i = 0; i < p.count; ++i) {
        if (abortFlag) break;
        if (p.colour < 0.0f && p.colourValues) setColourValue(p.colourValues[i]);
        eBegin(aegl::POINTS);
        eVertex(p.vertices[3 * i], p.vertices[3 * i + 1], p.vertices[3 * i + 2]);
        eEnd();
    }
    // The point size is reset to 1, not to its previous value.
    ePointSize(1.0f);
    return true;
}

void GraphicsAEA::drawSegmentValue(const float p[3], const float q[3], float colourValue) {
    setColourValue(colourValue);
    drawLine3D(p, q);
}

void GraphicsAEA::drawLine3D(const float p[3], const float q[3]) {
    eBegin(aegl::LINES);
    eVertex(p[0], p[1], p[2]);
    eVertex(q[0], q[1], q[2]);
    eEnd();
}

// Picking vertices draws nothing in this renderer.
void GraphicsAEA::drawPickVertex(int, const float[3], float) {}

// ---- texts --------------------------------------------------------------------------------

void GraphicsAEA::drawTexts(const TextsRecord& texts, bool screen, const float* origin) {
    // One sink serves every text of the call, so its buffers are reused.
    GlyphFill sink;
    const int n = std::min<int>(texts.numTexts, int(texts.strings.size()));
    // Font 0 stays 0; any other font becomes 1, or 0 when only one font exists.
    const int font = texts.font == 0 ? 0 : std::min(1, fontCount - 1);
    for (int i = 0; i < n; ++i) {
        // Without an origin, each text needs its own three position floats, and the list stops at
        // the first text without them.
        if (!origin && size_t(3 * i + 2) >= texts.positions.size()) break;
        const float height = i < int(texts.heights.size()) ? texts.heights[size_t(i)] : 0.05f;
        // Wrapping width applies to screen texts only.
        const float wrap = screen && i < int(texts.widths.size()) ? texts.widths[size_t(i)] : 0.0f;
        const float angle = i < int(texts.angles.size()) ? texts.angles[size_t(i)] : 0.0f;
        const int alignment = i < int(texts.alignments.size()) ? texts.alignments[size_t(i)] : 0;
        const float* at = origin ? origin : &texts.positions[size_t(3 * i)];
        if (!screen && origin) {
            // A 3D text stays upright and unscaled at its anchor's screen position.
            float win[3], where[3];
            // The anchor is projected with the current matrices, then unprojected under an
            // identity model-view. This gives the eye-space point at which the text is drawn from
            // the zero origin, free of model rotation and scale.
            if (size_t(3 * i + 2) >= texts.positions.size() || !projectFloat(&texts.positions[size_t(3 * i)], win))
                continue;
            ePushMatrix();
            eLoadIdentity();
            if (unprojectFloat(win, where)) {
                eTranslate(where[0], where[1], where[2]);
                StrokeFont::drawText(*this, texts.strings[size_t(i)].c_str(), at, alignment, height, 0.0f, angle,
                                     font, texts.colour, false, &sink);
            }
            ePopMatrix();
            continue;
        }
        StrokeFont::drawText(*this, texts.strings[size_t(i)].c_str(), at, alignment, height, wrap, angle, font,
                             texts.colour, screen, &sink);
    }
}

bool GraphicsAEA::emitText3D(int, const TextsRecord& texts) {
    const bool lit = lighting_;
    // Text is drawn unlit; lighting is switched back on only when it was on before.
    eDisable(aegl::LIGHTING);
    const float origin[3] = {0, 0, 0};
    drawTexts(texts, false, origin);
    if (lit) eEnable(aegl::LIGHTING);
    return true;
}

bool GraphicsAEA::emitText2D(int, const TextsRecord& texts) {
    drawTexts(texts, true, nullptr);
    return true;
}

// ---- 2D items -------------------------------------------------------------------------------

void GraphicsAEA::beginOverlayCall(int objectId, int overlayKind) {
    Graphics::beginOverlayCall(objectId, overlayKind);
    // The pushed matrix and the disabled depth test are undone in endOverlayCall.
    ePushMatrix();
    eDisable(aegl::DEPTH_TEST);
    // Lines and texts live in the viewport's -1..1 square; labels and
    // images set their own placement.
    if (overlayKind == OVERLAY_LINES || overlayKind == OVERLAY_TEXTS) {
        eMatrixMode(aegl::PROJECTION);
        eLoadIdentity();
        eOrtho(-1, 1, -1, 1, -1000, 1000);
        eMatrixMode(aegl::MODELVIEW);
    }
}

void GraphicsAEA::endOverlayCall() {
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
    // Deferred primitives are drawn before depth testing returns, so the overlay is ordered among
    // itself.
    flushDeferred();
    eEnable(aegl::DEPTH_TEST);
    Graphics::endOverlayCall();
}

bool GraphicsAEA::emitOverlayLines(const OverlayLineSet& l) {
    if (!l.points || !l.segments || l.count <= 0) return false;
    const float previous = lineWidth_;
    eLineWidth(1.0f);
    for (int i = 0; i < l.count; ++i) {
        // The colour is set even for a segment that is then skipped, so it carries over to the
        // next one.
        if (l.colourValues) setColourValue(l.colourValues[i]);
        const int a = l.segments[2 * i], b = l.segments[2 * i + 1];
        // points holds two points per segment, so valid indices are below 2 * count.
        if (a < 0 || b < 0 || a >= 2 * l.count || b >= 2 * l.count) continue;
        drawLine3D(l.points + 3 * a, l.points + 3 * b);
    }
    eLineWidth(previous);
    return true;
}

void GraphicsAEA::overlayOrtho(double hx, double hy) {
    eMatrixMode(aegl::PROJECTION);
    eLoadIdentity();
    eOrtho(-hx, hx, -hy, hy, -1000, 1000);
    eMatrixMode(aegl::MODELVIEW);
    eLoadIdentity();
}

void GraphicsAEA::overlayProjection(double& hx, double& hy) const {
    const double w = std::max(1, viewport_[2]), h = std::max(1, viewport_[3]);
    hx = 0.999;
    hy = 0.999;
    // The longer side of the viewport gets the larger half-extent, kept just inside the edge:
    // 800×600 gives hx = 1.3323 and hy = 0.999.
    if (w > h) hx = w / h - 0.001;
    else hy = h / w - 0.001;
}

bool GraphicsAEA::emitLabel(const LabelRecord& label) {
    float ext[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < label.numPoints && size_t(2 * i + 1) < label.points.size(); ++i) {
        const float x = label.points[size_t(2 * i)], y = label.points[size_t(2 * i + 1)];
        if (!any) ext[0] = ext[2] = x, ext[1] = ext[3] = y, any = true;
        ext[0] = std::min(ext[0], x), ext[1] = std::min(ext[1], y);
        ext[2] = std::max(ext[2], x), ext[3] = std::max(ext[3], y);
    }
    double hx, hy;
    overlayProjection(hx, hy);
    double scaleFactor = label.size;
    if (scaleFactor == 0.0) scaleFactor = 1.0;
    // Position 0..1 maps to -hx..hx, so 0.75 becomes 0.5 hx.
    double ax = (2.0 * label.position[0] - 1.0) * hx, ay = (2.0 * label.position[1] - 1.0) * hy;
    const double ew = ext[2] - ext[0], eh = ext[3] - ext[1];
    // The label's larger extent is scaled to 1, then by twice the size times the shorter
    // half-extent. An extent of 4 by 2 with size 0.5 in a square viewport gives k = 2 × 0.5 × 0.25
    // × 0.999 ≈ 0.25.
    const double fit = std::max(ew, eh) > 0 ? 1.0 / std::max(ew, eh) : 1.0;
    double k = 2.0 * scaleFactor * fit * std::min(hx, hy);
    float bounds[4];
    // keepLabelInside may shift ax and ay and shrink k, so that the label's bounds stay inside the
    // view.
    if (StrokeFont::labelBounds(*this, label, bounds)) StrokeFont::keepLabelInside(bounds, 0, 0, hx, hy, ax, ay, k);
    ePushMatrix();
    // Adding back 0.001 gives the viewport's true aspect for the projection.
    overlayOrtho(hx + 0.001, hy + 0.001);
    eTranslate(ax, ay, 0);
    eScale(k, k, 1);

    auto point = [&](int i) {
        // Out-of-range point indices are dropped, so the primitive simply has fewer vertices.
        if (i < 0 || i >= label.numPoints || size_t(2 * i + 1) >= label.points.size()) return;
        eVertex(label.points[size_t(2 * i)], label.points[size_t(2 * i + 1)], 0.0f);
    };
    FaceWalker w{label.faceEntries.data(), int(label.faceEntries.size())};
    for (int f = 0; f < label.numFaces && w.valid(); ++f, w.next()) {
        if (!label.faceValues.empty() && size_t(f) < label.faceValues.size()) setColourValue(label.faceValues[size_t(f)]);
        else if (label.faceColour >= 0.0f) setColourValue(label.faceColour);
        eBegin(aegl::POLYGON);
        for (int i = 0; i < w.size(); ++i) point(w.vertices()[i]);
        eEnd();
    }
    for (int s = 0; s < label.numSegs && size_t(2 * s + 1) < label.segs.size(); ++s) {
        if (size_t(s) < label.segValues.size()) setColourValue(label.segValues[size_t(s)]);
        eBegin(aegl::LINES);
        point(label.segs[size_t(2 * s)]);
        point(label.segs[size_t(2 * s + 1)]);
        eEnd();
    }
    // The frame is drawn only when at least one point set the extent.
    if (label.frameBox && any) {
        const float white[3] = {1, 1, 1};
        setColour(white, 1.0f);
        eBegin(aegl::LINE_LOOP);
        eVertex(ext[0], ext[1]);
        eVertex(ext[2], ext[1]);
        eVertex(ext[2], ext[3]);
        eVertex(ext[0], ext[3]);
        eEnd();
    }
    GlyphFill sink;
    StrokeFont::drawLabelTexts(*this, label, &sink);
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
    return true;
}

bool GraphicsAEA::emitImage(const ImageRecord& image) {
    if (!image.present() || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4u) return false;
    const std::vector<unsigned char> px = imagePixels(image);
    double hx, hy;
    overlayProjection(hx, hy);
    const double w = std::max(1, viewport_[2]), h = std::max(1, viewport_[3]);
    double scaleFactor = image.scale;
    if (scaleFactor == 0.0) scaleFactor = 1.0;
    const double ax = (2.0 * image.position[0] - 1.0) * hx, ay = (2.0 * image.position[1] - 1.0) * hy;
    // Bits 2–3 hold the horizontal alignment and bits 0–1 the vertical; 2 moves the image one full
    // size back and 3 centres it.
    const int horizontal = (image.alignment >> 2) & 3, vertical = image.alignment & 3;
    // The image is shrunk to fit the viewport but never enlarged by the fit.
    const double fit = std::min({1.0, w / image.width, h / image.height});
    double zoom = scaleFactor * fit;
    // The zoom is rounded down to a power of two, so 0.7 becomes 0.5 and 3 becomes 2. The 1e-9
    // keeps an exact power such as 0.25 from falling to the next one through rounding in log2.
    if (zoom > 0) zoom = std::pow(2.0, std::floor(std::log2(zoom) + 1e-9));
    const double pw = image.width * zoom, ph = image.height * zoom;
    double dx = 0, dy = 0;
    if (horizontal == 2) dx = -pw;
    else if (horizontal == 3) dx = -pw / 2;
    if (vertical == 2) dy = -ph;
    else if (vertical == 3) dy = -ph / 2;
    ePushMatrix();
    overlayOrtho(hx + 0.001, hy + 0.001);
    eTranslate(ax, ay, 0);
    // The alignment offset is in pixels and applies through the raster origin of drawPixels.
    rasterMove_[0] = float(dx);
    rasterMove_[1] = float(dy);
    ePixelZoom(float(zoom), float(zoom));
    const bool blend = blend_;
    // Blending is forced on so that image alpha shows, then switched off again unless it was on
    // before.
    eEnable(aegl::BLEND);
    drawPixels(image.width, image.height, aegl::RGBA, aegl::UNSIGNED_BYTE, px.data());
    if (!blend) eDisable(aegl::BLEND);
    ePixelZoom(1.0f, 1.0f);
    rasterMove_[0] = rasterMove_[1] = 0.0f;
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
    return true;
}

// ---- frame furniture -------------------------------------------------------------------------

void GraphicsAEA::renderBorder(bool) {
    if (selectionMode || colourPickMode) return;
    float white[3] = {1, 1, 1};
    setColour(white, 1.0f);
    ePushMatrix();
    overlayOrtho(1.0, 1.0);
    const bool lit = lighting_;
    eDisable(aegl::LIGHTING);
    eDisable(aegl::DEPTH_TEST);
    eBegin(aegl::LINE_LOOP);
    // Drawn at 0.999 so the loop stays inside the -1..1 square.
    eVertex(-0.999f, -0.999f);
    eVertex(-0.999f, 0.999f);
    eVertex(0.999f, 0.999f);
    eVertex(0.999f, -0.999f);
    eEnd();
    flushDeferred();
    eEnable(aegl::DEPTH_TEST);
    if (lit) eEnable(aegl::LIGHTING);
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
}

void GraphicsAEA::paintBackground() {
    if (selectionMode || colourPickMode || backgroundKind == 0) return;
    const float* c1 = backgroundColour1;
    const float* c2 = backgroundColour2;
    // kind 1 puts c2 along the bottom edge, kind 2 along the left edge, and kinds above 2 in the
    // bottom-left and top-right corners; the other corners take c1.
    const float* bottomLeft = c2;
    const float* topLeft = backgroundKind == 2 ? c2 : c1;
    const float* topRight = backgroundKind > 2 ? c2 : c1;
    const float* bottomRight = backgroundKind == 1 ? c2 : c1;
    ePushMatrix();
    overlayOrtho(1.0, 1.0);
    const bool lit = lighting_, cull = cullFace_;
    eDisable(aegl::LIGHTING);
    // With culling off, the winding of the two triangles does not matter.
    eDisable(aegl::CULL_FACE);
    eDisable(aegl::DEPTH_TEST);
    auto corner = [&](const float* c, float x, float y) {
        setColour(c, 1.0f);
        eVertex(x, y);
    };
    // The two triangles share the diagonal from bottom-left to top-right, and each corner's colour
    // is set before its vertex.
    eBegin(aegl::POLYGON);
    corner(bottomLeft, -1, -1);
    corner(topLeft, -1, 1);
    corner(topRight, 1, 1);
    eEnd();
    eBegin(aegl::POLYGON);
    corner(topRight, 1, 1);
    corner(bottomRight, 1, -1);
    corner(bottomLeft, -1, -1);
    eEnd();
    flushDeferred();
    eEnable(aegl::DEPTH_TEST);
    if (lit) eEnable(aegl::LIGHTING);
    if (cull) eEnable(aegl::CULL_FACE);
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
}

void GraphicsAEA::drawAxis(int axisType) {
    if (selectionMode || colourPickMode || axisType < 0 || axisType > 2) return;
    setLighting(true, false);
    setCulling(CULL_NO);
    // Viewports under 60 pixels in either direction use the small letter size.
    const bool small = viewport_[2] < 60 || viewport_[3] < 60;
    MeshRecord arrow, sphere;
    GlyphShapes::Arrow(12, 0.1f, 0.25f, 0.25f, arrow);
    GlyphShapes::Sphere(12, sphere);
    const std::vector<float> arrowNormals = meshVertexNormals(arrow), sphereNormals = meshVertexNormals(sphere);
    auto drawMesh = [&](const MeshRecord& m, const std::vector<float>& normals) {
        FaceWalker w{m.faceEntries.data(), int(m.faceEntries.size())};
        for (int f = 0; f < m.numFaces && w.valid(); ++f, w.next()) {
            eBegin(aegl::POLYGON);
            for (int i = 0; i < w.size(); ++i) {
                const int v = w.vertices()[i];
                if (v < 0 || v >= m.numVertices) continue;
                eNormal(normals[size_t(3 * v)], normals[size_t(3 * v + 1)], normals[size_t(3 * v + 2)]);
                eVertex(m.vertexCoords[size_t(3 * v)], m.vertexCoords[size_t(3 * v + 1)], m.vertexCoords[size_t(3 * v + 2)]);
            }
            eEnd();
        }
    };
    const AxisLetters::Size& letterSize = AxisLetters::kSizes[small ? 1 : 0];
    ePushMatrix();
    eMatrixMode(aegl::PROJECTION);
    eLoadIdentity();
    eOrtho(-1, 1, -1, 1, -1000, 1000);
    // Shifting the projection by 998 in z moves the triad toward the near end of the -1000..1000
    // depth range.
    eTranslate(0, 0, 998);
    eMatrixMode(aegl::MODELVIEW);
    eScale(0.7, 0.7, 0.7);
    for (int axis = 0; axis < 3; ++axis) {
        const AxisLetters::Arrow& ax = AxisLetters::kArrows[axis];
        setColour(ax.colour, 1.0f);
        // The letter: its bitmap in the plain axis colour, lower left corner
        // two pixels right of and above the letter point.
        float rgb[3] = {ax.colour[0], ax.colour[1], ax.colour[2]};
        convertColour(rgb);
        const int letter = AxisLetters::kAxisLetters[axisType][axis];
        const std::vector<unsigned char> bits = AxisLetters::Bitmap(letter, small ? 1 : 0);
        const int lw = letterSize.width, lh = letterSize.height, rowBytes = (lw + 7) / 8;
        std::vector<unsigned char> rgba(size_t(lw * lh * 4), 0);
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                // Bitmap rows are packed most significant bit first: with a width of 10, rowBytes
                // is 2 and x = 9 tests mask 0x40 of byte 1.
                if (!(bits[size_t(y * rowBytes + x / 8)] & (0x80 >> (x % 8)))) continue;
                unsigned char* p = &rgba[size_t(4 * (y * lw + x))];
                for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::lround(rgb[c] * 255.0f));
                p[3] = 255;
            }
        ePushMatrix();
        eTranslate(ax.letterAt[0], ax.letterAt[1], ax.letterAt[2]);
        // The letter's lower-left corner sits two pixels right of and above the projected letter
        // point.
        rasterMove_[0] = rasterMove_[1] = 2.0f;
        drawPixels(lw, lh, aegl::RGBA, aegl::UNSIGNED_BYTE, rgba.data());
        rasterMove_[0] = rasterMove_[1] = 0.0f;
        ePopMatrix();
        ePushMatrix();
        if (ax.angle != 0) eRotate(ax.angle, ax.rx, ax.ry, ax.rz);
        drawMesh(arrow, arrowNormals);
        ePopMatrix();
    }
    const float cyan[3] = {0, 1, 1};
    setColour(cyan, 1.0f);
    ePushMatrix();
    // The cyan sphere is drawn at 0.5 on each axis, scaled to 0.2.
    eTranslate(0.5, 0.5, 0.5);
    eScale(0.2, 0.2, 0.2);
    drawMesh(sphere, sphereNormals);
    ePopMatrix();
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
    // The triad is the only thing drawn lit; lighting is switched off again on return.
    setLighting(false, false);
}

void GraphicsAEA::drawRuler(float viewScale) {
    if (selectionMode || colourPickMode || windowWidth <= 0 || windowHeight <= 0) return;
    RulerLayout ruler;
    if (!ruler.compute(windowWidth, windowHeight, viewportWidth, viewportHeight, viewScale, lineWidthMultiplier)) return;
    const int n = ruler.subdivisions;
    const float e = float(ruler.halfExtent), step = float(ruler.step), y0 = float(ruler.y0), y1 = float(ruler.y1);

    setLighting(false, false);
    setCulling(CULL_NO);
    eDisable(aegl::DEPTH_TEST);
    eDisable(aegl::TEXTURE_2D);
    ePushMatrix();
    overlayOrtho(1.0, 1.0);
    float white[3] = {1, 1, 1};
    convertColour(white, true);
    eColour(white[0], white[1], white[2], 1.0f);
    // Clearing the cached value makes the next setColourValue recompute the colour instead of
    // skipping it as unchanged.
    currentColourValue = -1.0f;
    // Every other cell is filled: with n = 5, cells 0, 2 and 4.
    for (int i = 0; i < n; i += 2) {
        const float xa = -e + i * step, xb = xa + step;
        eBegin(aegl::POLYGON);
        eVertex(xa, y0);
        eVertex(xb, y0);
        eVertex(xb, y1);
        eVertex(xa, y1);
        eEnd();
    }
    const float previous = lineWidth_;
    eLineWidth(1.0f);
    eBegin(aegl::LINE_LOOP);
    eVertex(-e, y0);
    eVertex(e, y0);
    eVertex(e, y1);
    eVertex(-e, y1);
    eEnd();
    // Ticks are drawn only at the inner cell boundaries; the outline above already covers both
    // ends.
    for (int i = 1; i < n; ++i) {
        eBegin(aegl::LINES);
        eVertex(-e + i * step, y0);
        eVertex(-e + i * step, y1);
        eEnd();
    }
    GlyphFill sink;
    ruler.drawLabels(*this, &sink, -white[0] - 1.0f);
    eLineWidth(previous);
    ePopMatrix();
    eMatrixMode(aegl::MODELVIEW);
    // The ruler is flushed while depth testing is still off, and depth testing is switched back on
    // afterwards.
    flushDeferred();
    eEnable(aegl::DEPTH_TEST);
}
