// Frame drawing: Redraw with its pick passes, double buffering, stereo,
// autofit, the frame-rate meter and automatic sparse drawing; the refresh
// operations, projected area and object dragging.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/GLWindow.h"
#include "render/Graphics.h"
#include "render/GraphicsOGL.h"
#include "scene/GraphicData.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/ViewAxes.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {
// Monotonic milliseconds; the window's clock for the frame meter.
int clockMs() {
    using namespace std::chrono;
    // Only the difference of two readings is used, from FrameStart to UpdateFrameRate, so the
    // steady clock's epoch never matters; the value is narrowed to int.
    return static_cast<int>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

int vkoViewer::WindowClockMs() const { return clockMs(); }

// Output takes precedence, then the suspend check, then the pick passes, then the normal frame;
// false means the renderer was not usable, and true covers both drawn and skipped frames.
bool vkoViewer::Redraw(bool output) {
    MakeWindowCurrent();
    if (viewports.empty()) return true;
    // Output is tested before drawingSuspended, so a pending print still runs while drawing is
    // suspended.
    if (autoPrintPending || output) {
        bool result = PerformOutput();
        FrameEnd(false);
        return result;
    }
    if (drawingSuspended) return true;
    Graphics* r = renderer;
    if (!r) return true;
    // Read before the pick passes clear selectionMode, so FrameEnd knows this was a selection
    // frame and holds back UPDATE_DONE.
    const bool selecting = r->selectionMode;
    if (auto* ogl = dynamic_cast<GraphicsOGL*>(r)) ogl->pickMethod = pickMode;

    // Pick modes 1, 2 and 4 draw the current viewport once as a colour pick pass and end the frame
    // there; no other viewport is drawn.
    if (currentViewport && (pickMode == 1 || pickMode == 2 || pickMode == 4)) {
        if (!r->isUsable(1)) {
            FrameEnd(selecting);
            return false;
        }
        // The pass flag lives only for this one draw, and the mark makes the viewport draw even if
        // nothing in it changed.
        currentViewport->colourPickPass = 1;
        currentViewport->needsRedraw = 1;
        currentViewport->draw(r, false);
        currentViewport->colourPickPass = 0;
        r->colourPickMode = false;
        pickPointValid = false;
        r->finishFrame();
        FrameEnd(selecting);
        return true;
    }
    // Modes 0 and 3 draw a selection pass. Mode 0 depth picks hit by hit, skipping hits on element
    // -1 or on objects no longer known, and stops at the first pick that finds a point; mode 3
    // depth picks once.
    if (currentViewport && (pickMode == 0 || pickMode == 3)) {
        currentViewport->selectionPass = 1;
        currentViewport->needsRedraw = 1;
        currentViewport->draw(r, false);
        currentViewport->selectionPass = 0;
        r->selectionMode = false;
        // Cleared first, so only a DepthPick that succeeds in this frame leaves a valid pick
        // point.
        pickPointValid = false;
        if (pickMode == 0) {
            for (const PickRecord& hit : r->hits()) {
                if (hit.element == -1 || !FindGraphicById(hit.objectId)) continue;
                if (DepthPick()) break;
            }
        } else {
            DepthPick();
        }
        FrameEnd(selecting);
        return true;
    }

    // Normal frame.
    float slotRects[2][4] = {};
    // Rectangles of the first two viewports in viewportOrder, taken before anything is drawn;
    // stereo modes 3 and 4 draw their second image in slot 1's. A missing viewport leaves its slot
    // all zero.
    for (int s = 0; s < 2; ++s)
        if (vkoViewport* v = FindViewportByNumber(viewportOrder[s]))
            v->getRectangle(slotRects[s][0], slotRects[s][1], slotRects[s][2], slotRects[s][3]);
    FrameStart();

    // With double buffering, the first pass draws what is marked and remembers it; those viewports
    // are marked again and drawn in the second pass, so both buffers show the same picture.
    if (r->doubleBuffered) {
        if (!r->isUsable(1)) {
            FrameEnd(selecting);
            // Arms the meter if needed but records no time for a frame that never drew.
            UpdateFrameRate(false);
            return false;
        }
        std::vector<vkoViewport*> wasMarked;
        bool drew = ViewportPass(slotRects, &wasMarked);
        if (!drew) {
            FrameEnd(selecting);
            UpdateFrameRate(false);
            return true;
        }
        r->finishFrame();
        // While interacting, or with viewport layout 1, the second pass is skipped and this first
        // pass is what the meter measures.
        if (interacting || viewportLayout == 1) {
            FrameEnd(selecting);
            UpdateFrameRate(true);
            return true;
        }
        // Bring the other buffer up to date: every viewport drawn into this
        // one is drawn again.
        for (vkoViewport* v : wasMarked) v->needsRedraw = 1;
        // The first pass is not timed here; the second pass restarts the clock in FrameStart and
        // is measured on its own.
        UpdateFrameRate(false);
    }

    FrameStart();
    if (!r->isUsable(1)) {
        FrameEnd(selecting);
        return false;
    }
    // A frame in which no viewport drew took no time worth measuring:
    // counting it would push the rate up and hold back sparse drawing.
    const bool drew = ViewportPass(slotRects, nullptr);
    if (drew) r->finishFrame();
    FrameEnd(selecting);
    if (drew) UpdateFrameRate(true);
    return true;
}

// Returns whether any viewport drew. Without stereo every viewport is autofitted and drawn; with
// stereo only viewportOrder[0]'s viewport is drawn, once for modes 1 and 2, and twice for modes 3
// and 4, the second time in slot 1's rectangle.
bool vkoViewer::ViewportPass(const float slotRects[2][4], std::vector<vkoViewport*>* marked) {
    Graphics* r = renderer;
    if (stereoMode == 0) {
        bool any = false;
        for (vkoViewport* v : viewports) {
            AutofitStep(v);
            // The mark is read before draw, so the list holds the viewports that needed drawing on
            // entry.
            if (marked && v->needsRedraw) marked->push_back(v);
            // draw comes first in the expression: with any first, the || would stop at the first
            // viewport that drew and skip the rest.
            any = v->draw(r, false) || any;
        }
        return any;
    }
    vkoViewport* v = FindViewportByNumber(viewportOrder[0]);
    if (!v) return false;
    // Saved because the first image's draw may clear the mark; the second image is marked again
    // from it so it draws too.
    const bool wasMarked = v->needsRedraw != 0;
    if (marked && wasMarked) marked->push_back(v);
    // The eye offsets and the second image's rectangle belong to this pass
    // only: they are set on the fields, so that they leave no mark and an
    // unchanged viewport is not drawn again on the next frame.
    auto setEye = [this, v](float x) {
        v->eyeOffset[0] = x;
        v->eyeOffset[1] = 0.0f;
        v->eyeOffset[2] = eyeDistance;
    };
    // Modes 1 and 3 put the first image at -eyeSeparation, modes 2 and 4 at +eyeSeparation; with a
    // separation of 0.5 in mode 3 the images are at -0.5, then +0.5 in slot 1's rectangle.
    const float sign = (stereoMode == 1 || stereoMode == 3) ? -1.0f : 1.0f;
    setEye(sign * eyeSeparation);
    bool any = v->draw(r, false);
    if (stereoMode == 3 || stereoMode == 4) {
        float own[4];
        v->getRectangle(own[0], own[1], own[2], own[3]);
        v->left = slotRects[1][0], v->bottom = slotRects[1][1];
        v->width = slotRects[1][2], v->height = slotRects[1][3];
        if (wasMarked) v->needsRedraw = 1;
        setEye(-sign * eyeSeparation);
        any = v->draw(r, false) || any;
        // The viewport's own rectangle comes back before the eye offset is reset to zero.
        v->left = own[0], v->bottom = own[1], v->width = own[2], v->height = own[3];
    }
    setEye(0.0f);
    return any;
}

namespace {

// Assumes unit quaternions: a = (0,0,0,1) and b = (0,0,0,-1) give a dot product of -1, its
// magnitude is within 1e-5 of 1, so they count as the same.
bool SameRotation(const float a[4], const float b[4]) {
    // q and -q are the same rotation.
    double dot = 0.0;
    for (int i = 0; i < 4; ++i) dot += double(a[i]) * b[i];
    return std::fabs(std::fabs(dot) - 1.0) < 1e-5;
}

}  // namespace

// The start view is the isometric view for the current upAxis, so its answer changes whenever
// upAxis does.
bool vkoViewer::ShowsStartView(const vkoViewport* v) const {
    float start[4];
    viewaxes::Isometric(upAxis, start);
    return SameRotation(v->view->rotation.value(), start);
}

// Runs when autofit is on, or when the viewport is not yet centered but holds objects; suspending
// drawing keeps the Redraw inside CenterView from starting a frame within this pass.
void vkoViewer::AutofitStep(vkoViewport* v) {
    if (!(v->autofit || (!v->isCentered && v->objectCount(true) > 0))) return;
    // A hidden viewport has no rectangle of its own in the layout: fitted
    // now it would be fitted to another's and look too small or too large
    // beside the views along the axes once shown.  It is fitted when it is
    // first drawn.
    if (!v->isVisibleFlag) return;
    bool previous = SuspendDrawing(true);
    // The first fit of a flat model (a 2D case one cell thick, a plate) that
    // is still seen from the start view's corner shows it face on instead,
    // where its colours read and its light is not grazing.
    float bounds[6];
    // A negative FlatViewDirection means the bounds are not flat, and the rotation is left as it
    // is.
    if (flatStartFaceOn && !v->isCentered && v->isRotationEnabled && ShowsStartView(v) && v->worldBounds(bounds)) {
        const int direction = viewaxes::FlatViewDirection(bounds);
        if (direction >= 0) {
            float q[4];
            viewaxes::LookAlong(direction, upAxis, q);
            v->view->rotation.set(q[0], q[1], q[2], q[3]);
        }
    }
    // A failed fit leaves isCentered at 0, so the step is tried again on the next frame while the
    // viewport holds objects.
    v->isCentered = CenterView(v) ? 1 : 0;
    SuspendDrawing(previous);
}

// Expects currentViewport and renderer to be set, as Redraw ensures before calling; draws depth
// only, with the axis hidden so the picked point lies on the model, then restores both.
bool vkoViewer::DepthPick() {
    vkoViewport* v = currentViewport;
    Graphics* r = renderer;
    const unsigned char axis = v->isAxisVisibleFlag;
    v->isAxisVisibleFlag = 0;
    r->depthOnly = true;
    v->needsRedraw = 1;
    v->draw(r, false);
    v->setup(r);
    float point[3];
    if (r->pickDepthPoint(point)) {
        for (int i = 0; i < 3; ++i) dragPoint[i] = point[i];
        pickPointValid = true;
    }
    r->depthOnly = false;
    v->isAxisVisibleFlag = axis;
    return pickPointValid;
}

// Switches the current viewport to sparse drawing, never back, when a moving view under
// OUTLINE_AUTO runs below autoSparseFps; SetViewMoving(false) undoes it.
void vkoViewer::FrameStart() {
    if (glWindow) frameStart = WindowClockMs();
    if (interacting && viewMoving && outlineMode == OUTLINE_AUTO && currentViewport && frameRate < autoSparseFps) {
        if (!currentViewport->sparse) {
            currentViewport->sparse = 1;
            currentViewport->needsRedraw = 1;
        }
    }
}

// The view callback fires once per pending change; UPDATE_DONE goes only after a frame that was
// not a selection, once per RESPOND_AFTER_UPDATE.
void vkoViewer::FrameEnd(bool selecting) {
    if (viewChangedPending) {
        if (viewChangedCallback) viewChangedCallback(this);
        viewChangedPending = false;
    }
    if (!selecting && link.writeHandle >= 0 && respondAfterUpdate) {
        link.WriteCommand(LinkStream::Cmd::UPDATE_DONE);
        respondAfterUpdate = false;
    }
}

// The first frame after the meter is disarmed only arms it and its time is dropped; frames with
// measuring false are never recorded.
void vkoViewer::UpdateFrameRate(bool measuring) {
    if (!glWindow) return;
    const int elapsed = WindowClockMs() - frameStart;
    if (!frameMeterArmed) {
        frameMeterArmed = true;
        return;
    }
    if (!measuring) return;
    RecordFrameTime(elapsed);
}

// Keeps the last six frame times and ignores negative entries. Six frames of 20 ms give a sum of
// 120 and a count of 6, so 1000 × 6 / 120 = 50 fps; a sum of 0 or a rate of 1000 or more shows
// 999.9.
void vkoViewer::RecordFrameTime(int elapsed) {
    long long sum = 0;
    int count = 0;
    // When the newest time is already 0, another 0 ms frame does not shift the window, so a run of
    // zero-time frames enters only one zero.
    const bool sample = elapsed > 0 || frameTimes[5] > 0;
    if (sample) {
        for (int i = 0; i < 5; ++i) frameTimes[i] = frameTimes[i + 1];
        frameTimes[5] = elapsed;
    }
    for (int t : frameTimes)
        if (t >= 0) {
            sum += t;
            ++count;
        }
    float rate = sum >= 1 ? 1000.0f * count / static_cast<float>(sum) : 999.9f;
    if (rate >= 1000.0f) rate = 999.9f;
    frameRate = rate;
    if (!frameRateGraphic) return;
    // With the meter on but a sum of 0, the text already shown is left unchanged.
    if (showFrameRate && sum >= 1) {
        char text[32];
        std::snprintf(text, sizeof(text), "%6.1f", frameRate);
        const float position[3] = {0.02f, 0.98f, 0.1f};
        frameRateGraphic->makeText(position, text);
        frameRateGraphic->setProperty(0, 1.0f);
    } else if (!showFrameRate) {
        frameRateGraphic->setProperty(0, 0.0f);
    }
}

// ------------------------------------------------------------ refreshes

void vkoViewer::RefreshAll(bool redraw, bool overlays) {
    MarkAllViewports(false);
    if (overlays)
        for (auto& [id, object] : objectsById) MarkOverlaysDirty(object);
    if (redraw) Redraw();
}

// Marks only the viewports showing this object; a null object does nothing.
void vkoViewer::RefreshGraphic(vkoGraphicObj* object, bool redraw, bool overlays) {
    if (!object) return;
    MarkViewportsShowing(object);
    if (overlays) MarkOverlaysDirty(object);
    if (redraw) Redraw();
}

void vkoViewer::RefreshViewport(bool redraw, bool overlays, vkoViewport* viewport) {
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return;
    v->needsRedraw = 1;
    if (overlays)
        for (vkoGraphicObj* o : v->objects) MarkOverlaysDirty(o);
    if (redraw) Redraw();
}

// Disarmed so the next frame, which rebuilds every viewport's texts, is not counted in the rate.
void vkoViewer::RefreshTexts(bool redraw) {
    frameMeterArmed = false;
    for (auto& [id, object] : objectsById) object->textViewportDirty = vkoGraphicObj::kAllViewportTexts;
    MarkAllViewports(false);
    if (redraw) Redraw();
}

void vkoViewer::MarkOverlaysDirty(vkoGraphicObj* object) {
    for (bool& d : object->overlayDirty) d = true;
    object->textViewportDirty = vkoGraphicObj::kAllViewportTexts;
}

// Returns the fit result; the fitted view is passed on by PropagateView, and the Redraw does
// nothing while drawing is suspended.
bool vkoViewer::CenterView(vkoViewport* viewport) {
    vkoViewport* v = viewport ? viewport : currentViewport;
    if (!v) return false;
    viewChangedPending = true;
    bool fitted = v->fitView(renderer);
    PropagateView(v);
    Redraw();
    return fitted;
}

// A viewport that cannot rotate is only fitted, keeping its orientation.
void vkoViewer::ResetView() {
    vkoViewport* v = currentViewport;
    if (!v) return;
    viewChangedPending = true;
    if (v->isRotationEnabled)
        v->resetView();
    else
        v->fitView(renderer);
    PropagateView(v);
    Redraw();
}

// A negative direction returns to the isometric start view; drawing stays suspended through the
// reset and rotation, so CenterView draws a single frame.
void vkoViewer::LookAlongAxis(int direction) {
    vkoViewport* v = currentViewport;
    if (!v) return;
    const bool previous = SuspendDrawing(true);
    ResetView();
    if (v->isRotationEnabled) {
        float q[4];
        if (direction < 0)
            viewaxes::Isometric(upAxis, q);
        else
            viewaxes::LookAlong(direction, upAxis, q);
        v->view->rotation.set(q[0], q[1], q[2], q[3]);
    }
    SuspendDrawing(previous);
    CenterView();
}

// Valid axes run from -1 to 5. Viewports are collected before upAxis changes, because
// ShowsStartView compares against the start view of the current axis.
void vkoViewer::SetUpAxis(int direction) {
    if (direction < -1 || direction > 5 || direction == upAxis) return;
    // Viewports still at the start view take the new one.
    std::vector<vkoViewport*> atStart;
    for (vkoViewport* v : viewports)
        if (ShowsStartView(v)) atStart.push_back(v);
    upAxis = direction;
    const bool previous = SuspendDrawing(true);
    for (vkoViewport* v : atStart) {
        SetDefaultView(v);
        if (v->objectCount(true) > 0) CenterView(v);
    }
    SuspendDrawing(previous);
    MarkAllViewports(true);
    Redraw();
}

// Under OUTLINE_AUTO, starting a move leaves sparse to FrameStart's rate check; stopping always
// clears sparse, and OUTLINE_NEVER never sets it.
void vkoViewer::SetViewMoving(bool on) {
    viewMoving = on;
    if (!currentViewport || (on && outlineMode == OUTLINE_AUTO)) return;
    const unsigned char sparse = (on && outlineMode != OUTLINE_NEVER) ? 1 : 0;
    if (currentViewport->sparse != sparse) {
        currentViewport->sparse = sparse;
        currentViewport->needsRedraw = 1;
    }
}

void vkoViewer::ResetRenderer(bool redraw) {
    // Every list is built again from the objects on the next frame.
    for (auto& [id, object] : objectsById) object->markAllDirty();
    pickPointValid = false;
    RefreshAll(redraw, false);
}

// Switching off, or passing no direction, keeps the previous direction; a zero vector gives a zero
// direction, so constrained drags then move nothing.
void vkoViewer::SetDragConstraint(bool on, const float direction[3]) {
    dragConstrained = on;
    if (!on || !direction) return;
    double l = std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                         double(direction[2]) * direction[2]);
    for (int i = 0; i < 3; ++i) dragDirection[i] = l > 0 ? static_cast<float>(direction[i] / l) : 0.0f;
}

// Only an orthographic current viewport is measured: maximized with no caption, drawn once, its
// coverage read at the view's scale, then the layout and caption restored. Any other case returns
// 0.
float vkoViewer::ComputeProjectedArea() {
    projectedArea = 0.0f;
    vkoViewport* v = currentViewport;
    if (!v || !v->isOrthographic || !renderer) return 0.0f;
    bool previous = SuspendDrawing(true);
    const int caption = captionHeight;
    const bool maximized = viewportMaximized;
    captionHeight = 0;
    if (!maximized)
        SetMaximized(true);
    else
        PlaceViewport(v, 0, 0, 0, 1, 1);
    v->needsRedraw = 1;
    SuspendDrawing(previous);
    if (renderer->isUsable(0)) {
        v->draw(renderer, true);
        renderer->finishFrame();
        projectedArea = renderer->coverage(v->view->scale);
    }
    previous = SuspendDrawing(true);
    captionHeight = caption;
    RefitLayout(maximized);
    v->needsRedraw = 1;
    SuspendDrawing(previous);
    Redraw();
    return projectedArea;
}

// A start call stores the window position of dragPoint and the pointer's offset from it, and
// returns false. Later calls move only the object of the first hit that the start call recorded.
bool vkoViewer::DragPickedObject(int x, int y, float movement[3], bool start, bool fine) {
    Graphics* r = renderer;
    if (!draggingEnabled || !r || r->hits().empty() || drawingSuspended || !currentViewport) return false;
    currentViewport->setup(r);
    if (start) {
        double p[3] = {dragPoint[0], dragPoint[1], dragPoint[2]}, w[3];
        r->project(p, w);
        dragStart[0] = w[0];
        dragStart[1] = w[1];
        dragOffset[2] = w[2];
        dragWindowPoint[0] = x;
        dragWindowPoint[1] = y;
        draggedObjectId = r->hits().front().objectId;
        dragOffset[0] = x - w[0];
        dragOffset[1] = y - w[1];
        return false;
    }
    if (r->hits().front().objectId != draggedObjectId) return false;
    vkoGraphicObj* object = FindGraphicById(draggedObjectId);
    // An object that no longer exists ends the drag step with true and moves nothing.
    if (!object) return true;
    double window[3];
    // Fine mode keeps the starting x and y and moves only the window depth: a pointer 100 pixels
    // below the start adds 0.01.
    if (fine) {
        window[0] = dragStart[0];
        window[1] = dragStart[1];
        window[2] = dragOffset[2] + (y - dragWindowPoint[1]) / 10000.0;
    } else {
        window[0] = x - dragOffset[0];
        window[1] = y - dragOffset[1];
        window[2] = dragOffset[2];
    }
    double world[3];
    if (!r->unproject(window, world)) return false;
    float move[3];
    for (int i = 0; i < 3; ++i) move[i] = static_cast<float>(world[i] - dragPoint[i]);
    if (dragConstrained) {
        // The move is projected onto the constraint: (1, 1, 0) along (1, 0, 0) gives d = 1 and a
        // move of (1, 0, 0).
        float d = move[0] * dragDirection[0] + move[1] * dragDirection[1] + move[2] * dragDirection[2];
        for (int i = 0; i < 3; ++i) move[i] = d * dragDirection[i];
    }
    for (int i = 0; i < 3; ++i) {
        // dragPoint follows the move, so the next call's delta is measured from here, not from the
        // start.
        dragPoint[i] += move[i];
        if (movement) movement[i] = move[i];
    }
    if (dragMovesObject) {
        float t[3] = {object->offsetTrans[0] + move[0], object->offsetTrans[1] + move[1],
                      object->offsetTrans[2] + move[2]};
        object->setPlacementTranslation(t);
        if (objectMovedCallback) objectMovedCallback(object->objectname.c_str(), 3);
    }
    currentViewport->needsRedraw = 1;
    Redraw();
    return true;
}

void vkoViewer::MakeWindowCurrent() {
    if (glWindow) glWindow->makeDrawingCurrent();
}
