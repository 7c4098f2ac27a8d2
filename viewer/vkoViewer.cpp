/*
 * Builds the viewer engine and takes it down again, keeps its registry of graphic objects, and
 * holds its settings and level-of-detail work queue. Objects are stored twice: objectIdsByName
 * maps a name to an id, and objectsById maps that id to the owned object. Both maps must change
 * together, which NewGraphic and DeleteCurGraphic do. Viewports show objects by name, so adding
 * and removing go through the viewport lists by name. Most setting changes end by marking
 * viewports and calling Redraw, and Teardown deletes every object through the same path a single
 * delete takes.
 */
#include "viewer/vkoViewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geometry/GeometryActions.h"
#include "platform/MessageSink.h"
#include "platform/Sockets.h"
#include "render/GLWindow.h"
#include "render/Graphics.h"
#include "render/GraphicsOGL.h"
#include "render/StrokeFont.h"
#include "scene/Transform.h"
#include "scene/ViewAxes.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/LogoImage.h"
#include "viewer/krvViewer.h"

// drawingSuspended starts true so that nothing draws while Assemble builds the scene; Assemble
// clears it only when a GL window exists and noWindow is off.
vkoViewer::vkoViewer(krvViewer* box, bool isStandAlone, bool withoutWindow)
    : widget(box), drawingSuspended(true), standAlone(isStandAlone), noWindow(withoutWindow) {
    Assemble();
}

// Teardown also runs when construction finished without a window, so each of its steps checks for
// objects that were never created.
vkoViewer::~vkoViewer() { Teardown(); }

// Construction order matters: the renderer needs the fonts, new viewports
// take the logo and the eye distance, the layout needs the viewports, the
// frame-rate object goes into the current viewport.
void vkoViewer::Assemble() {
    output = OutputSettings();
    for (int i = 0; i < 4; ++i) viewportOrder[i] = i + 1;

    CreateRenderers();

    if (const char* v = std::getenv("VIEWER_AUTO_SPARSE")) autoSparseFps = static_cast<float>(std::atof(v));
    // This must come after CreateRenderers, because SetPrintTolerance does nothing while renderer
    // is null.
    ApplyPrintTolerance();

    ReadStartCameras();

    for (int& t : frameTimes) t = -1;

    // Only the presence of the variable counts; any value, even an empty one, turns the logo off.
    if (std::getenv("KRV_NO_KRVLOGO")) {
        logoState = LOGO_NONE;
    } else {
        CreateLogo();
        logoState = LOGO_KRV;
    }

    // Each CreateViewport makes its new viewport current, so the explicit layout and
    // SetCurrentViewport calls afterwards return the view to Viewport1.
    for (int i = 1; i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Viewport%d", i);
        CreateViewport(name);
    }
    ApplyLayout(1);
    SetCurrentViewport(ViewportByNumber(1));

    // With a null viewport list, NewGraphic adds the object to the current viewport only, which is
    // Viewport1 at this point; property 0 is then set to 0, the same value SetLogoState gives the
    // logo when it turns it off.
    NewGraphic("\tFRAMERATE", nullptr);
    frameRateGraphic = currentGraphic;
    frameRateGraphic->setProperty(0, 0.0f);

    // stereoMode already defaults to 0, so this call returns at once unless the mode was changed
    // earlier.
    SetStereoMode(0);
    if (const char* v = std::getenv("VIEWER_EYE_POINT")) {
        float distance = 0, separation = 0;
        int mode = 0;
        // At least the distance and the separation must parse; the mode is optional and stays 0.
        // For example, "10 0.2 3" gives eyeDistance 10, eyeSeparation 0.1 (half the given value)
        // and stereo mode 3, which switches to layout 3.
        if (std::sscanf(v, "%g %g %d", &distance, &separation, &mode) >= 2) {
            eyeDistance = distance;
            eyeSeparation = separation / 2.0f;
            SetStereoMode(mode);
        }
    }

    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    SetBackground(BG_SOLID, black, white);

    if (glWindow && !noWindow) drawingSuspended = false;
}

void vkoViewer::CreateViewport(const char* name) {
    auto* viewport = new vkoViewport(this, name);
    viewports.push_back(viewport);
    numViewports = static_cast<int>(viewports.size());
    viewport->setEyeOffset(0.0f, 0.0f, eyeDistance);
    SetCurrentViewport(viewport);
    SetDefaultView(viewport);
    // A new viewport shows the logo by name, so the logo has to be created before the viewports.
    if (logoGraphic) viewport->addObject(logoGraphic->objectname.c_str());
}

void vkoViewer::Teardown() {
    // Drawing stays suspended so that deleting objects and viewports draws nothing; the queue is
    // emptied before the objects are removed.
    drawingSuspended = true;
    lodQueue.clear();
    // Objects go in id order, each through the same path as a protocol delete.
    while (vkoGraphicObj* object = FirstGraphic()) {
        currentGraphic = object;
        DeleteCurGraphic();
    }
    FreeSavedCameras();
    currentViewport = nullptr;
    for (vkoViewport* v : viewports) delete v;
    viewports.clear();
    numViewports = 0;
    DestroyRenderers();
    // The link's handles are closed only when this viewer opened them; otherwise the handles are
    // left untouched.
    if (linkOwned) {
        platform::CloseHandle(link.readHandle);
        platform::CloseHandle(link.writeHandle);
        link.readHandle = link.writeHandle = -1;
    }
    platform::StopSocketLibrary();
    delete[] tileBuffer;
    tileBuffer = nullptr;
}

// ---------------------------------------------------------------- registry

bool vkoViewer::NewGraphic(const char* name, const std::vector<std::string>* viewportNames) {
    // A null name becomes the empty key. An existing name reuses its object, which is then only
    // made current and added to the viewports again. The call returns true in every case.
    const std::string key = name ? name : "";
    vkoGraphicObj* object = FindGraphic(key.c_str());
    if (!object) {
        object = new vkoGraphicObj(this, name);
        objectIdsByName[key] = object->objectid;
        objectsById[object->objectid] = object;
    }
    currentGraphic = object;
    AddGraphicToViewports(key.c_str(), viewportNames);
    return true;
}

bool vkoViewer::SelectGraphic(const char* name) {
    currentGraphic = FindGraphic(name);
    return currentGraphic != nullptr;
}

GraphicDataActions* vkoViewer::DataActions() { return &GeometryActions::Shared(); }

vkoGraphicObj* vkoViewer::FindGraphic(const char* name) const {
    if (!name) return nullptr;
    auto it = objectIdsByName.find(name);
    return it == objectIdsByName.end() ? nullptr : FindGraphicById(it->second);
}

vkoGraphicObj* vkoViewer::FindGraphicById(int id) const {
    auto it = objectsById.find(id);
    return it == objectsById.end() ? nullptr : it->second;
}

// std::map keeps its keys in ascending order, so this returns the object with the lowest id, or
// null when the registry is empty.
vkoGraphicObj* vkoViewer::FirstGraphic() const { return objectsById.empty() ? nullptr : objectsById.begin()->second; }

void vkoViewer::DeleteCurGraphic() {
    vkoGraphicObj* object = currentGraphic;
    if (!object) return;
    // The object is removed from every viewport with drawing suspended, the previous suspension is
    // then restored, and all viewports are redrawn once.
    bool previous = SuspendDrawing(true);
    for (vkoViewport* v : viewports) v->removeObject(object->objectname.c_str());
    SuspendDrawing(previous);
    MarkAllViewports();
    Redraw();
    objectIdsByName.erase(object->objectname);
    objectsById.erase(object->objectid);
    // The reducer queue must not keep an id that no longer names an object.
    lodQueue.erase(std::remove(lodQueue.begin(), lodQueue.end(), object->objectid), lodQueue.end());
    // Cached pointers are cleared so that they cannot outlive the object.
    if (frameRateGraphic == object) frameRateGraphic = nullptr;
    if (logoGraphic == object) logoGraphic = nullptr;
    delete object;
    // The object with the lowest remaining id becomes current, or null when none is left.
    currentGraphic = FirstGraphic();
}

bool vkoViewer::IsGraphicShown(const vkoGraphicObj* object) const {
    if (!object || !object->isVisible()) return false;
    for (const vkoViewport* v : viewports)
        if (v->hasObject(object)) return true;
    return false;
}

namespace {
template <typename Fn>
void forListedViewports(vkoViewer& viewer, const std::vector<std::string>* names, Fn fn) {
    // A null list means the current viewport only. Names that match no viewport are skipped, and a
    // name listed twice runs fn twice on the same viewport.
    if (!names) {
        if (viewer.currentViewport) fn(viewer.currentViewport);
        return;
    }
    for (const std::string& n : *names)
        for (vkoViewport* v : viewer.viewports)
            if (v->viewportname == n) fn(v);
}
}  // namespace

void vkoViewer::AddGraphicToViewports(const char* name, const std::vector<std::string>* viewportNames) {
    if (!name) return;
    forListedViewports(*this, viewportNames, [name](vkoViewport* v) { v->addObject(name); });
}

void vkoViewer::RemoveGraphicFromViewports(const char* name, const std::vector<std::string>* viewportNames) {
    if (!name) return;
    forListedViewports(*this, viewportNames, [name](vkoViewport* v) { v->removeObject(name); });
}

// The sum covers every registered object, whether or not a viewport shows it.
void vkoViewer::CountDrawnItems(long long& faceCount, long long& segmentCount) const {
    faceCount = 0;
    segmentCount = 0;
    for (const auto& [id, object] : objectsById) {
        long long f = 0, s = 0;
        object->countItems(false, f, s);
        faceCount += f;
        segmentCount += s;
    }
}

// ---------------------------------------------------------------- settings

bool vkoViewer::SuspendDrawing(bool on) {
    bool previous = drawingSuspended;
    drawingSuspended = on;
    return previous;
}

// Without a logo object the stored state is left unchanged. Any state other than LOGO_NONE is
// stored as LOGO_KRV, so LOGO_VH ends up as LOGO_KRV.
void vkoViewer::SetLogoState(int state) {
    if (!logoGraphic) return;
    logoState = state;
    logoGraphic->setProperty(0, 0.0f);
    if (state != LOGO_NONE) {
        logoState = LOGO_KRV;
        logoGraphic->setProperty(0, 1.0f);
    }
    MarkAllViewports();
    Redraw();
}

void vkoViewer::ToggleFrameRate() { showFrameRate = !showFrameRate; }

void vkoViewer::SetStereoMode(int mode) {
    if (mode == stereoMode) return;
    // stereoMode is held at 0 while ApplyLayout runs; modes 3 and 4 use layout 3, and every other
    // mode uses layout 1.
    stereoMode = 0;
    ApplyLayout((mode == 3 || mode == 4) ? 3 : 1);
    stereoMode = mode;
}

void vkoViewer::QueueLod(int objectId) {
    // Right after the first queued id, so the object being looked at next
    // is not pushed behind a long queue.
    if (lodQueue.empty())
        lodQueue.push_back(objectId);
    else
        lodQueue.insert(lodQueue.begin() + 1, objectId);
    StartLodTimer();
}

void vkoViewer::SetCurrentViewport(vkoViewport* viewport) {
    // A null viewport or the one already current changes nothing and does not fire the callback.
    if (!viewport || viewport == currentViewport) return;
    currentViewport = viewport;
    if (viewportChangedCallback) viewportChangedCallback(viewport);
    // In a stand-alone viewer, the current graphic follows the viewport and becomes its last
    // object.
    if (standAlone) currentGraphic = viewport->objects.empty() ? nullptr : viewport->objects.back();
}

void vkoViewer::MarkAllViewports(bool includeTexts) {
    for (vkoViewport* v : viewports) v->needsRedraw = 1;
    if (includeTexts)
        for (auto& [id, object] : objectsById) object->textViewportDirty = vkoGraphicObj::kAllViewportTexts;
}

void vkoViewer::SetBackground(int type, const float colour[3], const float colour2[3]) {
    for (int i = 0; i < 3; ++i) {
        backGroundColor[i] = colour[i];
        backGroundColor2[i] = colour2[i];
    }
    // An out-of-range type keeps the previous backGroundType, but the colours are still stored and
    // the renderer still receives the type as given.
    if (type >= BG_SOLID && type <= BG_DIAGONAL) backGroundType = type;
    if (renderer) renderer->setBackground(type, colour, colour2);
    RefreshAll(true, false);
}

void vkoViewer::ReverseVideo() {
    output.reverseColours = !output.reverseColours;
    float c1[3], c2[3];
    for (int i = 0; i < 3; ++i) {
        // Each channel is inverted, so 0.2 becomes 0.8; running this twice restores the original
        // colours.
        c1[i] = 1.0f - backGroundColor[i];
        c2[i] = 1.0f - backGroundColor2[i];
    }
    SetBackground(backGroundType, c1, c2);
}

void vkoViewer::WindowResized(int width, int height) {
    // Non-positive sizes are ignored, so windowWidth and windowHeight never leave their -1 default
    // through this path.
    if (width <= 0 || height <= 0) return;
    bool previous = SuspendDrawing(true);
    windowWidth = width;
    windowHeight = height;
    // The insets depend on the window's size; the current and the maximized
    // viewport stay what they are.
    RefitLayout(viewportMaximized);
    SuspendDrawing(previous);
    if (renderer) {
        renderer->windowWidth = width;
        renderer->windowHeight = height;
    }
    MarkAllViewports(true);
    Redraw();
}

void vkoViewer::ServiceLodQueue() {
    // One worker at a time, polled by the window's timer.  Without a window
    // no frame is ever sparse: the queue is kept for outputs of lodAlways
    // objects (ReduceForOutput) and nothing else is reduced.
    if (!glWindow) return;
    // While the running reduction is still busy, the timer is restarted and no other reduction is
    // begun.
    if (lodObject != -1) {
        vkoGraphicObj* object = FindGraphicById(lodObject);
        if (object && object->data && object->data->isReducing()) {
            glWindow->startLodTimer();
            return;
        }
        lodObject = -1;
        // Only an object that still exists and reports a finished reduction gets a redraw.
        if (object && object->reductionFinished()) ShowReducedMesh(object);
    }
    // Ids are popped until one reduction starts. Ids of deleted objects, and starts that fail, are
    // dropped from the queue.
    while (!lodQueue.empty() && lodObject == -1) {
        const int id = lodQueue.front();
        lodQueue.erase(lodQueue.begin());
        vkoGraphicObj* object = FindGraphicById(id);
        if (object && object->data && object->data->startReduction(lodError)) lodObject = id;
    }
    if (lodObject != -1) glWindow->startLodTimer();
}

void vkoViewer::ReduceForOutput() {
    // Only a window-less viewer leaves its queue alone; an output draws the
    // reduced mesh of lodAlways objects only, so those are reduced now, once.
    if (glWindow) return;
    for (auto it = lodQueue.begin(); it != lodQueue.end();) {
        vkoGraphicObj* object = FindGraphicById(*it);
        // Entries for objects that are not lodAlways stay in the queue. All other entries are
        // removed, including ids of deleted objects, and a reduction that is not yet ready is run
        // and waited for here.
        if (object && !object->lodAlways) {
            ++it;
            continue;
        }
        it = lodQueue.erase(it);
        if (object && object->data && !object->data->reducedReady && object->data->startReduction(lodError)) {
            object->data->waitForReduction();
            object->reductionFinished();
        }
    }
}

void vkoViewer::ShowReducedMesh(vkoGraphicObj* object) {
    // Redraw where the reduced faces are on screen now: objects that always
    // draw them and viewports in sparse frames.
    bool any = false;
    for (vkoViewport* v : viewports)
        if (v->hasObject(object) && (object->lodAlways || v->sparse)) {
            v->needsRedraw = 1;
            any = true;
        }
    if (any) Redraw();
}

void vkoViewer::StartLodTimer() {
    if (glWindow) glWindow->startLodTimer();
}

void vkoViewer::CreateRenderers() {
    // The renderers share this fonts array instead of copying it, so it stays owned by the viewer
    // and is freed once, in DestroyRenderers.
    static const char* const kFontNames[2] = {"serif", "sanserif"};
    for (int i = 0; i < 2; ++i) {
        fonts[i] = new StrokeFont();
        fonts[i]->load(kFontNames[i]);
    }
    fontCount = 2;
    baseRenderer = new Graphics(this, nullptr);
    baseRenderer->fontCount = fontCount;
    baseRenderer->fonts = fonts;
    renderer = baseRenderer;
    // Without a window or widget, the base Graphics stays the renderer.
    if (noWindow || !widget) return;

    glWindow = new GLWindow(this, widget, standAlone);
    widget->boxLayout()->addWidget(glWindow);
    auto* ogl = new GraphicsOGL(this, glWindow);
    ogl->copyStateFrom(*baseRenderer);
    ogl->fontCount = fontCount;
    ogl->fonts = fonts;
    GLWindow* window = glWindow;
    // The lambda captures the window pointer, not the viewer, and each finished frame calls
    // frameFinished on it.
    ogl->swapBuffers = [window] { window->frameFinished(); };
    glWindow->setRenderer(ogl);
    renderer = ogl;
}

void vkoViewer::DestroyRenderers() {
    // The renderer's lists live in the window's context.
    if (glWindow) glWindow->makeDrawingCurrent();
    // renderer may be the same object as baseRenderer; deleting it only when the two differ keeps
    // baseRenderer from being deleted twice.
    if (renderer != baseRenderer) delete renderer;
    renderer = nullptr;
    delete baseRenderer;
    baseRenderer = nullptr;
    if (glWindow) {
        glWindow->doneCurrent();
        glWindow->setRenderer(nullptr);
    }
    for (StrokeFont*& f : fonts) {
        delete f;
        f = nullptr;
    }
    fontCount = 0;
}

void vkoViewer::ApplyPrintTolerance() {
    if (const char* v = std::getenv("DRAV_PRINT_TOLERANCE")) SetPrintTolerance(static_cast<float>(std::atof(v)));
    if (renderer) renderer->standAlone = standAlone;
}

void vkoViewer::SetPrintTolerance(float value) {
    if (value < 0.0f || !renderer) return;
    // A negative value is ignored. The value scales by 20, so 0.0001 gives 0.002 and 0.001 gives
    // 0.02.
    renderer->printTolerance = (value / 0.0001f) * 0.002f;
}

void vkoViewer::ReadStartCameras() { ReadCameraFile("SavedCameras"); }

void vkoViewer::FreeSavedCameras() { SavedCamera::FreeAll(this); }

void vkoViewer::CreateLogo() {
    NewGraphic("\tWATERMARK", nullptr);
    logoGraphic = currentGraphic;
    // Bottom right corner of each viewport, a little inside the edges.
    const float position[3] = {0.99f, 0.01f, 0.0f};
    const int alignBottomRight = 2 << 2;
    logoGraphic->loadImage(kLogoPng, kLogoPngSize, position, 1.0f, alignBottomRight);
}

void vkoViewer::SetDefaultView(vkoViewport* viewport) {
    // Looking down the body diagonal, the up axis up.
    float q[4];
    viewaxes::Isometric(upAxis, q);
    // The rotation comes from the up axis; with upAxis -1, viewaxes::Isometric picks the view.
    viewport->view->rotation.set(q[0], q[1], q[2], q[3]);
    viewport->needsRedraw = 1;
    Redraw();
}
