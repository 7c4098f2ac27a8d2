#pragma once
// What the tests of an assembled viewer share: the window-less viewer and
// the stand-alone one shown in its box under X (skipped where there is no X
// display or no OpenGL context), the engine's end of a socket pair into a
// viewer, and a small mesh.  Only for the programs that link the viewer, so
// a header of its own rather than part of the support library every test
// program links.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QTest>

#include <memory>
#include <vector>

#include "TestSupport.h"
#include "link/LinkStream.h"
#include "render/GLWindow.h"
#include "render/Graphics.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace testsupport {

// The engine's side of a socket pair into a viewer: the engine writes
// commands, the viewer reads them.
struct EngineLink {
    int sv[2] = {-1, -1};
    LinkStream engine;
    bool Open(vkoViewer* viewer) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
        engine.writeHandle = sv[0];
        engine.writeIsSocket = true;
        viewer->link.readHandle = sv[1];
        viewer->link.readIsSocket = true;
        return true;
    }
    void Close(vkoViewer* viewer) {
        engine.writeHandle = -1;
        if (viewer) viewer->link.readHandle = -1;
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
};

// A unit square in the x-y plane made of two triangles, with lines along
// two of its edges, as the current object of the viewer.
inline vkoGraphicObj* AddTriangleSquare(vkoViewer* viewer, const char* name) {
    viewer->NewGraphic(name);
    vkoGraphicObj* o = viewer->currentGraphic;
    const float v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
    const int segs[] = {0, 1, 1, 2};
    o->appendMesh(4, v, 2, segs, 2, 8, faces);
    GraphicData& d = *o->data;
    d.computeBounds();
    d.computeFaceNormals();
    d.buildAdjacency();
    o->faces = true;
    return o;
}

// A fixture whose viewer has no window ("-n"): it draws through whatever
// renderer the test gives it, on a drawing area of the size it is told.
class WindowlessViewerTest : public ::testing::Test {
protected:
    // Creates the viewer, with a width x height drawing area when a width
    // is given.  False when the test failed; the caller's set-up then
    // returns.
    bool CreateWindowless(int width = 0, int height = 0) {
        createWindowless(width, height);
        return !HasFatalFailure();
    }
    // The current viewport with the viewer's own objects (logo, frame rate)
    // taken out and without ruler and axes, so that only what a test adds
    // is drawn.
    vkoViewport* BareViewport() {
        vkoViewport* v = viewer->currentViewport;
        v->objects.clear();
        v->isRulerVisibleFlag = 0;
        v->isAxisVisibleFlag = 0;
        return v;
    }

    std::unique_ptr<krvViewer> box;
    vkoViewer* viewer = nullptr;

private:
    void createWindowless(int width, int height) {
        viewer = CreateViewer(nullptr, true, true, "prog -n");
        ASSERT_NE(viewer, nullptr);
        box.reset(viewer->Widget());
        if (width > 0) viewer->WindowResized(width, height);
    }
};

// A fixture whose viewer is the stand-alone one in a window of its own.
class WindowedViewerTest : public ::testing::Test {
protected:
    // (Re)creates the viewer with these program arguments, shows its box at
    // width x height and, once it is exposed, lets settleMs pass (a click
    // before 150 ms only activates the window).  False when the test was
    // skipped (no X display) or failed; the caller's set-up then returns.
    bool ShowViewer(int width, int height, int settleMs, const char* args = "prog") {
        showViewer(width, height, settleMs, args);
        return !IsSkipped() && !HasFatalFailure();
    }
    // False, with the test skipped, when the window has no OpenGL context.
    bool RequireContext() {
        requireContext();
        return !IsSkipped();
    }
    // Sizes the box so that the drawing area is width x height.
    bool SizeWindow(int width, int height) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (viewer->windowWidth == width && viewer->windowHeight == height) return true;
            const int dw = width - viewer->glWindow->width(), dh = height - viewer->glWindow->height();
            box->resize(box->width() + dw, box->height() + dh);
            QTest::qWait(60);
        }
        return viewer->windowWidth == width && viewer->windowHeight == height;
    }
    // The window's pixels as a frame shows them now (top row first).
    std::vector<unsigned char> Frame(int& w, int& h) {
        viewer->RefreshAll(false, false);
        EXPECT_TRUE(viewer->Redraw());
        return viewer->renderer->grabImage(&w, &h);
    }

    std::unique_ptr<krvViewer> box;
    vkoViewer* viewer = nullptr;

private:
    void showViewer(int width, int height, int settleMs, const char* args) {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        box.reset();
        viewer = CreateViewer(nullptr, false, true, args);
        ASSERT_NE(viewer, nullptr);
        box.reset(viewer->Widget());
        ASSERT_NE(viewer->glWindow, nullptr);
        box->resize(width, height);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        if (settleMs > 0) QTest::qWait(settleMs);
    }
    void requireContext() {
        if (!viewer->glWindow->contextReady()) GTEST_SKIP() << "no OpenGL context";
    }
};

}  // namespace testsupport
