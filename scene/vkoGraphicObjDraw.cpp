// World bounds and the three drawing entry points of a graphic object: the
// 3D mesh lists, the generated primitive and the 2D items, put onto any
// renderer through the list protocol (compile when dirty, then call).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "render/Graphics.h"
#include "render/MatrixStack.h"
#include "scene/GraphicData.h"
#include "scene/Transform.h"
#include "scene/ViewerOwner.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"

namespace {

// Converts degree angles to radians for the rotation matrices and for the crease threshold.
constexpr double kPi = 3.141592653589793;

// Column-major 4x4 helpers for the bounds transforms.
struct Mat4 {
    // Column-major storage: m[c * 4 + r] is row r of column c, so a translation sits in m[12..14]
    // and the bottom row is m[3], m[7], m[11], m[15].
    double m[16];
    static Mat4 identity() {
        Mat4 r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
        return r;
    }
    // Returns this * b: entry (row rr, column c) is row rr of this times column c of b. Applying
    // the product to a point applies b first and then this, so in translation(x) * R the rotation
    // acts first.
    Mat4 operator*(const Mat4& b) const {
        Mat4 r{};
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += m[k * 4 + rr] * b.m[c * 4 + k];
                r.m[c * 4 + rr] = s;
            }
        return r;
    }
    // Treats p as (x, y, z, 1) and ignores the bottom row, which is enough for the translations
    // and rotations built here.
    void apply(const double p[3], double out[3]) const {
        for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    }
};

Mat4 translation(double x, double y, double z) {
    Mat4 r = Mat4::identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

// Rotation by angle (degrees) about the axis from a[0..2] to a[3..5],
// through its first point.  Identity for a zero angle or a degenerate axis.
Mat4 rotationAbout(float angleDegrees, const float a[6]) {
    // The axis direction runs from the first point to the second; when both points coincide its
    // length is 0 and the rotation is skipped.
    double dx = a[3] - a[0], dy = a[4] - a[1], dz = a[5] - a[2];
    double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (angleDegrees == 0.0f || len == 0.0) return Mat4::identity();
    dx /= len;
    dy /= len;
    dz /= len;
    // Axis-angle (Rodrigues) rotation. Example: axis (0,0,0)-(0,0,1) at 90 degrees gives c = 0, s
    // = 1, k = 1, so m[1] = 1 and m[4] = -1, and apply maps (1,0,0) to (0,1,0).
    double t = angleDegrees * kPi / 180.0, c = std::cos(t), s = std::sin(t), k = 1 - c;
    Mat4 r = Mat4::identity();
    r.m[0] = dx * dx * k + c;
    r.m[1] = dy * dx * k + dz * s;
    r.m[2] = dz * dx * k - dy * s;
    r.m[4] = dx * dy * k - dz * s;
    r.m[5] = dy * dy * k + c;
    r.m[6] = dz * dy * k + dx * s;
    r.m[8] = dx * dz * k + dy * s;
    r.m[9] = dy * dz * k - dx * s;
    r.m[10] = dz * dz * k + c;
    // Rightmost factor acts first: shift the first axis point to the origin, rotate, shift back,
    // giving a rotation about the axis line itself rather than about the origin.
    return translation(a[0], a[1], a[2]) * r * translation(-a[0], -a[1], -a[2]);
}

// Boxes use the (x min, x max, y min, y max, z min, z max) layout. The output starts at +FLT_MAX /
// -FLT_MAX so the first corner sets both ends of each axis.
void boxOfCorners(const float in[6], const Mat4& t, float out[6]) {
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = FLT_MAX;
        out[2 * i + 1] = -FLT_MAX;
    }
    for (int c = 0; c < 8; ++c) {
        // Bit 0 of c picks x max over x min, bit 1 the y end and bit 2 the z end; c = 5 (binary
        // 101) is (x max, y min, z max). The result is the axis-aligned box around the eight moved
        // corners, which can be larger than the rotated geometry.
        double p[3] = {in[(c & 1) ? 1 : 0], in[(c & 2) ? 3 : 2], in[(c & 4) ? 5 : 4]}, q[3];
        t.apply(p, q);
        for (int i = 0; i < 3; ++i) {
            out[2 * i] = std::min(out[2 * i], static_cast<float>(q[i]));
            out[2 * i + 1] = std::max(out[2 * i + 1], static_cast<float>(q[i]));
        }
    }
}

// Colour-pick draws emit directly: identifier colours must never be baked
// into the lists that ordinary frames call.
bool usesLists(const Graphics* r) { return r->keepsLists() && !r->colourPickMode; }

// Decides whether the object passes draw the object at all in a frame of the given kind (sparse
// while the view moves, else full).
bool modeAllowsFrame(int drawMode, bool sparseFrame) {
    switch (drawMode) {
        case DRAW_NORMAL: return true;
        case DRAW_SPARSE_OFF: return !sparseFrame;
        case DRAW_SPARSE_ON: return sparseFrame;
        case DRAW_ALWAYS_ON: return true;
        default: return false;  // PRIORITY and unknown modes: never by the object pass
    }
}

// The object's colour map and data bounds for a list build.
void useColourMap(Graphics* r, const GraphicData& d) {
    // A missing map or one with no entries sets a null map with zero entries on the renderer
    // rather than leaving whatever map it already held.
    if (d.colourMap && d.colourMap->numEntries > 0)
        r->setColourMap(d.colourMap->entries.data(), d.colourMap->numEntries);
    else
        r->setColourMap(nullptr, 0);
    // With empty data bounds the renderer's dataBounds are not written and keep their previous
    // values.
    if (!d.boundsEmpty()) std::copy(d.bounds, d.bounds + 6, r->dataBounds);
}

}  // namespace

// ------------------------------------------------------------------ bounds

void vkoGraphicObj::nudgeClipPlane(float step, bool forward) {
    // A step of 0 asks for an automatic step: 1 % of the largest world extent, replication
    // included. Example: extents 200, 50 and 10 give a step of 2. Without data or bounds the
    // offset is left unchanged.
    if (step == 0.0f) {
        float b[6];
        if (!worldBounds(b, true)) return;
        float extent = std::max({b[1] - b[0], b[3] - b[2], b[5] - b[4]});
        step = 0.01f * extent;
    }
    cuttingPlaneD += forward ? step : -step;
}

// Order of the steps: the data box grows to cover every replicated copy, then is scaled per axis
// about the origin, then is rotated and translated by the placement.
bool vkoGraphicObj::worldBounds(float out[6], bool includeInstances) const {
    if (!data || data->boundsEmpty()) return false;
    float box[6];
    std::copy(data->bounds, data->bounds + 6, box);
    // Copy 0 is the data box itself; copies 1 .. numInstances - 1 are each added as the box of the
    // moved base box.
    if (includeInstances && numInstances > 1) {
        // One replication step: the rotation about the replication axis, then the replication
        // translation.
        Mat4 step = translation(replicationTrans[0], replicationTrans[1], replicationTrans[2]) *
                    rotationAbout(replicationRotAngle, replicationRotAxis);
        Mat4 acc = Mat4::identity();
        // Each copy transforms the original box rather than the growing union, so the union does
        // not inflate from copy to copy.
        const float base[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
        for (int copy = 1; copy < numInstances; ++copy) {
            // acc equals step raised to the copy number. Example: 3 instances, translation
            // (10,0,0), angle 0 and x from 0 to 1 give copies at 10..11 and 20..21, so x spans
            // 0..21.
            acc = step * acc;
            float moved[6];
            boxOfCorners(base, acc, moved);
            for (int i = 0; i < 3; ++i) {
                box[2 * i] = std::min(box[2 * i], moved[2 * i]);
                box[2 * i + 1] = std::max(box[2 * i + 1], moved[2 * i + 1]);
            }
        }
    }
    // A negative scale reverses an axis, hence the swap. Example: x from -1 to 3 with scale -2
    // becomes 2 and -6, stored as -6..2.
    for (int i = 0; i < 3; ++i) {
        box[2 * i] *= offsetScale[i];
        box[2 * i + 1] *= offsetScale[i];
        if (box[2 * i] > box[2 * i + 1]) std::swap(box[2 * i], box[2 * i + 1]);
    }
    // Placement: the rotation about the placement axis acts first, then the translation; the final
    // box encloses the transformed corners.
    Mat4 placement = translation(offsetTrans[0], offsetTrans[1], offsetTrans[2]) *
                     rotationAbout(offsetAngle, offsetRotAxis);
    boxOfCorners(box, placement, out);
    return true;
}

// ------------------------------------------------------------- helpers

bool vkoGraphicObj::placementIsIdentity() const {
    // Exact comparisons: any non-zero angle or translation component, or any scale component other
    // than 1, counts as a real placement.
    return offsetAngle == 0.0f && offsetTrans[0] == 0.0f && offsetTrans[1] == 0.0f && offsetTrans[2] == 0.0f &&
           offsetScale[0] == 1.0f && offsetScale[1] == 1.0f && offsetScale[2] == 1.0f;
}

// Steps shared by the 3D and primitive passes: placement, clip plane and
// polygon mode.  Returns whether a matrix was pushed.
bool vkoGraphicObj::beginPlacement(Graphics* r, vkoViewport* viewport) {
    // Without a viewport or a view transform the view mask is never treated as different.
    Transform* view = viewport ? viewport->view : nullptr;
    bool maskDiffers = view && viewTransformMask != view->appliedMask;
    bool pushed = false;
    // A matrix is pushed when the view mask must change, when there is a placement, or when a
    // mirror plane is visible (even with an identity placement); endPlacement pops it only when
    // pushed is true.
    if (maskDiffers || !placementIsIdentity() || mirrorPlaneVisible) {
        r->pushMatrix();
        pushed = true;
        if (maskDiffers) {
            // Saved so the viewport's own mask can be put back after applying this object's mask.
            int viewportMask = view->appliedMask;
            view->apply(r, viewTransformMask);
            // The viewport's own mask stays the reference for the next object.
            view->appliedMask = viewportMask;
        }
        float centre[3];
        float b[6];
        // The scale centre comes only when some scale component is not 1, from the world box
        // without replication; when absent, applyPlacement receives null for both the centre and
        // the scale.
        bool scaled = offsetScale[0] != 1.0f || offsetScale[1] != 1.0f || offsetScale[2] != 1.0f;
        bool haveCentre = scaled && worldBounds(b, false);
        if (haveCentre)
            for (int i = 0; i < 3; ++i) centre[i] = 0.5f * (b[2 * i] + b[2 * i + 1]);
        r->applyPlacement(offsetAngle, offsetRotAxis, offsetTrans, haveCentre ? centre : nullptr,
                          haveCentre ? offsetScale : nullptr);
    }
    // Clip plane 1 is defined by three points and the offset D moved by nudgeClipPlane;
    // endPlacement disables it in every case.
    if (cuttingPlaneVisible) r->enableClipPlane(1, cuttingPlanePt1, cuttingPlanePt2, cuttingPlanePt3, cuttingPlaneD);
    // Only a non-fill mode is written here; endPlacement always sets the renderer back to fill.
    if (polygonMode != POLYGON_FILL) r->polygonMode = polygonMode;
    return pushed;
}

// Restores every renderer setting that preparePick, the draw entry points and beginPlacement
// change (polygon mode, clip plane 1, the pushed matrix, crease threshold, pick flag), so the next
// object starts from the defaults.
void vkoGraphicObj::endPlacement(Graphics* r, bool pushed) {
    r->polygonMode = POLYGON_FILL;
    r->disableClipPlane(1);
    if (pushed) r->popMatrix();
    r->creaseThreshold = 0.0f;
    r->pickable = true;
}

// Replication step between copies: rotation about the replication axis
// through its first point, then the translation.
void vkoGraphicObj::applyReplicationStep(Graphics* r) const {
    // With an angle of 0 the rotation and its two surrounding translations are skipped; the
    // rotation axis is passed as the direction from the first axis point to the second.
    if (replicationRotAngle != 0.0f) {
        const float* a = replicationRotAxis;
        r->translate(a[0], a[1], a[2]);
        r->rotate(a[3] - a[0], a[4] - a[1], a[5] - a[2], replicationRotAngle);
        r->translate(-a[0], -a[1], -a[2]);
    }
    // Calls accumulate on the pushed matrix, so copy n is drawn after n of these steps.
    r->translate(replicationTrans[0], replicationTrans[1], replicationTrans[2]);
}

// The pick flag is set on every pass. Identifier colours are assigned only in colour-pick mode,
// outside the text pass, for an object with an owner whose pick mode is 4.
void vkoGraphicObj::preparePick(Graphics* r, bool opaquePass, bool textPass) {
    r->pickable = pickable;
    if (!r->colourPickMode || textPass || !owner || owner->PickMode() != 4) return;
    // A new id is allocated only in the opaque pass; the transparent pass reuses the colour stored
    // then, so both passes of a pick frame give the object the same colour. pickBase keeps the
    // counter value from before the allocation.
    if (opaquePass) {
        pickBase = r->pickCounter;
        int id = r->allocatePickId();
        Graphics::pickIdColour(id, pickColour);
    }
    std::copy(pickColour, pickColour + 3, r->pickColour);
}

// Both variants take the single vertex and face colours from the full data; only the full mesh
// supplies per-face colour values. Empty per-vertex vectors are passed as null pointers.
FaceSet vkoGraphicObj::faceSet(bool reducedMesh) const {
    FaceSet f;
    const GraphicData& d = *data;
    if (reducedMesh) {
        const MeshRecord& m = d.reduced;
        f.numVertices = m.numVertices;
        f.vertices = m.vertexCoords.data();
        f.vertexColours = m.vertexColours.empty() ? nullptr : m.vertexColours.data();
        f.vertexColour = d.vertexColour;
        f.vertexFaceStart = m.vertexFaceStart.empty() ? nullptr : m.vertexFaceStart.data();
        f.vertexFaces = m.vertexFaces.empty() ? nullptr : m.vertexFaces.data();
        f.numFaces = m.numFaces;
        f.numFaceEntries = m.numFaceEntries;
        f.faceEntries = m.faceEntries.data();
        f.faceNormals = m.faceNormals.data();
        f.faceColour = d.faceColour;
    } else {
        f.numVertices = d.numVertices;
        f.vertices = d.vertexCoords.data();
        f.vertexColours = d.vertexColours.empty() ? nullptr : d.vertexColours.data();
        f.vertexColour = d.vertexColour;
        f.vertexFaceStart = d.vertexFaceStart.empty() ? nullptr : d.vertexFaceStart.data();
        f.vertexFaces = d.vertexFaces.empty() ? nullptr : d.vertexFaces.data();
        f.numFaces = d.numFaces;
        f.numFaceEntries = d.numFaceEntries;
        f.faceEntries = d.faceEntries.data();
        f.faceNormals = d.faceNormals.data();
        f.faceColour = d.faceColour;
        f.faceColours = d.faceColours.empty() ? nullptr : d.faceColours.data();
    }
    f.smooth = smoothFaces;
    // Transparency reaches the face set only when the transparent flag is on; otherwise the faces
    // are opaque whatever transparencyLevel holds.
    f.transparency = transparent ? transparencyLevel : 0.0f;
    return f;
}

LineSet vkoGraphicObj::lineSet() const {
    const GraphicData& d = *data;
    LineSet l;
    l.numVertices = d.numVertices;
    l.vertices = d.vertexCoords.data();
    l.vertexColour = d.vertexColour;
    l.vertexColours = d.vertexColours.empty() ? nullptr : d.vertexColours.data();
    l.numSegments = d.numLineSegs;
    l.segments = d.lineSegs.data();
    l.segmentColour = d.lineColour;
    l.segmentColours = d.lineColours.empty() ? nullptr : d.lineColours.data();
    l.width = static_cast<float>(lineWidth);
    l.smooth = smoothLines;
    return l;
}

PointSet vkoGraphicObj::pointSet() const {
    const GraphicData& d = *data;
    PointSet p;
    p.count = d.numVertices;
    p.vertices = d.vertexCoords.data();
    p.colour = d.vertexColour;
    p.colourValues = d.vertexColours.empty() ? nullptr : d.vertexColours.data();
    p.size = pointSize;
    return p;
}

// A kind without data is neither compiled nor called, and its dirty flag stays set until it has
// data.
bool vkoGraphicObj::kindHasData(int kind) const {
    const GraphicData& d = *data;
    switch (kind) {
        case LIST_FACES: return d.numFaces > 0;
        // Only once the worker has been seen to finish writing it.
        case LIST_REDUCED_FACES: return d.reducedReady && d.reduced.numFaces > 0;
        case LIST_LINES: return d.numLineSegs > 0;
        case LIST_VERTICES: return d.numVertices > 0;
        // 3D texts are the text records of kind 1; draw2D uses those of kind 0.
        case LIST_TEXTS3D: return d.texts && d.texts->kind == 1 && d.texts->numTexts > 0;
        default: return false;
    }
}

// The faces flag enables both the full and the reduced face lists; 3D texts follow the overlay
// flag.
bool vkoGraphicObj::kindEnabled(int kind) const {
    switch (kind) {
        case LIST_FACES:
        case LIST_REDUCED_FACES: return faces;
        case LIST_LINES: return lines;
        case LIST_VERTICES: return vertices;
        case LIST_TEXTS3D: return overlay;
        default: return false;
    }
}

// Compiling always reports true; a direct emit returns the renderer's result, which the copy loops
// use to stop after a failed copy.
bool vkoGraphicObj::emitKind(Graphics* r, int kind, bool compile) {
    switch (kind) {
        case LIST_FACES:
        case LIST_REDUCED_FACES: {
            FaceSet f = faceSet(kind == LIST_REDUCED_FACES);
            if (compile) {
                r->compileFaces(f);
                return true;
            }
            return r->emitFaces(f);
        }
        case LIST_LINES: {
            LineSet l = lineSet();
            if (compile) {
                r->compileLines(l);
                return true;
            }
            return r->emitLines(l);
        }
        case LIST_VERTICES: {
            PointSet p = pointSet();
            if (compile) {
                r->compilePoints(p);
                return true;
            }
            return r->emitPoints(p);
        }
        case LIST_TEXTS3D:
            if (compile) {
                // The list kind is passed as the text identifier.
                r->compileText3D(kind, *data->texts);
                return true;
            }
            return r->emitText3D(kind, *data->texts);
        default: return false;
    }
}

// ------------------------------------------------------------------ draw3D

void vkoGraphicObj::draw3D(Graphics* r, vkoViewport* viewport, int passFlags) {
    // Returns before touching renderer state when there is no renderer, no data or the object is
    // hidden.
    if (!r || !data || !isVisible()) return;
    const bool sparseFrame = passFlags & DRAW_PASS_SPARSE;
    const bool transparentPass = passFlags & DRAW_PASS_TRANSPARENT;
    const bool textPass = passFlags & DRAW_PASS_TEXT3D;
    const bool facesOnly = passFlags & DRAW_PASS_FACES_ONLY;
    if (!modeAllowsFrame(drawMode, sparseFrame)) return;
    bool anything = false;
    // Any data of any kind, enabled or not, in this pass or not, is enough to go on.
    for (int k = 0; k < NUM_LIST_KINDS; ++k) anything = anything || kindHasData(k);
    if (!anything) return;

    // A pass without the transparent flag is the opaque pass.
    preparePick(r, !transparentPass, textPass);
    // The renderer takes the crease limit as a cosine: the default 75 degrees gives about 0.259.
    r->creaseThreshold = static_cast<float>(std::cos(creaseAngle * kPi / 180.0));
    r->polygonOffset = polygonOffset;
    // Textures are used only when drawTexture is on and the texture record has pixels.
    const bool textured = drawTexture && data->texture && !data->texture->pixels.empty();
    const TextureRecord* texture = textured ? data->texture.get() : nullptr;

    // The 3D-text pass draws only 3D texts, and every other pass excludes them; a faces-only pass
    // keeps both face lists.
    auto kindInPass = [&](int k) {
        if (k == LIST_TEXTS3D) return textPass;
        if (textPass) return false;
        if (facesOnly) return k == LIST_FACES || k == LIST_REDUCED_FACES;
        return true;
    };

    // List builds bake the colours in and immediate renderers look them up
    // as they draw: either way the renderer needs this object's map and bounds.
    useColourMap(r, *data);
    // Compile phase: only dirty lists that belong to this pass, have data and are enabled are
    // rebuilt. Lists of other passes or disabled kinds stay dirty and are rebuilt when they are
    // next drawn.
    if (usesLists(r)) {
        for (int k = 0; k < NUM_LIST_KINDS; ++k) {
            if (!listDirty[k] || !kindInPass(k) || !kindHasData(k) || !kindEnabled(k)) continue;
            r->beginList(objectid, k, textured, texture);
            emitKind(r, k, true);
            r->endList();
            listDirty[k] = false;
        }
    }

    // Nothing of this object belongs to this pass (typically the 3D-text pass
    // of an object without 3D texts): skip the placement and mirror work.
    bool drawable = false;
    for (int k = 0; k < NUM_LIST_KINDS; ++k) drawable = drawable || (kindInPass(k) && kindHasData(k) && kindEnabled(k));
    if (!drawable) {
        // endPlacement is not reached on this path, so the two settings it would reset are reset
        // here.
        r->creaseThreshold = 0.0f;
        r->pickable = true;
        return;
    }

    bool pushed = beginPlacement(r, viewport);
    bool mirrorAccepted = false;
    // Pass 0 draws normally; pass 1 draws the mirrored copy when a mirror plane is visible, and
    // ends at once if the renderer rejects the plane.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (!mirrorPlaneVisible) break;
            r->pushMatrix();
            mirrorAccepted = r->setMirror(mirrorPlanePt1, mirrorPlanePt2, mirrorPlanePt3);
            if (!mirrorAccepted) {
                r->popMatrix();
                break;
            }
            // The mirror flag and the extra matrix last only for the mirrored copy and are undone
            // at the end of pass 1.
            r->mirrored = true;
            // The mirror plane itself is drawn once, in the mirrored pass, sized to the viewport's
            // world box.
            if (mirrorPlanePlaneVisible && viewport) {
                float b[6];
                if (viewport->worldBounds(b)) {
                    float points[9];
                    std::copy(mirrorPlanePt1, mirrorPlanePt1 + 3, points);
                    std::copy(mirrorPlanePt2, mirrorPlanePt2 + 3, points + 3);
                    std::copy(mirrorPlanePt3, mirrorPlanePt3 + 3, points + 6);
                    r->drawMirrorPlane(points, b);
                }
            }
        }
        for (int k = 0; k < NUM_LIST_KINDS; ++k) {
            if (!kindInPass(k) || !kindHasData(k) || !kindEnabled(k)) continue;
            // With a list renderer only lists that have been compiled are called.
            if (usesLists(r) && listDirty[k]) continue;
            const bool faceKind = k == LIST_FACES || k == LIST_REDUCED_FACES;
            // Only faces with the transparent flag and a non-zero level are drawn in the
            // transparent pass; every other kind goes to the opaque pass.
            const bool kindTransparent = faceKind && transparent && transparencyLevel != 0.0f;
            if (kindTransparent != transparentPass) continue;
            // Full faces draw on non-sparse frames unless lodAlways, and always under
            // DRAW_ALWAYS_ON; reduced faces draw on sparse frames or with lodAlways, never under
            // DRAW_ALWAYS_ON. Example: a sparse DRAW_NORMAL frame before the reduction is ready
            // draws no faces at all.
            if (k == LIST_FACES && !((!sparseFrame && !lodAlways) || drawMode == DRAW_ALWAYS_ON)) continue;
            if (k == LIST_REDUCED_FACES && !((sparseFrame || lodAlways) && drawMode != DRAW_ALWAYS_ON)) continue;
            // Lighting applies only to face kinds.
            const bool lit = faceKind && lighting && faces;
            r->beginCall(objectid, k, kindTransparent, lit, specular, textured && faceKind, texture, cullingMode);
            // 3D texts draw once; the other kinds draw numInstances copies, at least one.
            const int copies = k == LIST_TEXTS3D ? 1 : std::max(1, numInstances);
            // The push confines the accumulated replication steps to this kind.
            if (copies > 1) r->pushMatrix();
            for (int copy = 0; copy < copies; ++copy) {
                if (copy > 0) applyReplicationStep(r);
                r->beginCopy(copy);
                bool drew = emitKind(r, k, false);
                r->endCopy();
                // A failed emit stops the remaining copies of this kind.
                if (!drew) break;
            }
            if (copies > 1) r->popMatrix();
            r->endCall();
        }
        if (pass == 1) {
            r->mirrored = false;
            r->popMatrix();
        }
    }
    endPlacement(r, pushed);
}

// ------------------------------------------------------------ drawPrimitive

void vkoGraphicObj::drawPrimitive(Graphics* r, vkoViewport* viewport, int passFlags) {
    if (!r || !data || !isVisible() || !data->primitive.present()) return;
    const bool sparseFrame = passFlags & DRAW_PASS_SPARSE;
    const bool transparentPass = passFlags & DRAW_PASS_TRANSPARENT;
    if (!modeAllowsFrame(drawMode, sparseFrame)) return;

    preparePick(r, !transparentPass, false);
    r->creaseThreshold = static_cast<float>(std::cos(creaseAngle * kPi / 180.0));
    r->polygonOffset = polygonOffset;
    const bool textured = drawTexture && data->texture && !data->texture->pixels.empty();
    const TextureRecord* texture = textured ? data->texture.get() : nullptr;

    auto enabled = [&](int kind) {
        // Primitive faces are enabled only on non-sparse frames; any other kind index is treated
        // as lines.
        return kind == PRIM_LIST_FACES ? (faces && !sparseFrame) : lines;
    };
    auto hasData = [&](int kind) {
        const MeshRecord& s = data->primitive.shape;
        // Type 52 has no template: its instances are drawn as pickable points.
        return kind == PRIM_LIST_FACES ? (s.numFaces > 0 || data->primitive.type == 52) : s.numLineSegs > 0;
    };

    if (usesLists(r)) {
        for (int kind = 0; kind < NUM_PRIMITIVE_LIST_KINDS; ++kind) {
            // Primitive dirty flags follow the five list-kind flags, so primitive kind n uses
            // listDirty[NUM_LIST_KINDS + n].
            bool& dirty = listDirty[NUM_LIST_KINDS + kind];
            if (!dirty || !enabled(kind) || !hasData(kind)) continue;
            r->beginPrimitiveList(objectid, kind, textured, texture);
            data->EmitPrimitive(r, kind, true, *this);
            r->endPrimitiveList();
            dirty = false;
        }
    }

    // Unlike draw3D, the primitive pass has no text or faces-only filter and never draws the
    // mirror plane itself.
    bool pushed = beginPlacement(r, viewport);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (!mirrorPlaneVisible) break;
            r->pushMatrix();
            if (!r->setMirror(mirrorPlanePt1, mirrorPlanePt2, mirrorPlanePt3)) {
                r->popMatrix();
                break;
            }
            r->mirrored = true;
        }
        for (int kind = 0; kind < NUM_PRIMITIVE_LIST_KINDS; ++kind) {
            if (!enabled(kind) || !hasData(kind)) continue;
            if (usesLists(r) && listDirty[NUM_LIST_KINDS + kind]) continue;
            const bool faceKind = kind == PRIM_LIST_FACES;
            const bool kindTransparent = faceKind && transparent && transparencyLevel != 0.0f;
            if (kindTransparent != transparentPass) continue;
            const bool lit = faceKind && lighting && faces;
            r->beginPrimitiveCall(objectid, kind, kindTransparent, lit, specular, textured && faceKind, texture,
                                  cullingMode, kindTransparent ? transparencyLevel : 0.0f);
            const int copies = std::max(1, numInstances);
            if (copies > 1) r->pushMatrix();
            for (int copy = 0; copy < copies; ++copy) {
                if (copy > 0) applyReplicationStep(r);
                r->beginPrimitiveCopy(copy);
                bool drew = data->EmitPrimitive(r, kind, false, *this);
                r->endPrimitiveCopy();
                if (!drew) break;
            }
            if (copies > 1) r->popMatrix();
            r->endPrimitiveCall();
        }
        if (pass == 1) {
            r->mirrored = false;
            r->popMatrix();
        }
    }
    endPlacement(r, pushed);
}

// ------------------------------------------------------------------ draw2D

void vkoGraphicObj::draw2D(Graphics* r, bool secondPass, int viewportIndex) {
    if (!r || !data || !isVisible()) return;
    GraphicData& d = *data;
    // The index is masked to 0..31 so the shift stays defined. Example: viewport 3 gives bit 8.
    // The initial kAllViewportTexts covers bits 0..15 only.
    const unsigned viewportBit = 1u << (viewportIndex & 31);
    // Only text records of kind 0 are 2D texts.
    const bool haveTexts = d.texts && d.texts->kind == 0 && d.texts->numTexts > 0;
    const bool haveLines = d.numOverlays > 0;
    auto present = [&](int kind) {
        switch (kind) {
            case OVERLAY_LABEL: return d.label != nullptr;
            case OVERLAY_IMAGE: return d.hasImage();
            case OVERLAY_LINES: return haveLines;
            case OVERLAY_TEXTS: return haveTexts;
            default: return false;
        }
    };
    // The overlay line view points into the data and is rebuilt on every call.
    OverlayLineSet overlayLines;
    overlayLines.objectId = objectid;
    overlayLines.points = d.overlayPoints.data();
    overlayLines.count = d.numOverlays;
    overlayLines.segments = d.overlaySegs.data();
    overlayLines.colourValues = d.overlayColours.data();

    auto compile = [&](int kind) {
        r->beginOverlayList(objectid, kind);
        switch (kind) {
            case OVERLAY_LABEL: r->compileLabel(*d.label); break;
            case OVERLAY_IMAGE: r->compileImage(*d.image); break;
            case OVERLAY_LINES: r->compileOverlayLines(overlayLines); break;
            case OVERLAY_TEXTS: r->compileText2D(objectid, *d.texts); break;
        }
        r->endOverlayList();
    };
    useColourMap(r, *data);
    // 2D texts keep one dirty bit per viewport, each other overlay kind a single flag. Example:
    // 0xFFFF after compiling for viewport 2 becomes 0xFFFB, and the other viewports still compile
    // their own.
    if (usesLists(r)) {
        for (int kind = 0; kind < NUM_OVERLAY_KINDS; ++kind) {
            if (!present(kind)) continue;
            if (kind == OVERLAY_TEXTS) {
                if (!(textViewportDirty & viewportBit)) continue;
                compile(kind);
                textViewportDirty &= ~viewportBit;
            } else if (overlayDirty[kind]) {
                compile(kind);
                overlayDirty[kind] = false;
            }
        }
    }
    // A list backend calls the list it compiled (placing labels and images);
    // a backend without lists draws the item directly.
    const bool lists = usesLists(r);
    for (int kind = 0; kind < NUM_OVERLAY_KINDS; ++kind) {
        if (!present(kind)) continue;
        // Images are drawn only in the second pass; labels, lines and texts only in the first.
        if ((kind == OVERLAY_IMAGE) != secondPass) continue;
        r->beginOverlayCall(objectid, kind);
        // Only labels and images fill the placement; lines and texts pass it with its default
        // values.
        OverlayPlacement placement;
        if (kind == OVERLAY_LABEL) {
            placement.position[0] = d.label->position[0];
            placement.position[1] = d.label->position[1];
            placement.scale = d.label->size;
        } else if (kind == OVERLAY_IMAGE) {
            std::copy(d.image->position, d.image->position + 3, placement.position);
            placement.scale = d.image->scale;
            placement.alignment = d.image->alignment;
            // The image size goes into extents[2] and extents[3] as floats.
            placement.extents[2] = static_cast<float>(d.image->width);
            placement.extents[3] = static_cast<float>(d.image->height);
        }
        if (lists) {
            r->callOverlayItem(kind, placement);
        } else {
            switch (kind) {
                case OVERLAY_LABEL: r->emitLabel(*d.label); break;
                case OVERLAY_IMAGE: r->emitImage(*d.image); break;
                case OVERLAY_LINES: r->emitOverlayLines(overlayLines); break;
                case OVERLAY_TEXTS: r->emitText2D(objectid, *d.texts); break;
            }
        }
        r->endOverlayCall();
    }
}
