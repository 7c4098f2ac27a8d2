// The OpenGL renderer: object lists (faces, lines, points, 3D texts and the
// generated primitive), their calls with per-call state, textures, the 2D
// items with their placement, and the ruler.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/GraphicsOGL.h"
#include "render/ViewLayout.h"
#include "scene/GraphicData.h"

namespace {

// Face n and its first vertex entry, walking the entry list.
struct FaceWalker {
    // Entries is a flat list: each face is its corner count followed by that many vertex indices,
    // and at is the offset of the current face's count. Example: {3,0,1,2, 4,2,3,4,5} gives face 0
    // at offset 0 with 3 corners, then face 1 at offset 4 with 4 corners, then at = 9, where
    // valid() turns false.
    const int* entries;
    int numEntries;
    int at = 0;
    // Requires a non-negative count and its last index position (at + count) inside the list, so a
    // truncated last face ends the walk instead of reading past numEntries; vertex indices
    // themselves are range-checked by the callers.
    bool valid() const { return at < numEntries && entries[at] >= 0 && at + entries[at] < numEntries; }
    int size() const { return entries[at]; }
    const int* vertices() const { return entries + at + 1; }
    // Steps over the count entry and its count vertex indices.
    void next() { at += entries[at] + 1; }
};

// A null texture is no backdrop; backdrop faces get their own projection in callListOf and are
// never picked.
bool isBackdrop(const TextureRecord* t) {
    return t && (t->kind == TEXTURE_BACKDROP_ROTATING || t->kind == TEXTURE_BACKDROP_FIXED);
}

// While a frame clipped to a small region draws a large filled mesh
// directly: per vertex the sides beyond the scissor box (or behind the eye,
// 0x10) and the window position.  A face wholly beyond one side of the box,
// or whose window extent holds no pixel centre (a filled face makes
// fragments only there), leaves no pixel and is left out.  The extent is
// widened a little for the rasteriser's own rounding.
struct RegionCull {
    // Both point into pickScratch_'s vectors; a null codes pointer (the default g_region) means no
    // region culling at all.
    const std::vector<unsigned char>* codes = nullptr;
    const std::vector<float>* window = nullptr;
    // v holds n vertex indices into codes and window; true only when the face surely produces no
    // fragment in the scissor box.
    bool leavesNoPixel(const int* v, int n) const {
        constexpr unsigned char kBehind = 0x10;
        constexpr float kSlack = 1.0f / 32.0f;
        // Starting from all bits set, ANDing every corner's code leaves a side bit only when all
        // corners lie beyond that same side.
        unsigned char all = 0xff;
        bool behind = false;
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int i = 0; i < n; ++i) {
            const size_t k = size_t(v[i]);
            const unsigned char c = (*codes)[k];
            all &= c;
            // A vertex behind the eye has no window position, so it adds nothing to the extent; it
            // still marks the face as one that is kept (see below).
            if (c & kBehind) {
                behind = true;
                continue;
            }
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], (*window)[2 * k + size_t(a)]);
                hi[a] = std::max(hi[a], (*window)[2 * k + size_t(a)]);
            }
        }
        // Example: codes 1, 3, 1 leave all = 1, every corner left of the box, so the face is
        // dropped; codes 1, 2, 0 leave 0 and the face goes on to the extent test.
        if ((all & 0x0f) != 0) return true;
        // A face reaching behind the eye projects without a bounded window extent, so the
        // pixel-centre test cannot judge it and it is drawn.
        if (behind) return false;
        // Pixel centres lie at i + 0.5: floor(hi - 0.5) is the last centre at or below hi and
        // ceil(lo - 0.5) the first at or above lo. Example lo 10.6, hi 10.9: ceil(10.069) = 11 >
        // floor(10.431) = 10, no centre, dropped; lo 10.4 gives ceil(9.869) = 10, so the centre
        // 10.5 is covered and the face is kept.
        for (int a = 0; a < 2; ++a)
            if (std::floor(hi[a] + kSlack - 0.5f) < std::ceil(lo[a] - kSlack - 0.5f)) return true;
        return false;
    }
};
// Set by emitFaces only for the duration of one emitFacesGL call in the region-repair draw and
// reset right after, so every other face draw runs with no culling.
RegionCull g_region;

}  // namespace

// ---- faces ------------------------------------------------------------------------

void GraphicsOGL::setupTexture() {
    // texture is the base class's current record; with fewer than width x height x 4 RGBA bytes
    // the function returns before touching any GL state.
    const TextureRecord* t = texture;
    if (!t || t->width <= 0 || t->height <= 0 ||
        t->pixels.size() < size_t(t->width) * size_t(t->height) * 4u)
        return;
    // Sphere-map generation uses the eye-space normal; normalising keeps it unit length under a
    // scaling model-view.
    glEnable(GL_NORMALIZE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Mode 1 puts the texture over the face colour (decal); any other mode multiplies it with the
    // lit face colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, t->mode == 1 ? GL_DECAL : GL_MODULATE);
    // Sphere-map coordinates come from the view direction reflected at each vertex, so the image
    // follows the view rather than the object.
    if (t->kind == TEXTURE_SPHERE_MAP) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    } else if (!t->isBackdrop()) {
        double s[3], tt[3];
        planarTextureAxes(t->direction, s, tt);
        const GLdouble sPlane[4] = {s[0], s[1], s[2], 0}, tPlane[4] = {tt[0], tt[1], tt[2], 0};
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGendv(GL_S, GL_OBJECT_PLANE, sPlane);
        glTexGendv(GL_T, GL_OBJECT_PLANE, tPlane);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        // One image (corrected for its aspect ratio) per size, turned by the
        // angle, with the origin at the image centre.
        const float size = t->size != 0.0f ? t->size : 1.0f;
        const float aspect = float(t->width) / float(t->height);
        // Applied to (s, t) last to first: subtract the origin, turn by the angle, scale by 1/size
        // along s and aspect/size along t, shift by 0.5. Example: a 200 x 100 image (aspect 2)
        // with size 2 repeats every 2 units along s and every 1 unit along t, keeping its 2:1
        // shape.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glTranslatef(0.5f, 0.5f, 0.0f);
        glScalef(1.0f / size, aspect / size, 1.0f);
        glRotatef(t->angle, 0, 0, 1);
        glTranslatef(-t->origin[0], -t->origin[1], 0.0f);
        // Later drawing expects the model-view matrix to be the current one.
        glMatrixMode(GL_MODELVIEW);
    } else {
        // Backdrops get explicit grid coordinates from glTexCoord in emitFacesGL, so generation
        // must be off.
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    // Without repeat, coordinates are clamped; the transparent white border colour is what linear
    // filtering mixes in at the image edges.
    const GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    const GLfloat border[4] = {1, 1, 1, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Called while a list is being compiled, this upload is recorded into the list and happens
    // again on each call of it; internal format 4 is the four-component form.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
}

void GraphicsOGL::scissorOutcodes(const float* vertices, int count, PickScratch& out) const {
    // Empty codes tell every caller to cull nothing; forgetting forVertices makes the next call
    // with scissoring on compute afresh.
    if (count <= 0 || !glIsEnabled(GL_SCISSOR_TEST)) {
        out.outcodes.clear();
        out.window.clear();
        out.forVertices = nullptr;
        return;
    }
    GLint box[4], vp[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetIntegerv(GL_VIEWPORT, vp);
    GLdouble mv[16], pr[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    // m[4c + r] = sum over k of pr[4k + r] * mv[4c + k], so m takes object coordinates straight to
    // clip coordinates.
    double m[16];  // projection x modelview, column-major
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += pr[4 * k + r] * mv[4 * c + k];
            m[4 * c + r] = sum;
        }
    // The edge draw right after the face draw of the same vertices reuses
    // the codes; a new frame forgets them (the vertices may have changed).
    if (out.forVertices == vertices && out.forCount == count && std::equal(m, m + 16, out.matrix) &&
        std::equal(box, box + 4, out.box) && std::equal(vp, vp + 4, out.viewport))
        return;
    out.forVertices = vertices;
    out.forCount = count;
    std::copy(m, m + 16, out.matrix);
    std::copy(box, box + 4, out.box);
    std::copy(vp, vp + 4, out.viewport);
    // Window coordinates of the box, two pixels wider for line ends and
    // rounding.  A vertex not in front of the eye is marked kBehind only:
    // its faces are always drawn.
    const double x0 = box[0] - 2.0, x1 = box[0] + box[2] + 2.0, y0 = box[1] - 2.0, y1 = box[1] + box[3] + 2.0;
    out.outcodes.resize(size_t(count));
    out.window.resize(2u * size_t(count));
    for (int i = 0; i < count; ++i) {
        const double x = vertices[3 * i], y = vertices[3 * i + 1], z = vertices[3 * i + 2];
        // cw is the clip-space w; x and y go through the perspective divide and the viewport
        // transform. Example: viewport {0, 0, 800, 600} and NDC x = 0 give wx = 400.
        const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        // The negated test also catches a NaN w, marking that vertex behind.
        if (!(cw > 1e-12)) {
            out.outcodes[size_t(i)] = PickScratch::kBehind;
            continue;
        }
        const double wx = vp[0] + vp[2] * 0.5 * ((m[0] * x + m[4] * y + m[8] * z + m[12]) / cw + 1.0);
        const double wy = vp[1] + vp[3] * 0.5 * ((m[1] * x + m[5] * y + m[9] * z + m[13]) / cw + 1.0);
        out.window[2u * size_t(i)] = float(wx);
        out.window[2u * size_t(i) + 1u] = float(wy);
        // Bits 1 left, 2 right, 4 below, 8 above; kBehind (0x10) lies outside the low nibble, so
        // the (all & 0x0f) tests ignore it. Example: with box x starting at 0, x0 = -2 and wx = -5
        // sets bit 1.
        out.outcodes[size_t(i)] = static_cast<unsigned char>((wx < x0 ? 1 : 0) | (wx > x1 ? 2 : 0) |
                                                             (wy < y0 ? 4 : 0) | (wy > y1 ? 8 : 0));
    }
}

void GraphicsOGL::emitPickFacesGL(const FaceSet& f, bool primitive) {
    // Method 1 gives each face its own identifier colour, method 4 gives the whole object
    // pickColour, and any other method draws it black (constant stays zero).
    const bool perFace = pickable && pickMethod == 1;
    float constant[3] = {0.0f, 0.0f, 0.0f};
    if (pickable && pickMethod == 4) std::copy(pickColour, pickColour + 3, constant);

    // Face k has identifier base + k whether or not it can be drawn, which
    // is how the identifiers are turned back into face numbers.
    int base = 0, identified = 0;
    // Identifiers run from pickCounter; facePickBases_ keeps (object, base) so an identifier maps
    // back to face = id - base. Example: pickCounter 100 and 50 faces give ids 100..149 and leave
    // pickCounter at 150; if only 30 ids remain below kPickIdLimit, faces 30..49 get id 0.
    if (perFace) {
        base = pickCounter;
        facePickBases_[primitive ? 1 : 0].emplace_back(currentObject, base);
        identified = int(std::min<long long>(f.numFaces, std::max(0, kPickIdLimit - base)));
        pickCounter = base + identified;
        // Faces past the limit stay black; the message is given once.
        if (identified < f.numFaces) allocatePickId();
    }

    // Faces wholly off one side of the scissor box leave no pixel: on a
    // large mesh most of a region pick's faces are dropped here, before
    // the rasteriser has to set each of them up (twice, with the edges).
    scissorOutcodes(f.vertices, f.numVertices, pickScratch_);
    const std::vector<unsigned char>& outcodes = pickScratch_.outcodes;
    const std::vector<float>& window = pickScratch_.window;
    // With no codes (scissoring off) nothing is dropped; otherwise a face is dropped when all its
    // corners share one side bit.
    auto offRegion = [&](const FaceWalker& fw) {
        if (outcodes.empty()) return false;
        unsigned char all = 0xff;
        for (int i = 0; i < fw.size(); ++i) all &= outcodes[size_t(fw.vertices()[i])];
        return (all & 0x0f) != 0;
    };
    // A filled face makes fragments only at the pixel centres it covers: a
    // face (most faces of a mesh finer than the pixels) whose window extent
    // holds no centre is left out.  The extent is widened a little for the
    // rasteriser's own rounding.
    GLint polygonModes[2] = {GL_FILL, GL_FILL};
    // The list-call state may have set line or point polygon mode; only filled faces, and never
    // the edge pass, may be dropped for missing every pixel centre, since lines and points reach
    // pixels a fill would not.
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    const bool filled = !pickEdgePass_ && polygonModes[0] == GL_FILL && polygonModes[1] == GL_FILL;
    auto missesCentres = [&](const FaceWalker& fw) {
        if (!filled || outcodes.empty()) return false;
        constexpr float kSlack = 1.0f / 32.0f;
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int i = 0; i < fw.size(); ++i) {
            const size_t v = size_t(fw.vertices()[i]);
            // A corner behind the eye keeps the face, as in RegionCull.
            if (outcodes[v] & PickScratch::kBehind) return false;
            for (int c = 0; c < 2; ++c) {
                lo[c] = std::min(lo[c], window[2 * v + size_t(c)]);
                hi[c] = std::max(hi[c], window[2 * v + size_t(c)]);
            }
        }
        for (int c = 0; c < 2; ++c)
            if (std::floor(hi[c] + kSlack - 0.5f) < std::ceil(lo[c] - kSlack - 0.5f)) return true;
        return false;
    };
    // Edges shared by two triangles are drawn once, from the triangle that
    // runs them from the higher to the lower vertex number, when the mesh
    // says which triangles meet at a vertex.
    bool triangleMesh = pickEdgePass_ && f.vertexFaceStart && f.vertexFaces &&
                        size_t(f.numFaceEntries) == size_t(4) * size_t(f.numFaces);
    for (int g = 0; triangleMesh && g < f.numFaces; ++g) triangleMesh = f.faceEntries[4 * g] == 3;
    auto drawnByTwin = [&](int face, int a, int b) {
        // An edge with a < b is drawn by this face itself. Example: face F runs 7 to 3; its twin G
        // runs 3 to 7 with 3 < 7, so G draws it and F skips it. A twin dropped by offRegion has
        // every corner, a and b among them, beyond one side, so the shared edge is beyond it too.
        if (!triangleMesh || a < b) return false;
        // At vertexFaceStart[a] the table holds the number of faces around vertex a, then their
        // face numbers.
        const int* around = f.vertexFaces + f.vertexFaceStart[a];
        for (int j = 1; j <= around[0]; ++j) {
            const int g = around[j];
            if (g == face || g < 0 || g >= f.numFaces) continue;
            const int* e = f.faceEntries + 4 * g + 1;
            const bool runsBack = (e[0] == b && e[1] == a) || (e[1] == b && e[2] == a) || (e[2] == b && e[0] == a);
            // The twin is drawn only when it is a face that can be drawn.
            if (runsBack && e[0] >= 0 && e[0] < f.numVertices && e[1] >= 0 && e[1] < f.numVertices && e[2] >= 0 &&
                e[2] < f.numVertices)
                return true;
        }
        return false;
    };
    // Faces of fewer than three corners or with an out-of-range index are skipped yet still use up
    // their identifier number (base + face).
    auto usable = [&](const FaceWalker& fw) {
        const int n = fw.size();
        if (n < 3) return false;
        for (int i = 0; i < n; ++i)
            if (fw.vertices()[i] < 0 || fw.vertices()[i] >= f.numVertices) return false;
        return true;
    };

    // Flat shading gives each primitive one colour, so identifier bytes are never interpolated
    // between corners.
    glShadeModel(GL_FLAT);
    // The pushed client state restores the vertex-array enables and pointers for the caller after
    // the batches.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The edge pass draws black with the constant colour, since callListOf sets the resting pick
    // method for it.
    if (perFace && !pickEdgePass_) glEnableClientState(GL_COLOR_ARRAY);
    else glDisableClientState(GL_COLOR_ARRAY);
    applyDeviceColour(constant, 1.0f);

    // Corners are copied out in small batches (triangles, quads, edge
    // segments), with the face's identifier when each face has its own:
    // arrays of the whole mesh would cost more in fresh memory than the
    // copying saves.
    constexpr size_t kBatchCorners = 3u * 16384u;
    constexpr GLenum kModes[3] = {GL_TRIANGLES, GL_QUADS, GL_LINES};
    auto& positions = pickScratch_.positions;
    auto& colours = pickScratch_.colours;
    for (int k = 0; k < 3; ++k) {
        positions[k].clear();
        colours[k].clear();
        positions[k].reserve(3u * kBatchCorners + 12u);
        if (perFace) colours[k].reserve(3u * kBatchCorners + 12u);
    }
    auto flush = [&](int k) {
        if (positions[k].empty()) return;
        glVertexPointer(3, GL_FLOAT, 0, positions[k].data());
        if (!colours[k].empty()) glColorPointer(3, GL_UNSIGNED_BYTE, 0, colours[k].data());
        glDrawArrays(kModes[k], 0, GLsizei(positions[k].size() / 3u));
        positions[k].clear();
        colours[k].clear();
    };
    // A null rgb adds no colour, so colours stays empty and flush sets no colour pointer; with
    // per-face colours each corner adds three bytes beside its three floats.
    auto corner = [&](int k, int vertex, const unsigned char* rgb) {
        const float* p = f.vertices + 3 * vertex;
        positions[k].insert(positions[k].end(), p, p + 3);
        if (rgb) colours[k].insert(colours[k].end(), rgb, rgb + 3);
    };
    // Faces of more than four corners cannot share a batch, so they are kept and drawn one by one
    // after the arrays.
    std::vector<std::pair<int, int>> polygons;  // (entry offset, face) of faces with more than four corners
    FaceWalker w{f.faceEntries, f.numFaceEntries};
    for (int face = 0; face < f.numFaces && w.valid(); ++face, w.next()) {
        if (!usable(w) || offRegion(w)) continue;
        const int n = w.size();
        const int* v = w.vertices();
        // In the edge pass every consecutive corner pair (last back to first) becomes one GL_LINES
        // segment.
        if (pickEdgePass_) {
            // Each face's outline as separate segments, as an outlined
            // polygon draws it.
            for (int i = 0; i < n; ++i) {
                const int a = v[i], b = v[(i + 1) % n];
                if (drawnByTwin(face, a, b)) continue;
                corner(2, a, nullptr);
                corner(2, b, nullptr);
            }
            if (positions[2].size() >= 3u * kBatchCorners) flush(2);
            continue;
        }
        // Only after offRegion, and only in the filled face pass, is the pixel-centre test
        // applied.
        if (missesCentres(w)) continue;
        if (n > 4) {
            polygons.emplace_back(w.at, face);
            continue;
        }
        const int k = n == 3 ? 0 : 1;
        unsigned char rgb[3];
        if (perFace) {
            // The identifier is written as three bytes, high to low, e.g. 70000 = 0x011170 gives
            // (1, 17, 112); faces past the limit get 0, black.
            const unsigned id = face < identified ? unsigned(base + face) : 0u;
            rgb[0] = static_cast<unsigned char>(id >> 16), rgb[1] = static_cast<unsigned char>(id >> 8);
            rgb[2] = static_cast<unsigned char>(id);
        }
        for (int i = 0; i < n; ++i) corner(k, v[i], perFace ? rgb : nullptr);
        if (positions[k].size() >= 3u * kBatchCorners) flush(k);
    }
    // Whatever remains in each batch is drawn before the client state is restored.
    for (int k = 0; k < 3; ++k) flush(k);
    glPopClientAttrib();
    // The immediate colour and arrays were changed behind the renderer's cached state.
    invalidateCaches();
    // Faces of more than four corners one by one (rare in meshes).
    for (const auto& [at, face] : polygons) {
        FaceWalker p{f.faceEntries, f.numFaceEntries, at};
        float rgb[3] = {constant[0], constant[1], constant[2]};
        // pickIdColour gives the same identifier colour as the byte encoding above, here as floats
        // for applyDeviceColour.
        if (perFace) pickIdColour(face < identified ? base + face : 0, rgb);
        applyDeviceColour(rgb, 1.0f);
        glBegin(GL_POLYGON);
        for (int i = 0; i < p.size(); ++i) glVertex3fv(f.vertices + 3 * p.vertices()[i]);
        glEnd();
    }
    // Smooth shading is the default every other draw expects.
    glShadeModel(GL_SMOOTH);
}

void GraphicsOGL::emitFacesGL(const FaceSet& f, bool primitive) {
    // Empty or missing face data draws nothing, also nothing into an open list.
    if (f.numFaces <= 0 || !f.faceEntries || !f.vertices) return;
    if (colourPickMode) {
        emitPickFacesGL(f, primitive);
        return;
    }
    // Selection with pick method 0 names each face by its number, nested under the object name
    // pushed in callListOf, so hits tell the face.
    const bool named = selectionMode && pickable && pickMethod == 0;
    const bool textured = textureInUse && texture;
    const bool backdrop = textured && isBackdrop(texture);
    const float faceAlpha = 1.0f - f.transparency;
    if (faceAlpha < 1.0f) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    }
    // Pushes filled faces back by a depth-slope-scaled offset so lines and outlines at the same
    // depth stay in front.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.5f * float(polygonOffset), 0.0f);
    if (textured) setupTexture();
    // Faces without colour values hide what lies behind them; a
    // primitive's template takes its instance's colour instead.
    if (!primitive) {
        // Set before any value colour: when faceColour below finds no value, the face keeps this
        // colour.
        float bg[3] = {backgroundColour1[0], backgroundColour1[1], backgroundColour1[2]};
        applyDeviceColour(bg, faceAlpha);
    }
    // The current alpha becomes the face alpha for the whole draw and is put back afterwards.
    const float savedAlpha = alpha;
    alpha = faceAlpha;

    const bool hasFaceValues = f.faceColours != nullptr;
    // Smooth shading needs face normals and the vertex-to-face table for corner normals; without
    // them faces are flat with one normal each.
    const bool smooth = f.smooth && f.faceNormals && f.vertexFaceStart && f.vertexFaces;
    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);

    // Priority: the single face value, the face's own value, the single vertex value, then the
    // mean of the non-negative vertex values; a negative value means none. Example: vertex values
    // 0.2, -1, 0.6 give 0.4.
    auto faceColour = [&](const FaceWalker& w, int face) {
        if (f.faceColour >= 0.0f) {
            setColourValue(f.faceColour);
        } else if (hasFaceValues && f.faceColours[face] >= 0.0f) {
            setColourValue(f.faceColours[face]);
        } else if (f.vertexColour >= 0.0f) {
            setColourValue(f.vertexColour);
        } else if (f.vertexColours) {
            // The colour of the mean of the vertex values.
            double sum = 0;
            int n = 0;
            for (int i = 0; i < w.size(); ++i) {
                float v = f.vertexColours[w.vertices()[i]];
                if (v >= 0.0f) sum += v, ++n;
            }
            if (n > 0) setColourValue(float(sum / n));
        }
    };
    // Only then do smooth corners each set their own vertex value, on top of the face mean set
    // first.
    const bool perVertexColour = f.faceColour < 0.0f && !hasFaceValues && f.vertexColour < 0.0f && f.vertexColours;
    // Backdrop vertices form a grid of L + 1 columns and H + 1 rows, H = round(sqrt(faces / 2)), L
    // = 2H for a rotating backdrop. Example: 800 faces give H = 20, L = 40; vertex 83 sits at
    // column 83 % 41 = 1, row 2, texture (1/40, 2/20).
    const int backdropH =
        backdrop ? std::max(1, int(std::sqrt(double(f.numFaces) / 2.0) + 0.5)) : 1;
    const int backdropL = backdrop && texture->kind == TEXTURE_BACKDROP_ROTATING ? 2 * backdropH : backdropH;
    auto vertex = [&](int face, int v) {
        if (smooth) {
            float n[3];
            cornerNormal(f, v, face, n);
            glNormal3fv(n);
            if (perVertexColour) setColourValue(f.vertexColours[v]);
        }
        if (backdrop)
            glTexCoord2f(float(v % (backdropL + 1)) / float(backdropL), float(v / (backdropL + 1)) / float(backdropH));
        glVertex3fv(f.vertices + 3 * v);
    };

    // Not for a pass limited to a pick region: it draws few of the faces.
    if (smooth && !g_region.codes) prepareVertexNormals(f, true);
    // faceBatch faces share one glBegin/glEnd; below 2 every face becomes its own GL_POLYGON.
    const int batch = faceBatch;
    GLenum open = 0;  // primitive of the open batch, 0 none
    int inBatch = 0;
    auto closeBatch = [&] {
        if (open) glEnd();
        open = 0;
        inBatch = 0;
    };
    FaceWalker w{f.faceEntries, f.numFaceEntries};
    for (int face = 0; face < f.numFaces && w.valid(); ++face, w.next()) {
        const int n = w.size();
        bool badIndex = false;
        for (int i = 0; i < n; ++i)
            if (w.vertices()[i] < 0 || w.vertices()[i] >= f.numVertices) badIndex = true;
        if (n < 3 || badIndex) continue;
        if (g_region.codes && g_region.leavesNoPixel(w.vertices(), n)) continue;
        const GLenum kind = (batch >= 2 && n == 3) ? GL_TRIANGLES : (batch >= 2 && n == 4) ? GL_QUADS : GL_POLYGON;
        // Name-stack calls are not allowed between glBegin and glEnd, so a named face closes the
        // open batch and gets its own.
        if (named) {
            closeBatch();
            glPushName(GLuint(face));
        }
        // A batch ends on a change of primitive, on every polygon (each needs its own glBegin) and
        // when full. Example: batch 1000 and 2500 triangles make three glBegin/glEnd pairs.
        if (open && (open != kind || kind == GL_POLYGON || inBatch >= batch)) closeBatch();
        // Colour and normal changes are legal between glBegin and glEnd.
        faceColour(w, face);
        // Flat faces take one normal per face; smooth ones set a normal per corner in vertex().
        if (!smooth && f.faceNormals) glNormal3fv(f.faceNormals + 3 * face);
        if (!open) {
            glBegin(kind);
            open = kind;
        }
        for (int i = 0; i < n; ++i) vertex(face, w.vertices()[i]);
        ++inBatch;
        if (named) {
            closeBatch();
            glPopName();
        }
    }
    closeBatch();
    forgetVertexNormals();
    alpha = savedAlpha;
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (faceAlpha < 1.0f) glDisable(GL_BLEND);
    if (textured) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    // Normals are drawn after the faces, outside the batches.
    if (normalsMode != 0) drawNormals(f);
    glShadeModel(GL_SMOOTH);
}

void GraphicsOGL::drawNormals(const FaceSet& f) {
    if (!f.faceNormals) return;
    // Normal length is a twentieth of the largest data-bound extent. Example: extents 10, 4 and 2
    // give 0.5.
    const float extent = std::max({dataBounds[1] - dataBounds[0], dataBounds[3] - dataBounds[2],
                                   dataBounds[5] - dataBounds[4]});
    const float len = extent / 20.0f;
    const bool smooth = f.smooth && f.vertexFaceStart && f.vertexFaces;
    // Lighting, texturing and the current colour are restored from the pushed attributes.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    FaceWalker w{f.faceEntries, f.numFaceEntries};
    for (int face = 0; face < f.numFaces && w.valid(); ++face, w.next()) {
        const int n = w.size();
        // Smooth faces draw one normal per corner, as smoothNormal gives it under creaseThreshold;
        // flat faces one from the centre of their valid corners.
        if (smooth) {
            for (int i = 0; i < n; ++i) {
                const int v = w.vertices()[i];
                if (v < 0 || v >= f.numVertices) continue;
                float nn[3];
                smoothNormal(v, face, f.faceNormals, f.vertexFaceStart, f.vertexFaces, creaseThreshold, nn);
                const float* p = f.vertices + 3 * v;
                glVertex3fv(p);
                glVertex3f(p[0] + len * nn[0], p[1] + len * nn[1], p[2] + len * nn[2]);
            }
        } else {
            float c[3] = {0, 0, 0};
            int k = 0;
            for (int i = 0; i < n; ++i) {
                const int v = w.vertices()[i];
                if (v < 0 || v >= f.numVertices) continue;
                for (int j = 0; j < 3; ++j) c[j] += f.vertices[3 * v + j];
                ++k;
            }
            // A face with no valid corner has no centre and draws no normal.
            if (k == 0) continue;
            for (float& x : c) x /= float(k);
            const float* nn = f.faceNormals + 3 * face;
            glVertex3fv(c);
            glVertex3f(c[0] + len * nn[0], c[1] + len * nn[1], c[2] + len * nn[2]);
        }
    }
    glEnd();
    glPopAttrib();
    invalidateCaches();
}

void GraphicsOGL::compileFaces(const FaceSet& faces) {
    // Without an open list nothing is drawn; normalsMode 2 puts only the normals in the list, not
    // the faces.
    if (!openList(CategoryMesh, currentObject, currentKind)) return;
    if (normalsMode != 2) emitFacesGL(faces, false);
    else drawNormals(faces);
    closeList();
}

bool GraphicsOGL::emitFaces(const FaceSet& faces) {
    if (!glReady()) return false;
    // A colour pick never calls the list, which would bake identifiers into it; the faces are
    // drawn directly under the list-call state.
    if (drawPickDirect(CategoryMesh, [&] { emitFacesGL(faces, false); })) return true;
    // Without a compiled list false is returned and nothing is drawn.
    if (!hasList(CategoryMesh, currentObject, currentKind)) return false;
    // A selection or depth pass of a large mesh needs only the faces that
    // reach the pick region: the list would send every face through the
    // transformation and clipping.  The faces drawn here are those of the
    // list, with the same primitives, names and polygon offset; the others
    // lie wholly beyond one side of the region and give neither a hit nor a
    // depth value in it.
    // Only meshes of triangles: the driver may split a quad or polygon of a
    // list otherwise than the same face drawn directly.
    constexpr int kCulledFaces = 20000;
    // Both culled paths need at least 20000 faces and every face a triangle, four entries per
    // face.
    bool triangles = (selectionMode || depthOnly || frameClipOn) && faces.numFaces >= kCulledFaces &&
                     faces.faceEntries && faces.vertices &&
                     size_t(faces.numFaceEntries) == size_t(4) * size_t(faces.numFaces);
    for (int g = 0; triangles && g < faces.numFaces; ++g) triangles = faces.faceEntries[4 * size_t(g)] == 3;
    // normalsMode 0 is required: the direct draw leaves out the normals the list would draw.
    if (triangles && (selectionMode || depthOnly) && normalsMode == 0 && faces.numFaces >= kCulledFaces && faces.faceEntries &&
        faces.vertices) {
        const std::function<void()> draw = [&] {
            const FaceSet& f = faces;
            // Selection ignores the scissor box: the region is the whole GL
            // viewport under the pick matrix.
            GLint scissor[4] = {0, 0, 0, 0};
            if (selectionMode) {
                GLint vp[4];
                glGetIntegerv(GL_VIEWPORT, vp);
                // The box is saved and restored around the code computation; scissorOutcodes reads
                // the scissor box, so it is briefly set to the viewport.
                glGetIntegerv(GL_SCISSOR_BOX, scissor);
                glScissor(vp[0], vp[1], vp[2], vp[3]);
            }
            scissorOutcodes(f.vertices, f.numVertices, pickScratch_);
            if (selectionMode) glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
            const std::vector<unsigned char>& outcodes = pickScratch_.outcodes;
            const bool named = selectionMode && pickable && pickMethod == 0;
            // The depth pass rasterises: filled faces without a pixel centre
            // leave no depth either.
            const RegionCull cull{&outcodes, &pickScratch_.window};
            // Selection hits come from primitives clipped to the pick volume, not from pixels, so
            // only a filled depth pass may drop faces that miss every pixel centre.
            const bool centres = depthOnly && polygonMode == 0 && !outcodes.empty();
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(0.5f * float(polygonOffset), 0.0f);
            glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_VERTEX_ARRAY);
            // Triangles and quads go through vertex arrays in batches; named faces and polygons
            // are drawn one at a time below.
            constexpr size_t kBatchCorners = 3u * 16384u;
            constexpr GLenum kModes[2] = {GL_TRIANGLES, GL_QUADS};
            auto& positions = pickScratch_.positions;
            for (int k = 0; k < 2; ++k) {
                positions[k].clear();
                positions[k].reserve(3u * kBatchCorners + 12u);
            }
            auto flush = [&](int k) {
                if (positions[k].empty()) return;
                glVertexPointer(3, GL_FLOAT, 0, positions[k].data());
                glDrawArrays(kModes[k], 0, GLsizei(positions[k].size() / 3u));
                positions[k].clear();
            };
            // With faceBatch below 2 the list holds polygons only, so these faces too become
            // GL_POLYGON to keep the same primitives.
            const int batch = faceBatch;
            FaceWalker w{f.faceEntries, f.numFaceEntries};
            for (int face = 0; face < f.numFaces && w.valid(); ++face, w.next()) {
                const int n = w.size();
                const int* v = w.vertices();
                bool badIndex = false;
                unsigned char all = 0xff;
                for (int i = 0; i < n; ++i) {
                    if (v[i] < 0 || v[i] >= f.numVertices) badIndex = true;
                    else if (!outcodes.empty()) all &= outcodes[size_t(v[i])];
                }
                // Same side test as RegionCull, done inline while checking the indices.
                if (n < 3 || badIndex || (!outcodes.empty() && (all & 0x0f) != 0)) continue;
                if (centres && cull.leavesNoPixel(v, n)) continue;
                const GLenum kind = (batch >= 2 && n == 3) ? GL_TRIANGLES : (batch >= 2 && n == 4) ? GL_QUADS : GL_POLYGON;
                if (named || kind == GL_POLYGON) {
                    if (named) glPushName(GLuint(face));
                    glBegin(kind);
                    for (int i = 0; i < n; ++i) glVertex3fv(f.vertices + 3 * v[i]);
                    glEnd();
                    if (named) glPopName();
                    continue;
                }
                const int k = kind == GL_TRIANGLES ? 0 : 1;
                for (int i = 0; i < n; ++i) {
                    const float* p = f.vertices + 3 * v[i];
                    positions[k].insert(positions[k].end(), p, p + 3);
                }
                if (positions[k].size() >= 3u * kBatchCorners) flush(k);
            }
            for (int k = 0; k < 2; ++k) flush(k);
            glPopClientAttrib();
            glDisable(GL_POLYGON_OFFSET_FILL);
        };
        // callListOf applies the object's per-call state and name, then runs draw in place of the
        // list.
        callListOf(CategoryMesh, &draw);
        return true;
    }
    // A frame that only repairs a small region (after a colour pick) draws
    // a large filled mesh directly, without the faces that leave no pixel in
    // the region: the same faces in the same order give the same pixels.
    if (triangles && frameClipOn && !selectionMode && !depthOnly && polygonMode == 0 && glIsEnabled(GL_SCISSOR_TEST)) {
        const std::function<void()> draw = [&] {
            scissorOutcodes(faces.vertices, faces.numVertices, pickScratch_);
            // With empty codes g_region stays cleared and emitFacesGL draws every face.
            if (!pickScratch_.outcodes.empty()) g_region = RegionCull{&pickScratch_.outcodes, &pickScratch_.window};
            emitFacesGL(faces, false);
            g_region = RegionCull{};
        };
        callListOf(CategoryMesh, &draw);
        return true;
    }
    // Every other case replays the compiled list unchanged.
    callList();
    return true;
}

// ---- lines and points ---------------------------------------------------------------

void GraphicsOGL::emitLinesGL(const LineSet& l, bool) {
    if (l.numSegments <= 0 || !l.segments || !l.vertices) return;
    // Lines are black in a colour pick unless the object takes pickColour under method 4; no value
    // colours are set then.
    const bool pickColours = colourPickMode && pickable;
    // Smooth shading only when the lines interpolate values outside a pick.
    glShadeModel(l.smooth && !colourPickMode ? GL_SMOOTH : GL_FLAT);
    if (colourPickMode) {
        float rgb[3] = {0, 0, 0};
        if (pickColours && pickMethod == 4) std::copy(pickColour, pickColour + 3, rgb);
        applyDeviceColour(rgb, 1.0f);
    } else if (l.segmentColour >= 0.0f) {
        setColourValue(l.segmentColour);
    } else if (!l.segmentColours && l.vertexColour >= 0.0f) {
        setColourValue(l.vertexColour);
    }
    // Per-vertex values win over the single vertex value.
    auto valueOf = [&](int v) { return l.vertexColours ? l.vertexColours[v] : l.vertexColour; };
    int inBatch = 0;
    glBegin(GL_LINES);
    for (int s = 0; s < l.numSegments; ++s) {
        const int a = l.segments[2 * s], b = l.segments[2 * s + 1];
        if (a < 0 || b < 0 || a >= l.numVertices || b >= l.numVertices) continue;
        // lineBatch segments share one glBegin/glEnd.
        if (inBatch >= lineBatch) {
            glEnd();
            glBegin(GL_LINES);
            inBatch = 0;
        }
        if (!colourPickMode) {
            // Smooth lines with vertex values colour each end by its own value, interpolated along
            // the segment.
            if (l.smooth && l.vertexColours) {
                setColourValue(valueOf(a));
                glVertex3fv(l.vertices + 3 * a);
                setColourValue(valueOf(b));
                glVertex3fv(l.vertices + 3 * b);
                ++inBatch;
                continue;
            }
            // Flat lines without a single segment value take the segment's value, else the mean of
            // both end values, else the one non-negative end. Example: 0.2 and 0.6 give 0.4; 0.2
            // and -1 give 0.2.
            if (l.segmentColour < 0.0f) {
                if (l.segmentColours && l.segmentColours[s] >= 0.0f) {
                    setColourValue(l.segmentColours[s]);
                } else if (l.vertexColour < 0.0f && l.vertexColours) {
                    float va = valueOf(a), vb = valueOf(b);
                    if (va >= 0.0f && vb >= 0.0f) setColourValue(0.5f * (va + vb));
                    else if (va >= 0.0f || vb >= 0.0f) setColourValue(std::max(va, vb));
                }
            }
        }
        glVertex3fv(l.vertices + 3 * a);
        glVertex3fv(l.vertices + 3 * b);
        ++inBatch;
    }
    glEnd();
    glShadeModel(GL_SMOOTH);
}

void GraphicsOGL::compileLines(const LineSet& lines) {
    if (!openList(CategoryMesh, currentObject, currentKind)) return;
    // A width below 1 draws at 1; a negative width leaves the current width; the list resets it to
    // 1 afterwards.
    if (lines.width >= 0.0f) glLineWidth(std::max(1.0f, lines.width));
    emitLinesGL(lines, false);
    if (lines.width >= 0.0f) glLineWidth(1.0f);
    closeList();
}

bool GraphicsOGL::emitLines(const LineSet& lines) {
    if (!glReady()) return false;
    if (drawPickDirect(CategoryMesh, [&] {
            if (lines.width >= 0.0f) glLineWidth(std::max(1.0f, lines.width));
            emitLinesGL(lines, false);
            if (lines.width >= 0.0f) glLineWidth(1.0f);
        }))
        return true;
    if (!hasList(CategoryMesh, currentObject, currentKind)) return false;
    callList();
    return true;
}

void GraphicsOGL::emitPointsGL(const PointSet& p) {
    if (p.count <= 0 || !p.vertices) return;
    // Point size is recorded in the list and reset to 1 after.
    glPointSize(p.size);
    if (colourPickMode) {
        float rgb[3] = {0, 0, 0};
        if (pickable && pickMethod == 4) std::copy(pickColour, pickColour + 3, rgb);
        applyDeviceColour(rgb, 1.0f);
    } else if (p.colour >= 0.0f) {
        setColourValue(p.colour);
    }
    glBegin(GL_POINTS);
    // Points go lineBatch to a glBegin/glEnd.
    for (int i = 0, inBatch = 0; i < p.count; ++i, ++inBatch) {
        if (inBatch >= lineBatch) {
            glEnd();
            glBegin(GL_POINTS);
            inBatch = 0;
        }
        if (!colourPickMode && p.colour < 0.0f && p.colourValues) setColourValue(p.colourValues[i]);
        glVertex3fv(p.vertices + 3 * i);
    }
    glEnd();
    glPointSize(1.0f);
}

void GraphicsOGL::compilePoints(const PointSet& points) {
    // A point size below 1 compiles no list, so emitPoints then finds none outside a colour pick.
    if (points.size < 1.0f) return;
    if (!openList(CategoryMesh, currentObject, currentKind)) return;
    emitPointsGL(points);
    closeList();
}

bool GraphicsOGL::emitPoints(const PointSet& points) {
    if (!glReady()) return false;
    // In a colour pick such points count as drawn without drawing anything.
    if (colourPickMode && points.size < 1.0f) return true;
    if (drawPickDirect(CategoryMesh, [&] { emitPointsGL(points); })) return true;
    if (!hasList(CategoryMesh, currentObject, currentKind)) return false;
    callList();
    return true;
}

// ---- list calls ------------------------------------------------------------------------

void GraphicsOGL::callList() { callListOf(CategoryMesh); }
void GraphicsOGL::callPrimitiveList() { callListOf(CategoryPrimitive); }

// Outside a colour pick false is returned and the caller calls its list.
bool GraphicsOGL::drawPickDirect(int category, const std::function<void()>& draw) {
    if (!colourPickMode) return false;
    callListOf(category, &draw);
    return true;
}

void GraphicsOGL::callListOf(int category, const std::function<void()>* drawDirect) {
    if (!glReady()) return;
    // facesKind picks the face kinds of the category: faces or reduced faces for a mesh, primitive
    // faces for a primitive.
    const bool mesh = category == CategoryMesh;
    const bool facesKind = mesh ? (currentKind == LIST_FACES || currentKind == LIST_REDUCED_FACES)
                                : currentKind == PRIM_LIST_FACES;
    const bool picking = selectionMode || colourPickMode;
    // In a colour pick only face, line and vertex kinds of a pickable mesh draw; any other kind,
    // reduced faces among them, draws nothing.
    if (colourPickMode && pickable && mesh &&
        !(currentKind == LIST_FACES || currentKind == LIST_LINES || currentKind == LIST_VERTICES))
        return;
    // Backdrops are never picked.
    if (picking && pickable && isBackdrop(texture)) return;
    // A direct draw needs no list; a missing list with nothing direct returns before any state
    // change.
    const unsigned id = drawDirect ? 0u : listId(category, currentObject, currentKind);
    if (!id && !drawDirect) return;
    const bool pickingThis = picking && pickable;
    auto drawItems = [&] {
        if (drawDirect)
            (*drawDirect)();
        else
            glCallList(id);
    };

    // Enables, depth mask, blending, polygon mode and point size set below are all restored by
    // glPopAttrib.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_POINT_BIT);
    // Blending and a read-only depth buffer only outside picks, so a pick sees the object as
    // opaque.
    if (transparent && !pickingThis) {
        // Transparent faces do not hide each other.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Mode 1 draws outlines, mode 2 corner points of size 4.
    if (polygonMode == 1) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else if (polygonMode == 2) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        glPointSize(4.0f);
    }
    bool projectionPushed = false, modelPushed = false, clipSuspended = false;
    const bool texturing = textureInUse && texture && !pickingThis && !colourPickMode;
    if (texturing && facesKind) {
        glEnable(GL_TEXTURE_2D);
        if (texture->kind == TEXTURE_BACKDROP_ROTATING || texture->kind == TEXTURE_BACKDROP_FIXED) {
            // Clip plane 0 is off for the backdrop and switched back on after glPopAttrib.
            clipSuspended = glIsEnabled(GL_CLIP_PLANE0);
            glDisable(GL_CLIP_PLANE0);
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            const double w = std::max(1, vp[2]), h = std::max(1, vp[3]), a = w / h;
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            projectionPushed = true;
            glLoadIdentity();
            if (texture->kind == TEXTURE_BACKDROP_ROTATING) {
                // A wide perspective around the eye: only the rotation moves it.
                const double x = (w > h ? a : 1.0) * 4.0, y = (w > h ? 1.0 : 1.0 / a) * 4.0;
                glFrustum(-x * 0.1, x * 0.1, -y * 0.1, y * 0.1, 0.1, 100000.0);
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                modelPushed = true;
                // Keep the rotation only.
                GLfloat m[16];
                glGetFloatv(GL_MODELVIEW_MATRIX, m);
                // The first three columns are scaled to unit length and the translation zeroed,
                // leaving the view's rotation only, then turned 90 degrees about x.
                for (int c = 0; c < 3; ++c) {
                    float l = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
                    if (l > 0) m[4 * c] /= l, m[4 * c + 1] /= l, m[4 * c + 2] /= l;
                }
                m[12] = m[13] = m[14] = 0;
                glLoadMatrixf(m);
                glRotatef(-90.0f, 1, 0, 0);
            } else {
                glOrtho(-1, 1, -1, 1, -1000, 1000);
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                modelPushed = true;
                glLoadIdentity();
                // Keep the image's aspect ratio inside the viewport.
                const double ia = texture->height > 0 ? double(texture->width) / texture->height : 1.0;
                // The image aspect is kept by growing one axis. Example: 800 x 600 (a = 1.333) and
                // a square image give fx = 1, fy = 1.333, so the square covers 400 x 400 pixels
                // and runs past the top and bottom.
                const double fx = std::max(1.0, ia / a), fy = std::max(1.0, a / ia);
                glScaled(fx, fy, 1.0);
            }
            // With depth testing off the backdrop neither tests nor writes depth, so the scene
            // drawn after covers it.
            glDisable(GL_DEPTH_TEST);
        }
    }
    // The object name encloses any face names pushed while the items draw.
    glPushName(GLuint(currentObject));
    drawItems();
    glPopName();
    // The edge pass runs the same direct draw, reusing the face pass's scissor codes;
    // pickEdgePass_ makes emitPickFacesGL draw black outlines without identifiers.
    if (colourPickMode && pickable && facesKind && drawDirect) {
        // Edges count as no item: over-draw them in black.  They take no
        // identifiers (the resting pick method) and are drawn as lines.
        const int method = pickMethod;
        pickMethod = 5;
        pickEdgePass_ = true;
        glLineWidth(1.0f);
        (*drawDirect)();
        pickEdgePass_ = false;
        pickMethod = method;
    } else if (colourPickMode && pickable && facesKind) {
        // The list carries its own colours: lighting with a black material
        // makes them black.
        const GLfloat black[4] = {0, 0, 0, 1};
        glEnable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glLineWidth(1.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glCallList(id);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_LIGHTING);
        // The default material (ambient 0.3, diffuse and specular white) is put back, and
        // lightingOn_ cleared so the next setLighting enables lighting anew.
        const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1}, white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
        lightingOn_ = false;
    }
    // Matrices are popped in reverse order of their pushes, model-view left current.
    if (modelPushed) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    if (projectionPushed) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    glPopAttrib();
    if (clipSuspended) glEnable(GL_CLIP_PLANE0);
    // The list may have changed the colour, the line width and the lighting.
    invalidateCaches();
}

// ---- the generated primitive ------------------------------------------------------------

void GraphicsOGL::beginPrimitiveList(int objectId, int primitiveKind, bool textured, const TextureRecord* tex) {
    // Only the base class's bookkeeping; the lists are opened by the compile calls.
    Graphics::beginPrimitiveList(objectId, primitiveKind, textured, tex);
}

void GraphicsOGL::endPrimitiveList() { Graphics::endPrimitiveList(); }

void GraphicsOGL::compilePrimitiveLines(const LineSet& lines) {
    // Primitive lists are keyed apart from the object's own mesh lists.
    if (!openList(CategoryPrimitive, currentObject, currentKind)) return;
    if (lines.width >= 0.0f) glLineWidth(std::max(1.0f, lines.width));
    emitLinesGL(lines, true);
    if (lines.width >= 0.0f) glLineWidth(1.0f);
    closeList();
}

void GraphicsOGL::compilePrimitiveFaces(const FaceSet& faces) {
    if (!openList(CategoryPrimitive, currentObject, currentKind)) return;
    emitFacesGL(faces, true);
    closeList();
}

bool GraphicsOGL::emitPrimitiveLines(const LineSet& lines) {
    if (!glReady()) return false;
    if (drawPickDirect(CategoryPrimitive, [&] { emitLinesGL(lines, true); })) return true;
    if (!hasList(CategoryPrimitive, currentObject, currentKind)) return false;
    // The instance's value is set before the template list is called.
    if (!colourPickMode) {
        if (currentElementValue >= 0.0f) setColourValue(currentElementValue);
    }
    callPrimitiveList();
    return true;
}

bool GraphicsOGL::emitPrimitiveFaces(const FaceSet& faces) {
    if (!glReady()) return false;
    if (drawPickDirect(CategoryPrimitive, [&] { emitFacesGL(faces, true); })) return true;
    if (!hasList(CategoryPrimitive, currentObject, currentKind)) return false;
    if (!colourPickMode) {
        // An instance without a colour takes the first background colour.
        if (currentElementValue >= 0.0f) {
            setColourValue(currentElementValue);
        } else {
            // The colour keeps the current alpha.
            float bg[3] = {backgroundColour1[0], backgroundColour1[1], backgroundColour1[2]};
            setColour(bg, alpha);
        }
    }
    callPrimitiveList();
    return true;
}

void GraphicsOGL::drawPickVertex(int vertex, const float point[3], float size) {
    // Only in selection: the object name, and under method 0 the vertex number, tell which vertex
    // was hit.
    if (!glReady() || !selectionMode) return;
    glPointSize(size);
    glPushName(GLuint(currentObject));
    const bool named = pickable && pickMethod == 0;
    if (named) glPushName(GLuint(vertex));
    glBegin(GL_POINTS);
    glVertex3fv(point);
    glEnd();
    if (named) glPopName();
    glPopName();
    glPointSize(1.0f);
}

// ---- 3D texts ------------------------------------------------------------------------------

void GraphicsOGL::compileText3D(int listKind, const TextsRecord& texts) {
    if (!glReady()) return;
    // One list per text (kinds listKind, listKind + 1, ...), each drawn at
    // the origin: the call places it at its anchor's screen position.
    const int n = std::min<int>(texts.numTexts, int(texts.strings.size()));
    GlyphLists sink;
    for (int i = 0; i < n; ++i) {
        // A list that cannot be opened stops the remaining texts.
        if (!openList(CategoryMesh, currentObject, listKind + i)) return;
        const float origin[3] = {0, 0, 0};
        const float height = i < int(texts.heights.size()) ? texts.heights[size_t(i)] : 0.05f;
        const float angle = i < int(texts.angles.size()) ? texts.angles[size_t(i)] : 0.0f;
        const int alignment = i < int(texts.alignments.size()) ? texts.alignments[size_t(i)] : 0;
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        // Font 0 stays 0; any other font becomes font 1 when more than one exists, else 0
        // (fontCount 1 gives min(1, 0) = 0).
        StrokeFont::drawText(*this, texts.strings[size_t(i)].c_str(), origin, alignment, height, 0.0f, angle,
                             texts.font == 0 ? 0 : std::min(1, fontCount - 1), texts.colour, false, &sink);
        glPopAttrib();
        closeList();
    }
}

bool GraphicsOGL::emitText3D(int listKind, const TextsRecord& texts) {
    if (!glReady() || colourPickMode) return false;
    // Texts without three position floats are not drawn.
    const int n = std::min<int>(texts.numTexts, int(texts.positions.size() / 3));
    bool drew = false;
    for (int i = 0; i < n; ++i) {
        const unsigned id = listId(CategoryMesh, currentObject, listKind + i);
        if (!id) continue;
        float win[3];
        // The anchor is projected with the scene's model-view, then the model-view reset and the
        // window point turned back into a position, so the text is moved to its anchor without the
        // scene's rotation.
        if (!projectFloat(&texts.positions[size_t(3 * i)], win)) continue;
        glPushMatrix();
        glLoadIdentity();
        float at[3];
        if (unprojectFloat(win, at)) {
            glTranslatef(at[0], at[1], at[2]);
            glPushName(GLuint(currentObject));
            glCallList(id);
            glPopName();
            drew = true;
        }
        glPopMatrix();
    }
    // The lists may have changed the colour.
    invalidateCaches();
    return drew;
}

// ---- 2D items -------------------------------------------------------------------------------

void GraphicsOGL::beginOverlayList(int objectId, int overlayKind) {
    Graphics::beginOverlayList(objectId, overlayKind);
    // Texts are keyed per viewport: OVERLAY_TEXTS becomes 3 + 4 x viewportIndex (viewport 2 gives
    // 11); when no list opens nothing is pushed, and endOverlayList checks listOpen_ before
    // popping.
    if (!openList(CategoryOverlay, objectId, overlayKindKey(overlayKind))) return;
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    // Labels and images are placed by callOverlayItem's projection; lines
    // and texts live in the viewport's -1..1 square.
    if (overlayKind == OVERLAY_LINES || overlayKind == OVERLAY_TEXTS) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
    }
    // The list's own model-view changes stay inside this push.
    glPushMatrix();
}

void GraphicsOGL::endOverlayList() {
    Graphics::endOverlayList();
    if (!listOpen_) return;
    // Pops in reverse order of beginOverlayList's pushes.
    glPopMatrix();
    if (currentKind == OVERLAY_LINES || currentKind == OVERLAY_TEXTS) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    glPopAttrib();
    closeList();
}

void GraphicsOGL::compileOverlayLines(const OverlayLineSet& l) {
    if (!listOpen_ || !l.points || !l.segments || l.count <= 0) return;
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    for (int i = 0; i < l.count; ++i) {
        if (l.colourValues) setColourValue(l.colourValues[i]);
        const int a = l.segments[2 * i], b = l.segments[2 * i + 1];
        // Points come two per segment, so indices must lie below 2 x count.
        if (a < 0 || b < 0 || a >= 2 * l.count || b >= 2 * l.count) continue;
        glVertex3fv(l.points + 3 * a);
        glVertex3fv(l.points + 3 * b);
    }
    glEnd();
}

// Overlay lines are drawn only by calling their list.
bool GraphicsOGL::emitOverlayLines(const OverlayLineSet&) { return false; }

void GraphicsOGL::compileText2D(int, const TextsRecord& texts) {
    if (!listOpen_) return;
    GlyphLists sink;
    const int n = std::min<int>(texts.numTexts, int(texts.strings.size()));
    for (int i = 0; i < n; ++i) {
        // A text without its three position floats ends the loop.
        if (size_t(3 * i + 2) >= texts.positions.size()) break;
        const float height = i < int(texts.heights.size()) ? texts.heights[size_t(i)] : 0.05f;
        const float wrap = i < int(texts.widths.size()) ? texts.widths[size_t(i)] : 0.0f;
        const float angle = i < int(texts.angles.size()) ? texts.angles[size_t(i)] : 0.0f;
        const int alignment = i < int(texts.alignments.size()) ? texts.alignments[size_t(i)] : 0;
        StrokeFont::drawText(*this, texts.strings[size_t(i)].c_str(), &texts.positions[size_t(3 * i)], alignment,
                             height, wrap, angle, texts.font == 0 ? 0 : std::min(1, fontCount - 1), texts.colour,
                             true, &sink);
    }
}

bool GraphicsOGL::emitText2D(int, const TextsRecord&) { return false; }

void GraphicsOGL::compileLabel(const LabelRecord& label) {
    if (!listOpen_) return;
    // Extents of the label's points, for its placement.
    std::array<float, 4> ext = {0, 0, 0, 0};
    bool any = false;
    // Points are x, y pairs; the extents start at the first valid point.
    for (int i = 0; i < label.numPoints && size_t(2 * i + 1) < label.points.size(); ++i) {
        float x = label.points[size_t(2 * i)], y = label.points[size_t(2 * i + 1)];
        if (!any) ext = {x, y, x, y}, any = true;
        ext[0] = std::min(ext[0], x), ext[1] = std::min(ext[1], y);
        ext[2] = std::max(ext[2], x), ext[3] = std::max(ext[3], y);
    }
    // Each object keeps one entry, replaced on every compile.
    labelExtents_.erase(std::remove_if(labelExtents_.begin(), labelExtents_.end(),
                                       [&](const auto& p) { return p.first == currentObject; }),
                        labelExtents_.end());
    labelExtents_.emplace_back(currentObject, ext);
    std::array<float, 4> bounds = ext;
    labelBounds_.erase(std::remove_if(labelBounds_.begin(), labelBounds_.end(),
                                      [&](const auto& p) { return p.first == currentObject; }),
                       labelBounds_.end());
    // The full bounds are stored only when StrokeFont::labelBounds gives them.
    if (StrokeFont::labelBounds(*this, label, bounds.data())) labelBounds_.emplace_back(currentObject, bounds);
    // An out-of-range index adds no vertex.
    auto point = [&](int i) {
        if (i < 0 || i >= label.numPoints || size_t(2 * i + 1) >= label.points.size()) return false;
        glVertex2f(label.points[size_t(2 * i)], label.points[size_t(2 * i + 1)]);
        return true;
    };
    FaceWalker w{label.faceEntries.data(), int(label.faceEntries.size())};
    for (int f = 0; f < label.numFaces && w.valid(); ++f, w.next()) {
        // Face values take priority over the single face colour.
        if (!label.faceValues.empty() && size_t(f) < label.faceValues.size()) setColourValue(label.faceValues[size_t(f)]);
        else if (label.faceColour >= 0.0f) setColourValue(label.faceColour);
        glBegin(GL_POLYGON);
        for (int i = 0; i < w.size(); ++i) point(w.vertices()[i]);
        glEnd();
    }
    glBegin(GL_LINES);
    for (int s = 0; s < label.numSegs && size_t(2 * s + 1) < label.segs.size(); ++s) {
        if (size_t(s) < label.segValues.size()) setColourValue(label.segValues[size_t(s)]);
        point(label.segs[size_t(2 * s)]);
        point(label.segs[size_t(2 * s + 1)]);
    }
    glEnd();
    // The white frame needs at least one point for its extents.
    if (label.frameBox && any) {
        const float white[3] = {1, 1, 1};
        setColour(white, 1.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(ext[0], ext[1]);
        glVertex2f(ext[2], ext[1]);
        glVertex2f(ext[2], ext[3]);
        glVertex2f(ext[0], ext[3]);
        glEnd();
    }
    GlyphLists sink;
    // Texts are drawn over the shapes.
    StrokeFont::drawLabelTexts(*this, label, &sink);
}

bool GraphicsOGL::emitLabel(const LabelRecord&) { return false; }

void GraphicsOGL::compileImage(const ImageRecord& image) {
    if (!listOpen_ || !image.present() ||
        image.pixels.size() < size_t(image.width) * size_t(image.height) * 4u)
        return;
    // imagePixels gives the pixels that glDrawPixels records in the list; the size is kept for
    // placements without extents.
    const std::vector<unsigned char> px = imagePixels(image);
    imageSizes_.erase(std::remove_if(imageSizes_.begin(), imageSizes_.end(),
                                     [&](const auto& p) { return p.first == currentObject; }),
                      imageSizes_.end());
    imageSizes_.emplace_back(currentObject, std::array<int, 2>{image.width, image.height});
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Drawn at the raster position and zoom that callOverlayItem sets before calling the list.
    glDrawPixels(image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
}

bool GraphicsOGL::emitImage(const ImageRecord&) { return false; }

void GraphicsOGL::callOverlayItem(int overlayKind, const OverlayPlacement& pl) {
    // Overlay items take no part in picks.
    if (!glReady() || colourPickMode || selectionMode) return;
    const unsigned id = listId(CategoryOverlay, currentObject, overlayKindKey(overlayKind));
    if (!id) return;
    // Lines and texts carry their own -1..1 projection in the list.
    if (overlayKind != OVERLAY_LABEL && overlayKind != OVERLAY_IMAGE) {
        glCallList(id);
        invalidateCaches();
        return;
    }
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // The view's half-extents, the longer side scaled by the aspect, kept 0.001 inside. Example
    // 800 x 600: hx = 1.3323, hy = 0.999.
    const double w = std::max(1, vp[2]), h = std::max(1, vp[3]);
    double hx = 0.999, hy = 0.999;
    if (w > h) hx = w / h - 0.001;
    else hy = h / w - 0.001;
    double scale = pl.scale;
    if (scale == 0.0) scale = 1.0;
    // Position 0..1 maps onto -h..h; 0.5 gives the centre.
    double ax = (2.0 * pl.position[0] - 1.0) * hx, ay = (2.0 * pl.position[1] - 1.0) * hy;
    // Bits 2-3 give the horizontal and bits 0-1 the vertical alignment; 11 (binary 1011) gives
    // horizontal 2, vertical 3.
    const int horizontal = (pl.alignment >> 2) & 3, vertical = pl.alignment & 3;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-(hx + 0.001), hx + 0.001, -(hy + 0.001), hy + 0.001, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (overlayKind == OVERLAY_IMAGE) {
        // The placement's extents give the size; otherwise the size recorded by compileImage.
        int iw = int(pl.extents[2] - pl.extents[0]), ih = int(pl.extents[3] - pl.extents[1]);
        for (const auto& p : imageSizes_)
            if (p.first == currentObject && (iw <= 0 || ih <= 0)) iw = p.second[0], ih = p.second[1];
        iw = std::max(iw, 1), ih = std::max(ih, 1);
        // Shrink an image larger than the viewport; zooms other than powers
        // of two blur the pixels.
        const double fit = std::min({1.0, w / iw, h / ih});
        // Unless the scale is fixed, the zoom drops to the power of two at or below it. Example:
        // scale 1, a 2000 x 1000 image in 800 x 600: fit = 0.4, log2 = -1.32, zoom 0.25, 500 x 250
        // pixels; the 1e-9 keeps an exact power such as 0.5.
        double zoom = scale * fit;
        if (!pl.fixedScale && zoom > 0) zoom = std::pow(2.0, std::floor(std::log2(zoom) + 1e-9));
        const double pw = iw * zoom, ph = ih * zoom;  // pixels
        double dx = 0, dy = 0;
        // Alignment 2 shifts by the whole size, 3 by half; 0 and 1 shift nothing.
        if (horizontal == 2) dx = -pw;
        else if (horizontal == 3) dx = -pw / 2;
        if (vertical == 2) dy = -ph;
        else if (vertical == 3) dy = -ph / 2;
        // The raster position must lie inside the view; move by pixels after.
        glRasterPos2d(std::clamp(ax, -hx, hx), std::clamp(ay, -hy, hy));
        // The clamped-off part in view units times pixels per unit, w / (2(hx + 0.001)), plus the
        // alignment shift.
        const double px = (ax - std::clamp(ax, -hx, hx)) * w / (2 * (hx + 0.001)) + dx;
        const double py = (ay - std::clamp(ay, -hy, hy)) * h / (2 * (hy + 0.001)) + dy;
        glBitmap(0, 0, 0, 0, float(px), float(py), nullptr);
        // The zoom applies to the list's glDrawPixels and is reset after.
        glPixelZoom(float(zoom), float(zoom));
        glCallList(id);
        glPixelZoom(1.0f, 1.0f);
    } else {
        std::array<float, 4> ext = {pl.extents[0], pl.extents[1], pl.extents[2], pl.extents[3]};
        // Empty placement extents fall back to those stored by compileLabel.
        if (ext[2] <= ext[0] && ext[3] <= ext[1])
            for (const auto& p : labelExtents_)
                if (p.first == currentObject) ext = p.second;
        const double ew = ext[2] - ext[0], eh = ext[3] - ext[1];
        // The label's larger side spans `scale` of the viewport's shorter side.
        const double fit = std::max(ew, eh) > 0 ? 1.0 / std::max(ew, eh) : 1.0;
        double k = 2.0 * scale * fit * std::min(hx, hy);
        double ox = 0, oy = 0;
        // Aligns the chosen edge (1 start, 2 end, 3 centre) with the anchor; 0 leaves the label's
        // origin there.
        if (horizontal == 1) ox = -ext[0];
        else if (horizontal == 2) ox = -ext[2];
        else if (horizontal == 3) ox = -(ext[0] + ext[2]) / 2;
        if (vertical == 1) oy = -ext[1];
        else if (vertical == 2) oy = -ext[3];
        else if (vertical == 3) oy = -(ext[1] + ext[3]) / 2;
        for (const auto& p : labelBounds_)
            if (p.first == currentObject) StrokeFont::keepLabelInside(p.second.data(), ox, oy, hx, hy, ax, ay, k);
        // A label point (x, y) lands at (ax + k(x + ox), ay + k(y + oy)).
        glTranslated(ax, ay, 0);
        glScaled(k, k, 1);
        glTranslated(ox, oy, 0);
        glCallList(id);
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    invalidateCaches();
}

// ---- the ruler ---------------------------------------------------------------------------------

void GraphicsOGL::drawRuler(float viewScale) {
    // Nothing is drawn in picks, in an empty window, or when the layout cannot be computed.
    if (!glReady() || selectionMode || colourPickMode || windowWidth <= 0 || windowHeight <= 0) return;
    RulerLayout ruler;
    if (!ruler.compute(windowWidth, windowHeight, viewportWidth, viewportHeight, viewScale)) return;
    const int n = ruler.subdivisions;
    const double e = ruler.halfExtent, step = ruler.step, y0 = ruler.y0, y1 = ruler.y1;

    // Lighting and culling go through the setters so their cached state stays right.
    setLighting(false, false);
    setCulling(CULL_NO);
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    float white[3] = {1, 1, 1};
    convertColour(white, true);
    applyDeviceColour(white, 1.0f);
    glBegin(GL_QUADS);
    // Every other subdivision is filled. Example: n = 5 fills cells 0, 2 and 4.
    for (int i = 0; i < n; i += 2) {
        const double xa = -e + i * step, xb = xa + step;
        glVertex2d(xa, y0), glVertex2d(xb, y0), glVertex2d(xb, y1), glVertex2d(xa, y1);
    }
    glEnd();
    glLineWidth(1.0f);
    glBegin(GL_LINE_LOOP);
    // The outline and the dividers are drawn over the filled cells.
    glVertex2d(-e, y0), glVertex2d(e, y0), glVertex2d(e, y1), glVertex2d(-e, y1);
    glEnd();
    glBegin(GL_LINES);
    for (int i = 1; i < n; ++i) glVertex2d(-e + i * step, y0), glVertex2d(-e + i * step, y1);
    glEnd();

    // Labels; then the unit text after the last one.
    GlyphLists sink;
    ruler.drawLabels(*this, &sink, -white[0] - 1.0f);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    // The ruler changed the colour and line state behind the caches.
    invalidateCaches();
}
