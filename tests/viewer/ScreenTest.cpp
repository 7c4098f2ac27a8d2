// What reaches the X screen while a user works in a stand-alone viewer's
// window: the rubber band of a Shift drag at every pointer move and nothing
// of it once it ends, the two eyes of side-by-side stereo, and frames drawn
// single-buffered.  The pointer moves by real X events (xdotool) and the
// screen is read back from the root window.  These cases run only on an X
// server of their own (ctest viewer_screen, through own_display.sh), where
// no other test's window covers ours or sees our pointer.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "TestSupport.h"
#include "render/GLWindow.h"
#include "render/Graphics.h"
#include "render/VWindow.h"
#include "scene/GraphicData.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/ViewerExports.h"
#include "viewer/krvViewer.h"
#include "viewer/vkoViewer.h"

namespace {

bool close(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}
QRgb inverse(QRgb p) { return qRgb(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p)); }

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("VIEWER_OWN_DISPLAY")) GTEST_SKIP() << "needs an X server of its own (ctest viewer_screen)";
        if (!testsupport::HaveDisplay()) GTEST_SKIP() << "no X display";
        xdotool = QStandardPaths::findExecutable("xdotool");
        if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool not installed";
        viewer = CreateViewer(nullptr, false, true, "prog");
        ASSERT_NE(viewer, nullptr);
        box.reset(viewer->Widget());
        box->move(40, 30);
        box->resize(600, 400);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        box->activateWindow();
        // Without a window manager activation may go unreported; the wait
        // past the click guard follows either way.
        (void)QTest::qWaitForWindowActive(box.get());
        QTest::qWait(300);  // past the activation click guard
        win = viewer->glWindow;
        if (!win->contextReady()) GTEST_SKIP() << "no OpenGL context";
        if (viewer->logoGraphic) viewer->logoGraphic->setProperty(0, 0.0f);
        const float dark[3] = {0.1f, 0.1f, 0.2f};
        viewer->SetBackground(BG_SOLID, dark, dark);
        v = viewer->currentViewport;
        v->isAxisVisibleFlag = 0;
        v->isRulerVisibleFlag = 0;
        cube = addCube();
        settle();
    }
    void TearDown() override {
        if (!xdotool.isEmpty()) QProcess::execute(xdotool, {"mouseup", "1", "keyup", "shift"});
        box.reset();
    }

    // A lit box of edge 2 round the origin, fitted into the view.
    vkoGraphicObj* addCube() {
        viewer->NewGraphic("box");
        vkoGraphicObj* o = viewer->currentGraphic;
        const float p[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
        const int f[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};
        o->appendMesh(8, p, 0, nullptr, 6, 30, f);
        o->data->computeBounds();
        o->data->computeFaceNormals();
        o->data->buildAdjacency();
        o->faces = true;
        o->lighting = true;
        viewer->RefreshAll(true);
        return o;
    }

    void settle() { QTest::qWait(300); }
    void xdo(const QStringList& args) {
        ASSERT_EQ(QProcess::execute(xdotool, args), 0) << args.join(' ').toStdString();
        settle();
    }
    // A window point (from the window's top left) on the screen.
    QPoint onScreen(QPoint p) const { return win->mapToGlobal(p); }
    QStringList moveTo(QPoint p) const {
        const QPoint s = onScreen(p);
        return {"mousemove", QString::number(s.x()), QString::number(s.y())};
    }
    // The whole X screen; each grab is kept as <name>.png in the test's
    // scratch directory, to be looked at.
    QImage grabScreen(const char* name) {
        if (shots.empty()) {
            const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
            shots = testsupport::ScratchDir(std::string("screen-") + info->name());
        }
        QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromStdString(shots + "/" + name + ".png"));
        return shot;
    }
    QRect windowOnScreen() const { return QRect(onScreen(QPoint(0, 0)), win->size()); }

    // The window on the screen shows `before` everywhere but on the outline
    // of the rectangle a-b (window points), which shows it inverted.
    void expectBandOnly(const QImage& before, const QImage& now, QPoint a, QPoint b) {
        const QRect band = QRect(onScreen(a), onScreen(b)).normalized();
        const QRect area = windowOnScreen();
        int outline = 0, inverted = 0, changedElsewhere = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb was = before.pixel(x, y), is = now.pixel(x, y);
                const bool edge = band.contains(x, y) &&
                                  (x == band.left() || x == band.right() || y == band.top() || y == band.bottom());
                if (edge) {
                    ++outline;
                    if (close(is, inverse(was))) ++inverted;
                } else if (!close(is, was)) {
                    ++changedElsewhere;
                }
            }
        EXPECT_GT(outline, 0);
        EXPECT_EQ(inverted, outline) << "the band's outline is on the screen";
        EXPECT_EQ(changedElsewhere, 0) << "nothing else on the screen changed";
    }

    QString xdotool;
    std::string shots;
    std::unique_ptr<krvViewer> box;
    vkoViewer* viewer = nullptr;
    GLWindow* win = nullptr;
    vkoViewport* v = nullptr;
    vkoGraphicObj* cube = nullptr;
};

TEST_F(ScreenTest, ZoomBoxBandIsOnTheScreenWhileTheButtonIsHeld) {
    const QPoint c(win->width() / 2, win->height() / 2);
    const QPoint from = c + QPoint(-200, -150), to = c + QPoint(100, 100), back = c + QPoint(20, -40);
    const QImage before = grabScreen("zoom-before");
    const float scale = v->view->scale;
    // A scene frame during the drag would build this list again.
    cube->listDirty[LIST_FACES] = true;

    xdo(moveTo(from));
    xdo({"keydown", "shift"});
    xdo({"mousedown", "1"});
    xdo(moveTo(c));
    xdo(moveTo(to));
    SCOPED_TRACE("button held at the far corner");
    expectBandOnly(before, grabScreen("zoom-held"), from, to);
    // Moving back shrinks the band and leaves nothing of the larger one.
    xdo(moveTo(back));
    {
        SCOPED_TRACE("button held after moving back");
        expectBandOnly(before, grabScreen("zoom-held-back"), from, back);
    }
    EXPECT_TRUE(cube->listDirty[LIST_FACES]) << "the band cost a frame of the scene";
    EXPECT_EQ(v->view->scale, scale) << "nothing zooms before the release";

    xdo({"mouseup", "1"});
    xdo({"keyup", "shift"});
    grabScreen("zoom-released");
    EXPECT_GT(v->view->scale, scale) << "the release zooms into the box";
}

TEST_F(ScreenTest, RectangleBandLeavesNoTraceWhenItEnds) {
    // A rectangle pick while no pick mode is set does nothing on release: no
    // frame follows that could hide what the band leaves behind.
    ASSERT_TRUE(viewer->SetMouseFunction(VWindow::kLeft, VWindow::kShift, 16));
    const QPoint c(win->width() / 2, win->height() / 2);
    const QPoint from = c + QPoint(-120, -90), to = c + QPoint(150, 60);
    const QImage before = grabScreen("rectangle-before");
    xdo(moveTo(from));
    xdo({"keydown", "shift"});
    xdo({"mousedown", "1"});
    xdo(moveTo(to));
    expectBandOnly(before, grabScreen("rectangle-held"), from, to);
    xdo({"mouseup", "1"});
    xdo({"keyup", "shift"});

    const QImage after = grabScreen("rectangle-released");
    const QRect area = windowOnScreen();
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) changed += close(after.pixel(x, y), before.pixel(x, y)) ? 0 : 1;
    EXPECT_EQ(changed, 0) << "the pixels under the band are back";
}

TEST_F(ScreenTest, SideBySideStereoShowsEachEyeAndRedrawsOnlyWhenMarked) {
    v->isOrthographic = 0;
    // Each half of the window, as the screen shows it, per stereo mode.
    auto halves = [&](int mode) {
        viewer->SetStereoMode(mode);
        viewer->RefreshAll(true);
        settle();
        const QImage shot = grabScreen(mode == 3 ? "stereo-3" : "stereo-4").copy(windowOnScreen());
        const int half = shot.width() / 2;
        return std::pair{shot.copy(0, 0, half, shot.height()), shot.copy(half, 0, half, shot.height())};
    };
    const auto [left3, right3] = halves(3);
    const auto [left4, right4] = halves(4);
    auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) n += close(a.pixel(x, y), b.pixel(x, y)) ? 0 : 1;
        return n;
    };
    // The eyes see the box from different places; mode 4 swaps them.
    EXPECT_GT(differing(left3, right3), 200);
    EXPECT_LE(differing(left4, right3), 20);
    EXPECT_LE(differing(right4, left3), 20);
    EXPECT_EQ(v->eyeOffset[0], 0.0f);
    EXPECT_EQ(v->eyeOffset[2], viewer->eyeDistance);

    // Nothing changed: the next frame draws nothing, and the screen stays.
    const QImage still = grabScreen("stereo-still");
    cube->listDirty[LIST_FACES] = true;
    EXPECT_TRUE(viewer->Redraw());
    settle();
    EXPECT_TRUE(cube->listDirty[LIST_FACES]) << "an unmarked stereo viewport was drawn";
    EXPECT_EQ(v->needsRedraw, 0);
    EXPECT_EQ(differing(grabScreen("stereo-after-redraw"), still), 0);
}

TEST_F(ScreenTest, SingleBufferedFramesReachTheScreen) {
    viewer->renderer->doubleBuffered = false;
    const QPoint corner = onScreen(QPoint(5, win->height() / 2));
    const QImage before = grabScreen("single-before");
    const float green[3] = {0.1f, 0.8f, 0.1f};
    viewer->SetBackground(BG_SOLID, green, green);
    viewer->RefreshAll(true);
    settle();
    const QImage after = grabScreen("single-after");
    EXPECT_TRUE(close(before.pixel(corner), qRgb(26, 26, 51)));
    EXPECT_TRUE(close(after.pixel(corner), qRgb(26, 204, 26))) << "the frame is on the screen";
}

}  // namespace
