// The views along the axes and the reset through real X keys (xdotool) in
// the 2 x 2 layout: each shows the whole model, fitted to the viewport it is
// in, as the start views of all four viewports do; and what the screen
// shows, not what the transform says, is measured.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include "GuiTestSupport.h"
#include "HostMainWindowFixture.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "render/GLWindow.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "viewer/vkoViewer.h"

namespace {

class ViewKeysTest : public guitest::WindowManagedFixture {
protected:
    // Two models side by side, long along x: the second a tetrahedron
    // moved 5 along x.
    void BeforeShow() override {
        engine::Mesh far = guitest::Tetrahedron();
        for (size_t i = 0; i < far.xyz.size(); i += 3) far.xyz[i] += 5.0f;
        ASSERT_TRUE(engine->addMesh("far", far));
    }

    // The screen's rectangle of viewport n.
    QRect onScreen(int n) const {
        GLWindow* gl = viewer->glWindow;
        int l, b, w, h;
        viewer->FindViewportByNumber(n)->pixelRectangle(l, b, w, h);
        return QRect(gl->mapToGlobal(QPoint(l, gl->height() - b - h)), QSize(w, h));
    }
    // The box of the pixels that are not the black background.
    static QRect drawn(const QImage& screen, const QRect& area) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = screen.pixel(x, y);
                if (qRed(p) + qGreen(p) + qBlue(p) > 30) box |= QRect(x, y, 1, 1);
            }
        return box;
    }
    // The screen, kept as <name>.png to be looked at.
    QImage grab(const QString& name) {
        QTest::qWait(400);
        QCoreApplication::processEvents();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (shots.isEmpty()) shots = QString::fromStdString(testsupport::ScratchDir("view-keys"));
        shot.save(shots + "/" + name + ".png");
        return shot;
    }
    // The model is whole in the viewport, a little inside every edge, and
    // fills most of its width or height.
    void expectFitted(const QImage& screen, int n, const QString& what) {
        // Inside the viewport's border lines.
        const QRect area = onScreen(n).adjusted(3, 3, -3, -3), box = drawn(screen, area);
        ASSERT_FALSE(box.isEmpty()) << what.toStdString();
        EXPECT_GT(box.left(), area.left() + 2) << what.toStdString() << " cut at the left";
        EXPECT_LT(box.right(), area.right() - 2) << what.toStdString() << " cut at the right";
        EXPECT_GT(box.top(), area.top() + 2) << what.toStdString() << " cut at the top";
        EXPECT_LT(box.bottom(), area.bottom() - 2) << what.toStdString() << " cut at the bottom";
        EXPECT_TRUE(box.width() > 0.6 * area.width() || box.height() > 0.6 * area.height())
            << what.toStdString() << " is not fitted: " << box.width() << " x " << box.height() << " in "
            << area.width() << " x " << area.height();
    }

    std::unique_ptr<QProcess> wm;
    QString shots;
};

TEST_F(ViewKeysTest, StandardViewsAndResetFitEveryViewportOfTheTwoByTwoLayout) {
    ASSERT_TRUE(Ready());
    // Nothing on the screen but the models: no ruler, triad, logo or
    // selection, a black background.
    const float black[3] = {0, 0, 0};
    viewer->SetBackground(BG_SOLID, black, black);
    if (viewer->logoGraphic) viewer->logoGraphic->setProperty(0, 0.0f);
    for (vkoViewport* v : viewer->viewports) v->isRulerVisibleFlag = v->isAxisVisibleFlag = 0;
    // The first resize after the models came, as a user's.
    host->resize(1000, 760);
    host->chooseLayout(7);
    ASSERT_TRUE(Sync());
    ASSERT_EQ(viewer->viewportLayout, 8);
    viewer->RefreshAll(true);
    QImage screen = grab("start");
    for (int n = 1; n <= 4; ++n) expectFitted(screen, n, QString("start view of viewport %1").arg(n));

    // Viewport 1 current, the keys typed into the window.
    host->viewerWindow()->setMode(ViewerWindow::ViewingMode);
    host->activateWindow();
    const QRect v1 = onScreen(1);
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(host->winId())}));
    ASSERT_TRUE(XDoTool({"mousemove", "--sync", QString::number(v1.center().x()), QString::number(v1.center().y())}));
    ASSERT_TRUE(XDoTool({"click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->viewerWindow()->getCurrentViewportNumber() == 1; }, 5000));
    for (const char* key : {"x", "X", "y", "Y", "z", "Z", "r"}) {
        ASSERT_TRUE(XDoTool({"key", key}));
        ASSERT_TRUE(Sync());
        screen = grab(QString("key-") + (QChar(key[0]).isUpper() ? "shift-" : "") + key);
        expectFitted(screen, 1, QString("key ") + key);
    }
}

}  // namespace
