// Managed viewports: the eight layouts, splits, insets, maximizing, viewport
// lookups and the switches that act on the current viewport.
#include <cstring>

#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {

// A slot rectangle in fractions of the window. Its edge bits tell PlaceViewport which sides to
// pull in by half the gap.
struct SlotRect {
    float left, bottom, width, height;
    int edges;  // sides that keep half a gap: 1 right, 2 left, 4 bottom, 8 top
};

// Indexed by layout 1 to 8, with index 0 unused. The first table is how many viewports a layout
// needs (ApplyLayout falls back to layout 1 when fewer exist); the second is how many slots it
// fills. Both hold the same values.
constexpr int kMinimumViewports[9] = {0, 1, 2, 2, 3, 3, 3, 3, 4};
constexpr int kSlotCount[9] = {0, 1, 2, 2, 3, 3, 3, 3, 4};

// Rectangle of a layout slot (1-based) for the given splits.
SlotRect slotRect(int layout, int slot, float sx, float sy) {
    // Example with both splits at 0.5: layout 4 gives slot 1 the top-left quarter {0, 0.5, 0.5,
    // 0.5} with edges 5 (right, bottom). Slot 2 gets the full-height right half and slot 3 the
    // bottom-left quarter. A slot past a layout's count gets the layout's last rectangle, and an
    // unknown layout gets the whole window.
    switch (layout) {
        case 1: return {0, 0, 1, 1, 0};
        case 2: return slot == 1 ? SlotRect{0, sy, 1, 1 - sy, 4} : SlotRect{0, 0, 1, sy, 8};
        case 3: return slot == 1 ? SlotRect{0, 0, sx, 1, 1} : SlotRect{sx, 0, 1 - sx, 1, 2};
        case 4:
            if (slot == 1) return {0, sy, sx, 1 - sy, 5};
            if (slot == 2) return {sx, 0, 1 - sx, 1, 2};
            return {0, 0, sx, sy, 9};
        case 5:
            if (slot == 1) return {0, sy, sx, 1 - sy, 5};
            if (slot == 2) return {sx, sy, 1 - sx, 1 - sy, 6};
            return {0, 0, 1, sy, 8};
        case 6:
            if (slot == 1) return {0, 0, sx, 1, 1};
            if (slot == 2) return {sx, sy, 1 - sx, 1 - sy, 6};
            return {sx, 0, 1 - sx, sy, 10};
        case 7:
            if (slot == 1) return {0, sy, 1, 1 - sy, 4};
            if (slot == 2) return {sx, 0, 1 - sx, sy, 10};
            return {0, 0, sx, sy, 9};
        case 8:
            if (slot == 1) return {0, sy, sx, 1 - sy, 5};
            if (slot == 2) return {sx, sy, 1 - sx, 1 - sy, 6};
            if (slot == 3) return {sx, 0, 1 - sx, sy, 10};
            return {0, 0, sx, sy, 9};
        default: return {0, 0, 1, 1, 0};
    }
}

// Which slots a split moves, per layout.
bool xSplitMoves(int layout) { return layout >= 3; }
// Layout 1 uses no split, layout 2 only the y split and layout 3 only the x split; layouts 4 to 8
// use both. A split the layout does not use is stored but moves nothing.
bool ySplitMoves(int layout) { return layout == 2 || layout >= 4; }

// Used on width and height only; left and bottom are not clamped.
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

// Slots run from 1 to 4 and map through viewportOrder to a viewport number. Any other slot gives
// null, which PlaceViewport ignores.
vkoViewport* vkoViewer::SlotViewport(int slot) const {
    if (slot < 1 || slot > 4) return nullptr;
    return FindViewportByNumber(viewportOrder[slot - 1]);
}

void vkoViewer::PlaceViewport(vkoViewport* viewport, int edges, float l, float b, float w, float h) {
    if (!viewport) return;
    // Gaps need the window size in pixels; without it the fractions are used as given. Example:
    // window 800 wide, gap 10, layout 3 at 0.5. Slot 1 (edges 1) gets width (400 - 5) / 800 =
    // 0.49375. Slot 2 (edges 2) gets left (400 + 5) / 800 = 0.50625 and the same width, leaving 10
    // pixels between them.
    if (edges != 0 && viewportGap != 0 && windowWidth > 0) {
        const float half = viewportGap / 2.0f;
        const float W = static_cast<float>(windowWidth);
        if (edges & 3) w = (w * W - half) / W;
        if (edges & 2) l = (l * W + half) / W;
        // The bottom and top bits each shrink the height by half a gap, but only the bottom bit
        // also raises the bottom edge.
        if ((edges & 12) && windowHeight > 0) {
            const float H = static_cast<float>(windowHeight);
            h = (h * H - half) / H;
            if (edges & 4) b = (b * H + half) / H;
        }
    }
    // The caption is taken off every placement's height, including a maximized viewport with edges
    // 0.
    if (captionHeight != 0 && windowHeight > 0) h = (h * windowHeight - captionHeight) / windowHeight;
    viewport->setRectangle(l, b, clamp01(w), clamp01(h));
}

void vkoViewer::PlaceSlots(float sx, float sy) {
    // Places only the layout's slots, using the given splits. Visibility is not touched here, so
    // callers set it themselves.
    for (int slot = 1; slot <= kSlotCount[viewportLayout]; ++slot) {
        SlotRect r = slotRect(viewportLayout, slot, sx, sy);
        PlaceViewport(SlotViewport(slot), r.edges, r.left, r.bottom, r.width, r.height);
    }
}

void vkoViewer::ApplyLayout(int layout) {
    // No layout is applied while there are no viewports or while in a stereo mode.
    if (viewports.empty() || stereoMode != 0) return;
    // An out-of-range layout, or one needing more viewports than exist, becomes layout 1; for
    // example layout 8 with three viewports.
    if (layout < 1 || layout > 8 || kMinimumViewports[layout] > numViewports) layout = 1;
    // Applying a layout always clears maximizing and makes the slot 1 viewport current.
    viewportMaximized = false;
    viewportLayout = layout;
    HideAllViewports();
    SetCurrentViewport(SlotViewport(1));
    for (int slot = 1; slot <= kSlotCount[layout]; ++slot) {
        // Slots are placed at 0.5 splits first. The stored splits are applied below through
        // SetXSplit and SetYSplit, which re-place only the layouts they move.
        SlotRect r = slotRect(layout, slot, 0.5f, 0.5f);
        vkoViewport* v = SlotViewport(slot);
        PlaceViewport(v, r.edges, r.left, r.bottom, r.width, r.height);
        if (v) {
            v->isVisibleFlag = 1;
            v->needsRedraw = 1;
        }
    }
    // Drawing is suspended only around SetXSplit. SetYSplit runs with the caller's drawing state
    // restored.
    bool previous = SuspendDrawing(true);
    SetXSplit(xSplit);
    SuspendDrawing(previous);
    SetYSplit(ySplit);
}

void vkoViewer::SetXSplit(float value) {
    // Out-of-range values are ignored and the stored split stays. An in-range split is stored even
    // when the layout or maximizing keeps it from moving anything.
    if (value < 0 || value > 1) return;
    xSplit = value;
    if (xSplitMoves(viewportLayout) && !viewportMaximized) PlaceSlots(xSplit, ySplit);
    RefreshAll();
}

void vkoViewer::SetYSplit(float value) {
    if (value < 0 || value > 1) return;
    ySplit = value;
    if (ySplitMoves(viewportLayout) && !viewportMaximized) PlaceSlots(xSplit, ySplit);
    RefreshAll();
}

void vkoViewer::SetMaximized(bool on) {
    // Nothing happens without a current viewport, in stereo, or when the state already matches.
    if (!currentViewport || stereoMode != 0 || on == viewportMaximized) return;
    if (on) {
        viewportMaximized = true;
        HideAllViewports();
        // With edges 0 the maximized viewport fills the window, less only the caption.
        PlaceViewport(currentViewport, 0, 0, 0, 1, 1);
        currentViewport->isVisibleFlag = 1;
        currentViewport->needsRedraw = 1;
        MarkAllViewports(true);
        Redraw();
    } else {
        viewportMaximized = false;
        // Leaving maximized reapplies the layout, which makes the slot 1 viewport current again.
        ApplyLayout(viewportLayout);
    }
}

void vkoViewer::ToggleMaximized() { SetMaximized(!viewportMaximized); }

void vkoViewer::RefitLayout(bool maximized) {
    if (viewports.empty()) return;
    // The maximized path only re-places the current viewport and leaves the visibility of the
    // others as it is.
    if (maximized && currentViewport) {
        viewportMaximized = true;
        PlaceViewport(currentViewport, 0, 0, 0, 1, 1);
        return;
    }
    // As ApplyLayout, but the current viewport stays current: the window's
    // size or the insets changed, not the layout the user works in.
    viewportMaximized = false;
    // Unlike ApplyLayout, this keeps the stored splits directly and does not check the layout
    // against the viewport count.
    HideAllViewports();
    for (int slot = 1; slot <= kSlotCount[viewportLayout]; ++slot)
        if (vkoViewport* v = SlotViewport(slot)) {
            v->isVisibleFlag = 1;
            v->needsRedraw = 1;
        }
    PlaceSlots(xSplit, ySplit);
}

void vkoViewer::SetViewportInsets(int caption, int gap) {
    captionHeight = caption;
    viewportGap = gap;
    bool previous = SuspendDrawing(true);
    // ApplyLayout resets the current viewport and maximizing, so both are saved first and restored
    // afterwards. SetMaximized(true) passes its guard because ApplyLayout has just cleared the
    // flag.
    vkoViewport* current = currentViewport;
    bool maximized = viewportMaximized;
    ApplyLayout(viewportLayout);
    SetCurrentViewport(current);
    if (maximized) SetMaximized(true);
    // Drawing is restored only after the whole rebuild, so a single Redraw shows the result.
    SuspendDrawing(previous);
    Redraw();
}

bool vkoViewer::SetCurrentViewportByNumber(int n) {
    vkoViewport* v = FindViewportByNumber(n);
    if (!v) return false;
    SetCurrentViewport(v);
    return true;
}

vkoViewport* vkoViewer::FindViewportByNumber(int n) const {
    // Numbers are 1-based and must be within both numViewports and the list's size. 0, or a number
    // past either limit, gives null.
    if (n < 1 || n > numViewports || n > static_cast<int>(viewports.size())) return nullptr;
    return viewports[n - 1];
}

vkoViewport* vkoViewer::FindViewportByName(const char* name) const {
    // The first viewport with the name matches; a null name matches nothing.
    if (!name) return nullptr;
    for (vkoViewport* v : viewports)
        if (v->viewportname == name) return v;
    return nullptr;
}

bool vkoViewer::SetCurrentViewportByName(const char* name) {
    vkoViewport* v = FindViewportByName(name);
    if (!v) return false;
    SetCurrentViewport(v);
    return true;
}

int vkoViewer::ViewportNumber(const char* name) const {
    // A null name means the current viewport. An unknown name, or no current viewport, gives 0;
    // otherwise the result is the 1-based position.
    const vkoViewport* target = name ? FindViewportByName(name) : currentViewport;
    for (size_t i = 0; i < viewports.size(); ++i)
        if (viewports[i] == target && target) return static_cast<int>(i) + 1;
    return 0;
}

vkoViewport* vkoViewer::ViewportAt(int x, int y) const {
    // Only visible viewports are checked, in list order, with bounds inclusive on all sides. Where
    // two overlap or share an edge pixel, the earlier one wins.
    for (vkoViewport* v : viewports) {
        if (!v->isVisibleFlag) continue;
        int x0, y0, x1, y1;
        v->pixelBounds(x0, y0, x1, y1);
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return v;
    }
    return nullptr;
}

vkoViewport* vkoViewer::SelectViewportAt(int x, int y) {
    // Returns the current viewport whether or not the point hit one.
    if (vkoViewport* v = ViewportAt(x, y)) SetCurrentViewport(v);
    return currentViewport;
}

void vkoViewer::HideAllViewports() {
    for (vkoViewport* v : viewports) {
        v->isVisibleFlag = 0;
        v->needsRedraw = 1;
    }
}

// ------------------------------------------------ switches of the current viewport

void vkoViewer::SetViewportAxis(bool on) {
    // The axis, ruler, border and autofit setters mark the viewport and redraw at once. The axis
    // type, rotation and ruler scale setters only store their value (axis type also marks the
    // viewport).
    if (!currentViewport) return;
    currentViewport->isAxisVisibleFlag = on;
    currentViewport->needsRedraw = 1;
    Redraw();
}

void vkoViewer::ToggleViewportAxis() {
    if (currentViewport) SetViewportAxis(!currentViewport->isAxisVisibleFlag);
}

void vkoViewer::SetViewportRuler(bool on) {
    if (!currentViewport) return;
    currentViewport->isRulerVisibleFlag = on;
    currentViewport->needsRedraw = 1;
    Redraw();
}

void vkoViewer::ToggleViewportRuler() {
    if (currentViewport) SetViewportRuler(!currentViewport->isRulerVisibleFlag);
}

void vkoViewer::SetViewportBorder(bool on) {
    if (!currentViewport) return;
    currentViewport->isBorderVisibleFlag = on;
    currentViewport->needsRedraw = 1;
    Redraw();
}

void vkoViewer::ToggleViewportBorder() {
    if (currentViewport) SetViewportBorder(!currentViewport->isBorderVisibleFlag);
}

void vkoViewer::SetViewportAutofit(bool on) {
    if (!currentViewport) return;
    currentViewport->autofit = on;
    currentViewport->needsRedraw = 1;
    Redraw();
}

void vkoViewer::SetViewportAxisType(int type) {
    // Axis types other than 0, 1 and 2 are ignored.
    if (!currentViewport || type < 0 || type > 2) return;
    currentViewport->axisType = type;
    currentViewport->needsRedraw = 1;
}

void vkoViewer::SetViewportRotation(bool on) {
    if (!currentViewport) return;
    currentViewport->isRotationEnabled = on;
}

void vkoViewer::ToggleViewportProjection() {
    if (!currentViewport) return;
    currentViewport->isOrthographic = !currentViewport->isOrthographic;
    currentViewport->needsRedraw = 1;
    Redraw();
}

void vkoViewer::SetViewportLight(float angleXToZ, float angleZToY) {
    if (!currentViewport) return;
    // The viewport itself sets, adjusts and resets the light angles; these calls only add the
    // redraw.
    currentViewport->setLightAngles(angleXToZ, angleZToY);
    Redraw();
}

void vkoViewer::AdjustLight(float da, float db) {
    if (!currentViewport) return;
    currentViewport->adjustLightAngles(da, db);
    Redraw();
}

void vkoViewer::ResetLight(bool defaults) {
    if (!currentViewport) return;
    currentViewport->resetLightAngles(defaults);
    Redraw();
}

void vkoViewer::SetViewportRulerScale(float scale, const char* units) {
    if (!currentViewport) return;
    currentViewport->rulerScale = scale;
    currentViewport->setRulerUnits(units);
}

void vkoViewer::ClearViewportLasso() {
    if (currentViewport) currentViewport->clearLasso();
}

// Each reads false when there is no current viewport.
bool vkoViewer::ViewportAxisShown() const { return currentViewport && currentViewport->isAxisVisibleFlag; }
bool vkoViewer::ViewportRulerShown() const { return currentViewport && currentViewport->isRulerVisibleFlag; }
bool vkoViewer::ViewportBorderShown() const { return currentViewport && currentViewport->isBorderVisibleFlag; }
bool vkoViewer::ViewportAutofit() const { return currentViewport && currentViewport->autofit; }
bool vkoViewer::ViewportOrthographic() const { return currentViewport && currentViewport->isOrthographic; }
bool vkoViewer::ViewportRotationEnabled() const { return currentViewport && currentViewport->isRotationEnabled; }
