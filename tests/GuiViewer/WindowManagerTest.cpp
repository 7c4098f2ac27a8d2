// guiviewer's main window under a window manager (openbox, started here
// unless one runs): real X clicks and keys through the X test extension.
// The click into the inactive window activates it and makes the viewport
// under the pointer current without rotating or picking; keys work at once.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <memory>

#include "GuiTestSupport.h"
#include "HostMainWindowFixture.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "render/GLWindow.h"
#include "scene/Transform.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {

using WindowManagerTest = guitest::WindowManagedFixture;

TEST_F(WindowManagerTest, FirstClickActivatesAndKeysWorkAfterIt) {
    ASSERT_TRUE(Ready());
    host->chooseLayout(7);
    ASSERT_TRUE(Sync());
    ASSERT_EQ(viewer->viewportLayout, 8);
    host->viewerWindow()->setMode(ViewerWindow::ViewingMode);

    // Another window has the focus.
    QWidget other;
    other.setWindowTitle("other");
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(other.winId())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow() && !host->isActiveWindow(); }, 5000));

    // A click into viewport 3 (bottom right in this layout).
    GLWindow* gl = viewer->glWindow;
    vkoViewport* v3 = viewer->FindViewportByNumber(3);
    ASSERT_TRUE(gl && v3);
    int l, b, w, h;
    v3->pixelRectangle(l, b, w, h);
    const QPoint at = gl->mapToGlobal(QPoint(l + w / 2, gl->height() - (b + h / 2)));
    const float* before = v3->view->rotation.value();
    const std::vector<float> rotation(before, before + 4);
    ASSERT_TRUE(XDoTool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}));
    ASSERT_TRUE(XDoTool({"click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->isActiveWindow(); }, 5000)) << "the click activates the window";
    QTest::qWait(200);
    EXPECT_EQ(host->viewerWindow()->getCurrentViewportNumber(), 3) << "the click reaches the viewer";
    const float* after = v3->view->rotation.value();
    EXPECT_EQ(std::vector<float>(after, after + 4), rotation) << "the activating click does not rotate";

    // Keys work after that one click: "1" is the single viewport layout.
    ASSERT_TRUE(XDoTool({"key", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sync() && viewer->viewportLayout == 1; }, 5000))
        << "layout " << viewer->viewportLayout;
}

}  // namespace
