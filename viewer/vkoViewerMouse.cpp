// The pointer interpreter's binding tables, their rebinding by the host, the
// view actions (rotate, zoom, pan, zoom box, pivot, light, wheel) and the
// cursor chosen by the pointer position.
#include <algorithm>
#include <cmath>

#include "render/GLWindow.h"
#include "render/Graphics.h"
#include "render/VWindow.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {
constexpr int kLeft = VWindow::kLeft, kRight = VWindow::kRight, kMiddle = VWindow::kMiddle;
constexpr int kShift = VWindow::kShift, kCtrl = VWindow::kControl;

// Zoom factor of a signed amount: t + 1 growing, 1 / (1 - t) shrinking, so
// equal and opposite amounts cancel.
float zoomFactor(float t) { return t >= 0.0f ? t + 1.0f : 1.0f / (1.0f - t); }

// One rebindable function: its cursor index plus the press, drag and release actions that
// SetMouseFunction copies into a binding.
struct FunctionCode {
    int code;
    int cursor;
    vkoViewer::MouseAction press, drag, release;
};
}  // namespace

std::vector<vkoViewer::MouseBinding> vkoViewer::BuiltinMouseTable() {
    using V = vkoViewer;
    // Arguments run press, drag, release, double click, click; no pick callback is set here.
    auto entry = [](int button, int modifiers, int cursor, MouseAction press, MouseAction drag, MouseAction release,
                    MouseAction doubleClick, MouseAction click) {
        MouseBinding b;
        b.button = button;
        b.modifiers = modifiers;
        b.cursor = cursor;
        b.press = press;
        b.drag = drag;
        b.release = release;
        b.doubleClick = doubleClick;
        b.click = click;
        return b;
    };
    // One binding for each of the three buttons under each of the four Shift/Ctrl combinations,
    // twelve in all. Shift+Ctrl middle has no action. Click and double click are used only by
    // plain left (pivot) and Shift+Ctrl right (pick).
    return {
        entry(kLeft, 0, 7, &V::BeginMove, &V::RotateDrag, &V::EndMove, nullptr, &V::SetPivotAtPointer),
        entry(kMiddle, 0, 8, &V::BeginMove, &V::ZoomDrag, &V::EndMove, nullptr, nullptr),
        entry(kRight, 0, 5, &V::BeginMove, &V::PanDrag, &V::EndMove, nullptr, nullptr),
        entry(kLeft, kShift, 2, &V::ZoomBoxBegin, &V::ZoomBoxUpdate, &V::ZoomBoxEnd, nullptr, nullptr),
        entry(kMiddle, kShift, 13, nullptr, nullptr, &V::ZoomInAtPoint, nullptr, nullptr),
        entry(kRight, kShift, 13, nullptr, nullptr, &V::ZoomOutAtPoint, nullptr, nullptr),
        entry(kLeft, kCtrl, 10, &V::BeginMove, &V::RotateZDrag, &V::EndMove, nullptr, nullptr),
        entry(kMiddle, kCtrl, 4, nullptr, &V::MoveLightDrag, nullptr, nullptr, nullptr),
        entry(kRight, kCtrl, 13, nullptr, nullptr, &V::SetPivotAtPointer, nullptr, nullptr),
        entry(kLeft, kShift | kCtrl, 1, &V::DragBegin, &V::DragObject, &V::DragEnd, nullptr, nullptr),
        entry(kMiddle, kShift | kCtrl, 13, nullptr, nullptr, nullptr, nullptr, nullptr),
        entry(kRight, kShift | kCtrl, 13, nullptr, nullptr, nullptr, &V::PickPointAction, nullptr),
    };
}

std::vector<vkoViewer::WheelBinding> vkoViewer::BuiltinWheelTable() {
    // One binding for each Shift/Ctrl combination. SetWheelFunction can only change these four,
    // not add others.
    return {{0, &vkoViewer::WheelZoom},
            {kShift, &vkoViewer::WheelRotateX},
            {kShift | kCtrl, &vkoViewer::WheelRotateY},
            {kCtrl, &vkoViewer::WheelRotateZ}};
}

std::vector<vkoViewer::MouseBinding> vkoViewer::PolygonMouseTable(bool inside) {
    // These replace the pointer bindings during a polygon selection. Left release adds a point,
    // left double click closes the polygon and right release removes a point. The inside variant
    // does the same under Ctrl.
    MouseBinding add, remove;
    add.button = kLeft;
    remove.button = kRight;
    add.modifiers = remove.modifiers = inside ? kCtrl : 0;
    add.release = inside ? &vkoViewer::AddPolygonPointInside : &vkoViewer::AddPolygonPoint;
    add.doubleClick = inside ? &vkoViewer::ClosePolygonInside : &vkoViewer::ClosePolygon;
    remove.release = &vkoViewer::RemovePolygonPointAction;
    return {add, remove};
}

vkoViewer::MouseBinding* vkoViewer::FindMouseBinding(int button, int modifiers) {
    // Matches exactly, so a binding for Shift does not serve Shift+Ctrl. Only mouseTable is
    // searched.
    for (MouseBinding& b : mouseTable)
        if (b.button == button && b.modifiers == modifiers) return &b;
    return nullptr;
}

bool vkoViewer::SetMouseFunction(int button, int modifiers, int code) {
    using V = vkoViewer;
    // Function codes the host may bind. Codes not listed (17, 19, 24 and any past 25) make
    // SetMouseFunction fail, and code 25 clears all three actions. Codes 7 and 10 bind the same
    // rotation.
    static const FunctionCode kCodes[] = {
        {0, 7, &V::BeginMove, &V::RotateDrag, &V::EndMove},
        {1, 8, &V::BeginMove, &V::ZoomDrag, &V::EndMove},
        {2, 8, &V::BeginMove, &V::FastZoomDrag, &V::EndMove},
        {3, 5, &V::BeginMove, &V::PanDrag, &V::EndMove},
        {4, 2, &V::ZoomBoxBegin, &V::ZoomBoxUpdate, &V::ZoomBoxEnd},
        {5, 13, &V::ZoomInAtPoint, nullptr, nullptr},
        {6, 13, &V::ZoomOutAtPoint, nullptr, nullptr},
        {7, 10, &V::BeginMove, &V::RotateZDrag, &V::EndMove},
        {8, 4, nullptr, &V::MoveLightDrag, nullptr},
        {9, 13, &V::SetPivotAtPointer, nullptr, nullptr},
        {10, 10, &V::BeginMove, &V::RotateZDrag, &V::EndMove},
        {11, 11, &V::BeginMove, &V::RotateXDrag, &V::EndMove},
        {12, 12, &V::BeginMove, &V::RotateYDrag, &V::EndMove},
        {13, 1, &V::DragBegin, &V::DragObject, &V::DragEnd},
        {14, 1, &V::PickPointAction, nullptr, nullptr},
        {15, 1, &V::AddPolygonPoint, nullptr, nullptr},
        {16, 1, &V::ZoomBoxBegin, &V::ZoomBoxUpdate, &V::RectangleEnd},
        {18, 1, &V::HoverPickAction, nullptr, nullptr},
        {20, 1, &V::SurfacePick, nullptr, nullptr},
        {21, 1, &V::AddPolygonPointInside, nullptr, nullptr},
        {22, 1, &V::ZoomBoxBegin, &V::ZoomBoxUpdate, &V::RectangleEndInside},
        {23, 1, &V::SurfacePickInside, nullptr, nullptr},
        {25, 0, nullptr, nullptr, nullptr},
    };
    const FunctionCode* f = nullptr;
    // The last entry with the code wins; the codes are distinct, so there is only one.
    for (const FunctionCode& c : kCodes)
        if (c.code == code) f = &c;
    if (!f) return false;
    MouseBinding* b = FindMouseBinding(button, modifiers);
    if (!b) return false;
    // Only the cursor and the three actions change; click, double click and the pick callback stay
    // as they were bound.
    b->cursor = f->cursor;
    b->press = f->press;
    b->drag = f->drag;
    b->release = f->release;
    // Rebinding plain left also switches the window's cursor at once.
    if (button == kLeft && modifiers == 0 && glWindow) static_cast<VWindow*>(glWindow)->setCursorIndex(f->cursor);
    return true;
}

bool vkoViewer::SetWheelFunction(int modifiers, int code) {
    MouseAction action;
    // Accepts wheel codes 1 (zoom), 2 (reversed zoom), 7 (rotate about z) and 25 (no action); any
    // other code fails.
    switch (code) {
    case 1: action = &vkoViewer::WheelZoom; break;
    case 2: action = &vkoViewer::WheelZoomReversed; break;
    case 7: action = &vkoViewer::WheelRotateZ; break;
    case 25: action = nullptr; break;
    default: return false;
    }
    // During a polygon selection the wheel is off; the change applies to
    // the table that comes back afterwards.
    std::vector<WheelBinding>& table = polygonSelecting ? savedWheelTable : wheelTable;
    for (WheelBinding& b : table)
        if (b.modifiers == modifiers) {
            b.action = action;
            return true;
        }
    return false;
}

bool vkoViewer::SetPickCallback(int button, int modifiers, PickCallback callback) {
    // As with the wheel, the callback goes to the saved table while a polygon selection has
    // replaced the live one.
    std::vector<MouseBinding>& table = polygonSelecting ? savedMouseTable : mouseTable;
    for (MouseBinding& b : table)
        if (b.button == button && b.modifiers == modifiers) {
            b.pickCallback = callback;
            return true;
        }
    return false;
}

// ------------------------------------------------------------------ cursor

void vkoViewer::ChooseCursorAt(VWindow* w) {
    // Only the rotation cursors 7, 10, 11 and 12 are re-chosen by region; other cursors fall
    // through to the pick cursor below.
    const int c = w->cursorIndex;
    if (c == 7 || c == 10 || c == 11 || c == 12) {
        // Free rotation in the middle, about y near the sides, about x near
        // the bottom and top, about z in the corners between.
        const double x = w->pointerX - w->activeLeft, y = w->pointerY - w->activeBottom;
        const double width = w->activeWidth, height = w->activeHeight;
        const double cx = x - width / 2.0, cy = y - height / 2.0, r = w->activeSize / 2.0;
        int code;
        if (cx * cx + cy * cy < r * r)
            code = 0;
        else if (x < 0.05 * width || x > 0.95 * width)
            code = 12;
        else if (y < 0.05 * height || y > 0.95 * height)
            code = 11;
        else
            code = 10;
        // Maps a region code to its cursor: 0 to 7, and 10, 11 and 12 to themselves. The left
        // binding is rebound only when its cursor differs, so moves within one region change
        // nothing.
        static const int kCursorOfCode[13] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12};
        MouseBinding* left = FindMouseBinding(kLeft, 0);
        if (left && left->cursor != kCursorOfCode[code]) SetMouseFunction(kLeft, 0, code);
        if (left && w->cursorIndex != left->cursor) w->setCursorIndex(left->cursor);
        return;
    }
    // Pick cursors apply only in interpreter pick modes 0 and 3. One cursor is shown when the
    // renderer reports no hits; over hits the cursor depends on whether dragging is enabled.
    if (interpreterPickMode != 0 && interpreterPickMode != 3) return;
    if (!renderer || renderer->hits().empty())
        w->setCursorIndex(6);
    else
        w->setCursorIndex(draggingEnabled ? 3 : 1);
}

// ------------------------------------------------------------ view actions

void vkoViewer::ViewChangedNotification() {
    // Runs the callback at most once per pending change. The flag is cleared even without a
    // callback, so those changes are not reported later.
    if (!viewChangedPending) return;
    if (viewChangedCallback) viewChangedCallback(this);
    viewChangedPending = false;
}

void vkoViewer::BeginMove(VWindow*) {
    // Pairs with EndMove: the view is pushed once at press, not on each drag event, and is flagged
    // as moving until release.
    interacting = true;
    TransformView(5, 0, 0, 0, 0, false);
    SetViewMoving(true);
}

void vkoViewer::EndMove(VWindow* w) {
    // Moving is switched off with drawing suspended; then the active viewport is marked and one
    // Redraw draws the final view.
    const bool previous = SuspendDrawing(true);
    SetViewMoving(false);
    interacting = false;
    if (w && w->activeViewport) w->activeViewport->needsRedraw = 1;
    SuspendDrawing(previous);
    Redraw();
}

void vkoViewer::RotateDrag(VWindow* w) {
    // A drag across activeSize pixels turns 360. With activeSize 400, a 100-pixel horizontal move
    // turns the second angle by 90. Vertical motion is negated into the first angle.
    const float s = float(w->activeSize);
    TransformView(0, -float(w->pointerY - w->previousY) * 360.0f / s, float(w->pointerX - w->previousX) * 360.0f / s,
                  0, 0, true);
}

void vkoViewer::RotateXDrag(VWindow* w) {
    TransformView(0, -float(w->pointerY - w->previousY) * 360.0f / float(w->activeSize), 0, 0, 0, true);
}

void vkoViewer::RotateYDrag(VWindow* w) {
    TransformView(0, 0, float(w->pointerX - w->previousX) * 360.0f / float(w->activeSize), 0, 0, true);
}

void vkoViewer::RotateZDrag(VWindow* w) {
    // Vertical motion drives the third angle, and horizontal motion is ignored.
    TransformView(0, 0, 0, -float(w->pointerY - w->previousY) * 360.0f / float(w->activeSize), 0, true);
}

void vkoViewer::ZoomDrag(VWindow* w) {
    // Example with activeSize 400: a move of -40 gives t = 0.22 and factor 1.22, while +40 gives t
    // = -0.22 and factor 1 / 1.22. Moving back and forth therefore returns to the start.
    const float t = -float(w->pointerY - w->previousY) / float(w->activeSize) * 2.2f;
    TransformView(3, 0, 0, 0, zoomFactor(t), true);
}

void vkoViewer::FastZoomDrag(VWindow* w) {
    // Opposite in sign to ZoomDrag and over three times the rate: 7 against 2.2 per activeSize.
    const float t = float(w->pointerY - w->previousY) / float(w->activeSize) * 7.0f;
    TransformView(3, 0, 0, 0, zoomFactor(t), true);
}

void vkoViewer::PanDrag(VWindow* w) {
    const float s = float(w->activeSize);
    // Pan amounts are pointer motion in units of activeSize, not pixels.
    TransformView(1, float(w->pointerX - w->previousX) / s, float(w->pointerY - w->previousY) / s, 0, 0, true);
}

void vkoViewer::ZoomAtPoint(VWindow* w, float factor) {
    const float s = float(w->activeSize);
    // Pushes on its own because it runs from a single press or release without BeginMove. The
    // offsets are the pointer's distance from the viewport centre in activeSize units.
    TransformView(5, 0, 0, 0, 0, false);
    TransformView(4, (float(w->pointerX - w->activeLeft) - float(w->activeWidth) / 2.0f) / s,
                  (float(w->pointerY - w->activeBottom) - float(w->activeHeight) / 2.0f) / s, 0, factor, true);
}

// The in and out factors are reciprocals, so one of each leaves the scale unchanged, and two
// zoom-ins double it.
void vkoViewer::ZoomInAtPoint(VWindow* w) { ZoomAtPoint(w, 1.414214f); }
void vkoViewer::ZoomOutAtPoint(VWindow* w) { ZoomAtPoint(w, 1.0f / 1.414214f); }

void vkoViewer::SetPivotAtPointer(VWindow* w) {
    float point[3];
    // Searches a 21 × 21 pixel box around the pointer. With no surface there, neither the push nor
    // the pivot happens.
    if (!SurfacePointNear(w->pointerX - 10, w->pointerY + 10, w->pointerX + 10, w->pointerY - 10, point)) return;
    TransformView(5, 0, 0, 0, 0, false);
    TransformView(2, point[0], point[1], point[2], 0, true);
}

void vkoViewer::MoveLightDrag(VWindow* w) {
    const float s = float(w->activeSize);
    // A drag across activeSize moves the light by 180 on each axis, with horizontal motion
    // negated.
    AdjustLight(-float(w->pointerX - w->previousX) * 180.0f / s, float(w->pointerY - w->previousY) * 180.0f / s);
}

bool vkoViewer::SurfacePointNear(int x0, int y0, int x1, int y1, float point[3]) {
    // The window is made current, and the viewport under the box centre is set up on the renderer
    // before the depth is read. The unprojection therefore uses that viewport's view.
    vkoViewport* v = ViewportAt((x0 + x1) / 2, (y0 + y1) / 2);
    if (!v || !renderer) return false;
    MakeWindowCurrent();
    v->setup(renderer);
    int x = 0, y = 0;
    float depth = 1.0f;
    if (!renderer->findDepthNear(x0, y0, x1, y1, &x, &y, &depth)) return false;
    const double window[3] = {double(x), double(y), double(depth)};
    return renderer->unprojectToFloat(window, point);
}

void vkoViewer::ClampToActive(VWindow* w, int& x, int& y) const {
    // Clamps to the last pixel inside the viewport. std::max keeps the upper bound at or above the
    // lower when the size is 0, which std::clamp requires.
    x = std::clamp(w->pointerX, w->activeLeft, w->activeLeft + std::max(0, w->activeWidth - 1));
    y = std::clamp(w->pointerY, w->activeBottom, w->activeBottom + std::max(0, w->activeHeight - 1));
}

void vkoViewer::ZoomBoxBegin(VWindow* w) {
    interacting = true;
    // The push marks the viewport although nothing on it changes; a pick at
    // the end of the box may still count on the picture in the window.
    const bool current = FrameIsCurrent();
    TransformView(5, 0, 0, 0, 0, false);
    boxPushedViewport = current ? currentViewport : nullptr;
    boxPushedMarks = currentViewport ? currentViewport->needsRedraw.settings() : 0;
    // The rubber band is called with 1 here, with 3 while dragging and with 2 in EndRubberBand.
    if (renderer) renderer->rubberBand(1, w->pointerX, w->pointerY);
}

void vkoViewer::ZoomBoxUpdate(VWindow* w) {
    int x, y;
    // Clamped so the band's corner stays within the active viewport.
    ClampToActive(w, x, y);
    if (!renderer) return;
    MakeWindowCurrent();
    renderer->rubberBand(3, x, y);
}

void vkoViewer::EndRubberBand() {
    if (!renderer) return;
    // The band's pixels are put back in the window's framebuffer.
    MakeWindowCurrent();
    renderer->rubberBand(2, 0, 0);
}

void vkoViewer::ZoomBoxEnd(VWindow* w) {
    boxPushedViewport = nullptr;
    EndRubberBand();
    interacting = false;
    int x, y;
    ClampToActive(w, x, y);
    const int bw = std::abs(x - w->pressX), bh = std::abs(y - w->pressY);
    // A box with zero width or height acts as a click: the band is already gone, so the viewport
    // is redrawn without a zoom.
    if (bw == 0 || bh == 0) {
        if (currentViewport) currentViewport->needsRedraw = 1;
        Redraw();
        return;
    }
    const float s = float(w->activeSize);
    // Scales so the box fills the viewport, capped at 50. Example: a 400 × 300 viewport and a 99 ×
    // 49 box give 400 / 100 = 4 and 300 / 50 = 6, so the factor is 4.
    const float factor =
        std::min(std::min(float(w->activeWidth) / float(bw + 1), 50.0f), float(w->activeHeight) / float(bh + 1));
    // Twice the box centre's offset from the viewport centre, divided by activeSize; it is halved
    // again for the pan below.
    const float cx = float(x + w->pressX - w->activeWidth - 2 * w->activeLeft) / s;
    const float cy = float(y + w->pressY - w->activeHeight - 2 * w->activeBottom) / s;
    float point[3];
    // When a surface lies under the box, the same mode 2 call that SetPivotAtPointer makes takes
    // its point, and the view pans by half the offset before the zoom. Otherwise only the zoom
    // runs.
    if (SurfacePointNear(w->pressX, w->pressY, x, y, point)) {
        TransformView(2, point[0], point[1], point[2], 0, false);
        TransformView(1, cx / 2.0f, cy / 2.0f, 0, 0, false);
    }
    TransformView(3, cx, cy, 0, factor, true);
}

void vkoViewer::WheelZoom(VWindow* w) {
    BeginMove(w);
    // Each wheel step is 0.025 of zoom, so 4 steps give t = -0.1 and factor 1 / 1.1. Each wheel
    // event is a whole move from BeginMove to EndMove, with its redraw.
    TransformView(3, 0, 0, 0, zoomFactor(-w->wheelSteps * 0.025f), false);
    EndMove(w);
}

void vkoViewer::WheelZoomReversed(VWindow* w) {
    BeginMove(w);
    TransformView(3, 0, 0, 0, zoomFactor(w->wheelSteps * 0.025f), false);
    EndMove(w);
}

void vkoViewer::WheelRotate(VWindow* w, int axis) {
    BeginMove(w);
    float angles[3] = {0, 0, 0};
    // Turns by 5 per wheel step about the chosen axis, with the sign opposite to the steps.
    angles[axis] = -w->wheelSteps * 5.0f;
    TransformView(0, angles[0], angles[1], angles[2], 0, false);
    EndMove(w);
}

void vkoViewer::WheelRotateX(VWindow* w) { WheelRotate(w, 0); }
void vkoViewer::WheelRotateY(VWindow* w) { WheelRotate(w, 1); }
void vkoViewer::WheelRotateZ(VWindow* w) { WheelRotate(w, 2); }
