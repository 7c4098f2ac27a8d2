// Keyboard commands: the key table, its handlers and the help text built
// from their descriptions.  The window delivers keys already turned into
// the viewer's codes (GLWindow::decodeKey).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/MessageSink.h"
#include "render/Graphics.h"
#include "render/VWindow.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {

using V = vkoViewer;
using W = VWindow;

// Modifier bits that the arrow, Home and Ctrl-K handlers test against VWindow::modifiers.
constexpr int kShift = VWindow::kShift, kCtrl = VWindow::kControl;

// Gives the control code of an upper-case letter: ctrl('A') is 1 and ctrl('G') is 7. This puts the
// table's control keys below 32, which is how BuildHelpText labels them.
constexpr int ctrl(char letter) { return letter - 'A' + 1; }

// Object properties the keys toggle or set (see vkoGraphicObj).
enum Property {
    // These ids are passed to SetViewportGraphicsProperty and ToggleViewportGraphicsProperty, and
    // the numbering has gaps.
    kFaces = 1,
    kLines = 2,
    kVertices = 3,
    kLighting = 4,
    kSpecular = 5,
    kSmoothLines = 7,
    kSmoothFaces = 8,
    kOverlay = 9,
    kTransparent = 11,
    kMirrorPlaneVisible = 16,
    kPolygonMode = 20,
    kDrawTexture = 21,
    kLodAlways = 24,
};

// Calls TransformView with mode 5 and false as its last argument. The view-changing keys (rotate,
// centre, axis views) take this step before their own transform.
void push(V& v) { v.TransformView(5, 0, 0, 0, 0, false); }

// Pushes, then applies all three angles in one TransformView call. Only that second call passes
// true.
void rotateBy(V& v, float a, float b, float c) {
    push(v);
    v.TransformView(0, a, b, c, 0, true);
}

// Looks along an axis direction (viewaxes::Direction; -1 the start view's
// corner), the viewer's up axis up, then centred.
void viewDown(V& v, int direction) {
    push(v);
    v.LookAlongAxis(direction);
}

// Modifier combinations of the arrow keys.
bool shiftAlone(const W& w) { return (w.modifiers & (kShift | kCtrl)) == kShift; }
// Shift and Control are masked together, so Shift+Ctrl matches neither shiftAlone nor ctrlAlone,
// only shiftCtrl.
bool ctrlAlone(const W& w) { return (w.modifiers & (kShift | kCtrl)) == kCtrl; }
bool shiftCtrl(const W& w) { return (w.modifiers & (kShift | kCtrl)) == (kShift | kCtrl); }

// HandleKey searches this table in order and acts on the first entry with the key's code, and
// BuildHelpText lists it. The entry with code -1 ends both loops and must stay last. Entries with
// a null description are left out of the help text.
const V::KeyEntry kKeyTable[] = {
    {ctrl('A'), nullptr, [](V& v, W& w) { v.SetViewportAutofit(!v.ViewportAutofit()); }},
    {ctrl('D'), nullptr, [](V& v, W& w) { v.ReportingWrite([&v] { return v.WriteScene("viewer.kvf"); }); }},
    {ctrl('E'), nullptr, [](V& v, W& w) { v.TimingRun(&w); }},
    {ctrl('F'), nullptr, [](V& v, W& w) { v.ToggleFrameRate(); }},
    {ctrl('G'), nullptr, [](V& v, W& w) {
         // Cycles 0, 1, 2, 0, ... The counter lives on the window, so each window keeps its own
         // mode, and the property receives it as a float.
         w.polygonModeCounter = (w.polygonModeCounter + 1) % 3;
         v.SetViewportGraphicsProperty(kPolygonMode, float(w.polygonModeCounter));
     }},
    {ctrl('I'), nullptr, [](V& v, W& w) { v.ToggleCubeCapture(); }},
    {ctrl('K'), nullptr, [](V& v, W& w) {
         // Shift+Ctrl-K stops recording and plain Ctrl-K starts it; both receive the window.
         if (w.modifiers & kShift)
             v.StopRecording(&w);
         else
             v.StartRecording(&w);
     }},
    {ctrl('L'), nullptr, [](V& v, W& w) {
         // The flag belongs to the window. The property is set to 1 or 0 rather than toggled, so
         // the viewport follows the window's flag.
         w.lodToggle = !w.lodToggle;
         v.SetViewportGraphicsProperty(kLodAlways, w.lodToggle ? 1.0f : 0.0f);
     }},
    {ctrl('N'), nullptr, [](V& v, W& w) {
         w.normalsCounter = (w.normalsCounter + 1) % 3;
         // The normals mode reaches the renderer only when one exists; the texts and every
         // viewport are refreshed either way.
         if (v.renderer) v.renderer->normalsMode = w.normalsCounter;
         v.RefreshTexts(false);
         v.RefreshAll(true);
     }},
    {ctrl('P'), nullptr, [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kMirrorPlaneVisible); }},
    {ctrl('S'), nullptr, [](V& v, W& w) { v.SetViewSync(!v.viewSync); }},
    {ctrl('T'), nullptr, [](V& v, W& w) { v.ClearViewportLasso(); }},
    // Listed only where it ends the program.
    {27, "exit viewer", [](V& v, W& w) {
         // In a stand-alone viewer Escape clears running, and KeyPressed then turns that into the
         // process exit. Otherwise Escape leaves polygon selection instead.
         if (v.standAlone)
             w.running = false;
         else
             v.LeavePolygonSelection();
     }},
    {'?', nullptr, [](V& v, W& w) { v.BuildHelpText(); }},
    {'a', "toggle axis visibility", [](V& v, W& w) { v.ToggleViewportAxis(); }},
    {'A', "toggle print antialias", [](V& v, W& w) { v.ToggleOutputAntialias(); }},
    {'b', "toggle viewport border visibility", [](V& v, W& w) { v.ToggleViewportBorder(); }},
    {'B', "toggle double buffering", [](V& v, W& w) {
         if (v.renderer) v.renderer->doubleBuffered = !v.renderer->doubleBuffered;
         v.RefreshAll(true);
     }},
    {'c', "center graphic object in window", [](V& v, W& w) { push(v); v.CenterView(); }},
    {'f', "toggle face visibility", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kFaces); }},
    {'F', "toggle face transparency", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kTransparent); }},
    {'g', "toggle ruler visibility", [](V& v, W& w) { v.ToggleViewportRuler(); }},
    {'i', "toggle line visibility", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kLines); }},
    {'k', "set colour mode of image output file", [](V& v, W& w) { v.CycleOutputColourMode(); }},
    {'l', "toggle lighting", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kLighting); }},
    {'L', "toggle specular visibility", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kSpecular); }},
    {'m', "toggle smooth shading", [](V& v, W& w) {
         // The two smooth properties are flipped separately, so if they ever differ they stay
         // different after the key.
         v.ToggleViewportGraphicsProperty(kSmoothFaces);
         v.ToggleViewportGraphicsProperty(kSmoothLines);
     }},
    {'M', "toggle texture maps", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kDrawTexture); }},
    {'n', "toggle projection between orthographic and perspective", [](V& v, W& w) { v.ToggleViewportProjection(); }},
    {'o', "toggle overlay visibility", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kOverlay); }},
    {'p', "generate image output file", [](V& v, W& w) { v.Redraw(true); }},
    {'Q', "set lossy raster image quality factor", [](V& v, W& w) { v.RaiseOutputQuality(); }},
    {'r', "reset view", [](V& v, W& w) { viewDown(v, -1); }},
    {'R', "reverse video", [](V& v, W& w) { v.ReverseVideo(); }},
    {'s', "set normal/sparse/auto-sparse drawing mode", [](V& v, W& w) { v.outlineMode = (v.outlineMode + 1) % 3; }},
    {'S', "set raster image output file scale factor", [](V& v, W& w) { v.RaiseOutputScale(); }},
    {'t', "set type of image output file", [](V& v, W& w) { v.CycleOutputType(); }},
    {'u', "undo transformation", [](V& v, W& w) { v.TransformView(6, 0, 0, 0, 0, true); }},
    {'U', "redo transformation", [](V& v, W& w) { v.TransformView(7, 0, 0, 0, 0, true); }},
    {'V', "toggle vertex visibility", [](V& v, W& w) { v.ToggleViewportGraphicsProperty(kVertices); }},
    {'w', "cycle through viewport layouts", [](V& v, W& w) { v.ApplyLayout(v.viewportLayout + 1); }},
    {'W', "toggle current viewport fullscreen", [](V& v, W& w) { v.ToggleMaximized(); }},
    {'x', "set view down +x axis", [](V& v, W& w) { viewDown(v, 0); }},
    {'X', "set view down -x axis", [](V& v, W& w) { viewDown(v, 3); }},
    {'y', "set view down +y axis", [](V& v, W& w) { viewDown(v, 1); }},
    {'Y', "set view down -y axis", [](V& v, W& w) { viewDown(v, 4); }},
    {'z', "set view down +z axis", [](V& v, W& w) { viewDown(v, 2); }},
    {'Z', "set view down -z axis", [](V& v, W& w) { viewDown(v, 5); }},
    {W::kKeyHome, nullptr, [](V& v, W& w) {
         // Shift is tested first, so Shift+Ctrl+Home resets with false just like Shift+Home. Plain
         // Home does nothing.
         if (w.modifiers & kShift)
             v.ResetLight(false);
         else if (w.modifiers & kCtrl)
             v.ResetLight(true);
     }},
    {W::kKeyLeft, nullptr, [](V& v, W& w) {
         // Shift alone moves the light by 5, and Shift+Ctrl turns by the fine step of 1. Ctrl
         // alone and no modifier both fall through to the step of 15.
         if (shiftAlone(w))
             v.AdjustLight(5, 0);
         else
             rotateBy(v, 0, shiftCtrl(w) ? -1.0f : -15.0f, 0);
     }},
    {W::kKeyRight, nullptr, [](V& v, W& w) {
         if (shiftAlone(w))
             v.AdjustLight(-5, 0);
         else
             rotateBy(v, 0, shiftCtrl(w) ? 1.0f : 15.0f, 0);
     }},
    {W::kKeyUp, nullptr, [](V& v, W& w) {
         // Shift alone moves the light and Shift+Ctrl turns the first angle by 1. Ctrl alone turns
         // the third angle by 15; anything else turns the first angle by 15.
         if (shiftAlone(w))
             v.AdjustLight(0, 5);
         else if (shiftCtrl(w))
             rotateBy(v, -1, 0, 0);
         else if (ctrlAlone(w))
             rotateBy(v, 0, 0, -15);
         else
             rotateBy(v, -15, 0, 0);
     }},
    {W::kKeyDown, nullptr, [](V& v, W& w) {
         if (shiftAlone(w))
             v.AdjustLight(0, -5);
         else if (shiftCtrl(w))
             rotateBy(v, 1, 0, 0);
         else if (ctrlAlone(w))
             rotateBy(v, 0, 0, 15);
         else
             rotateBy(v, 15, 0, 0);
     }},
    {W::kKeyPageUp, nullptr, [](V& v, W& w) { push(v); v.TransformView(3, 0, 0, 0, 0.9f, true); }},
    {W::kKeyPageDown, nullptr, [](V& v, W& w) { push(v); v.TransformView(3, 0, 0, 0, 1.1f, true); }},
    {127, nullptr, [](V& v, W& w) { v.RemovePolygonPoint(); }},
    {-1, nullptr, nullptr},
};

}  // namespace

// Hands out the table together with its -1 terminator; callers walk it up to that entry, since
// there is no separate count.
const vkoViewer::KeyEntry* vkoViewer::KeyTable() { return kKeyTable; }

const char* vkoViewer::Describe(const KeyEntry& entry) const {
    // Escape has a description but is hidden from the help text unless the viewer is stand-alone,
    // where the key exits.
    if (entry.code == 27 && !standAlone) return nullptr;
    return entry.description;
}

void vkoViewer::HandleKey(VWindow* w, int key, int modifiers) {
    if (!w) return;
    // Recorded before the button and viewport checks, so a key is recorded even when it is then
    // ignored.
    RecordEvent(w, 6);
    // Keys are ignored while a mouse button is held or while no viewport is active.
    if (w->heldButton != -1 || !w->activeViewport) return;
    // During a polygon selection only 27 and 127 get through: the entries that leave the selection
    // and remove a polygon point.
    if (polygonSelecting && key != 27 && key != 127) return;
    // Cleared first so that KeyPressed shows only text this key's handler writes, such as the help
    // text from '?'.
    outputMessage[0] = '\0';
    // The handlers read the key and modifiers from the window, not from these arguments.
    w->key = key;
    w->modifiers = modifiers;
    for (const KeyEntry* e = kKeyTable; e->code != -1; ++e) {
        // A matching entry without an action still ends the search. The change notification
        // follows only an action that actually ran.
        if (e->code != key) continue;
        if (e->action) {
            e->action(*this, *w);
            ViewChangedNotification();
        }
        break;
    }
}

bool vkoViewer::KeyPressed(VWindow* w) {
    if (!w) return true;
    // w->key and w->modifiers are passed back in, so the window must hold the pressed key before
    // this call.
    HandleKey(w, w->key, w->modifiers);
    // Only the Escape entry clears running, and only in a stand-alone viewer.
    if (!w->running) {
        ExitProcess(0);
        return false;
    }
    if (outputMessage[0] == '\0') return true;
    // The text is shown as a format would show it: the output description
    // writes its percent sign as "%%".
    std::string text;
    // Example: "quality 90%%" becomes "quality 90%", while a single percent sign is copied as it
    // is.
    for (const char* p = outputMessage; *p; ++p) {
        text += *p;
        if (p[0] == '%' && p[1] == '%') ++p;
    }
    platform::ShowMessage(platform::MessageIcon::Warning, text);
    return true;
}

void vkoViewer::BuildHelpText() {
    std::string text = "\n   Hot Key Functions (in effect only when mouse pointer is in viewer window)\n";
    for (const KeyEntry* e = kKeyTable; e->code != -1; ++e) {
        const char* description = Describe(*e);
        if (!description) continue;
        char label[32];
        // Escape (27) prints as esc and printable codes print as the character. Codes below 32
        // print as ctrl- plus code + 64, so 7 prints as ctrl-G.
        if (e->code == 27)
            std::snprintf(label, sizeof label, "\n    esc - ");
        else if (e->code >= 32)
            std::snprintf(label, sizeof label, "\n     %c - ", e->code);
        else
            std::snprintf(label, sizeof label, "\nctrl-%c - ", e->code + 64);
        text += label;
        text += description;
    }
    text += "\n";
    // Copied through "%s" so the text's percent signs are not read as a format. Text longer than
    // outputMessage is cut to fit.
    std::snprintf(outputMessage, sizeof outputMessage, "%s", text.c_str());
}

void vkoViewer::ToggleCubeCapture() {
    // Turning the flag off ends here; turning it on captures at once.
    capturingCube = !capturingCube;
    if (!capturingCube) return;
    captureCubeFaces();
    // The capture is over, also when it could not be made (a window that is
    // not square): the next Ctrl-I tries again instead of only clearing the
    // flag.
    capturingCube = false;
}
