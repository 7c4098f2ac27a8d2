// guiviewer's picking in its main window: a pick shows in the status bar,
// selects the object in the tree and names the objects under the pointer;
// the parameter panel's Pick button takes a point from the viewer.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "GuiTestSupport.h"
#include "HostMainWindowFixture.h"
#include "GuiViewer/app/HostMainWindow.h"
#include "GuiViewer/app/HostPickHandler.h"
#include "GuiViewer/app/HostPicking.h"
#include "GuiViewer/app/ParamPanel.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/src/host/TreeView.h"
#include "render/GLWindow.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "viewer/vkoViewer.h"
#include "render/VWindow.h"

namespace {

using guitest::Await;

// Puts the shown window into picking mode, with the GL window and the pick handler kept for the
// tests' clicks.
class HostPickingTest : public guitest::HostMainWindowFixture {
protected:
    void SetUp() override {
        HostMainWindowFixture::SetUp();
        if (!Ready()) return;
        // The window is activated, and then the set-up waits GLWindow::kActivationClickMs plus 50
        // ms before any test click is sent.
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        QTest::qWait(GLWindow::kActivationClickMs + 50);
        gl = viewer->glWindow;
        ASSERT_NE(gl, nullptr);
        handler = host->picking()->pickHandler();
        ASSERT_NE(handler, nullptr);
        // Picking mode is switched on only after the GL window and handler are known to exist.
        host->viewerWindow()->setMode(ViewerWindow::PickingMode);
    }
    void click(QPoint at) {
        // Processing events after the click lets the pick reach the status bar and tree before the
        // checks read them.
        QTest::mouseClick(gl, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    void hover(QPoint at) {
        // A move with no button held, sent straight to the GL window and handled at once, with its
        // global position mapped from the local one.
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(gl->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &e);
    }
    QPoint centre() const { return QPoint(gl->width() / 2, gl->height() / 2); }
    // Six pixels in from the left and bottom edges, where the tests expect no object.
    QPoint corner() const { return QPoint(6, gl->height() - 6); }
    // Empty when the handler has no info label.
    QString info() const { return handler->infoLabel() ? handler->infoLabel()->text() : QString(); }

    GLWindow* gl = nullptr;
    HostPickHandler* handler = nullptr;
};

TEST_F(HostPickingTest, PickShowsInStatusBarAndSelectsInTree) {
    // Counts objectsUnderPointer emissions. A hit on the tetrahedron emits once with its tree
    // path, and a blank pick must not emit.
    QSignalSpy under(handler, &HostPickHandler::objectsUnderPointer);
    click(centre());
    EXPECT_TRUE(info().startsWith("Picked domain tet (domain tet) at ")) << info().toStdString();
    ASSERT_EQ(under.size(), 1);
    EXPECT_EQ(under[0][0].toStringList(), QStringList{"/DOMAIN:tet"});
    const std::vector<qor::PDLPath> selection = host->treeView()->selection();
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0].getFullPath(), "/DOMAIN:tet");

    // A pick on nothing clears the tree selection as well as the info text.
    click(corner());
    EXPECT_EQ(info(), "Nothing picked");
    EXPECT_TRUE(host->treeView()->selection().empty());
    EXPECT_EQ(under.size(), 1) << "a blank pick names nothing";
}

TEST_F(HostPickingTest, PanelTakesAPointFromTheViewer) {
    ParamPanel* panel = host->picking()->paramPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(host->parameterDock()->isVisibleTo(host.get()));
    QTest::mouseClick(panel->pickButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isPicking());
    EXPECT_TRUE(panel->pickButton()->isChecked());
    QLabel* hint = host->statusBar()->findChild<QLabel*>("Status Label");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(host.get()));

    EXPECT_EQ(viewer->interpreterPickMode, 3) << "the viewer window picks objects";
    // A miss keeps the panel picking and leaves the point field empty.
    click(corner());  // nothing there: picking goes on
    EXPECT_TRUE(panel->isPicking());
    EXPECT_TRUE(panel->pointField()->text().isEmpty());

    click(centre());
    // The point arrives after the click, not during it, so the test polls for up to two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isPicking(); }, 2000));
    EXPECT_EQ(viewer->interpreterPickMode, 5) << "back to viewing";
    // Snapping to nodes is on: a corner of the tetrahedron.
    const std::vector<float> p = panel->point();
    ASSERT_EQ(p.size(), 3u) << panel->pointField()->text().toStdString();
    // Each coordinate of a snapped node is 1 or -1.
    for (float v : p) EXPECT_FLOAT_EQ(std::abs(v), 1.0f);
    EXPECT_FALSE(panel->isPicking());
    EXPECT_FALSE(panel->pickButton()->isChecked());
    // The hint label is removed from the status bar, not just hidden.
    EXPECT_EQ(host->statusBar()->findChild<QLabel*>("Status Label"), nullptr);
    EXPECT_TRUE(info().startsWith("Node ")) << info().toStdString();

    // Pick pressed twice: the second press cancels.
    QTest::mouseClick(panel->pickButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isPicking());
    QTest::mouseClick(panel->pickButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->isPicking());
    // Cancelling also leaves the handler with no picking widget.
    EXPECT_EQ(handler->pickingWidget(), nullptr);
}

TEST_F(HostPickingTest, SnapToNodeReportsTheNearestNodeOrTheSurfacePoint) {
    ParamPanel* panel = host->picking()->paramPanel();
    ASSERT_NE(panel, nullptr);
    QAction* snap = nullptr;
    for (QAction* a : host->viewerWindow()->findChildren<QAction*>())
        if (a->toolTip() == "Snap to node picking") snap = a;
    ASSERT_NE(snap, nullptr);
    EXPECT_TRUE(snap->isChecked()) << "on from the start";

    // The tetrahedron's nodes, as the mesh has them.
    const float nodes[4][3] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
    // Matches a text ending like "at node 2 (-1, 1, -1)", capturing the node index and its three
    // coordinates.
    const QRegularExpression nodeText("at node (\\d) \\(([-\\d.e]+), ([-\\d.e]+), ([-\\d.e]+)\\)$");
    click(centre());
    QRegularExpressionMatch m = nodeText.match(info());
    ASSERT_TRUE(m.hasMatch()) << info().toStdString();
    const int node = m.captured(1).toInt();
    ASSERT_GE(node, 0);
    ASSERT_LT(node, 4);
    // The reported coordinates must equal the table row of the reported node.
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(m.captured(2 + a).toFloat(), nodes[node][a]);
    EXPECT_TRUE(panel->pickedLabel()->text().startsWith(QString("Node %1 (").arg(node)))
        << panel->pickedLabel()->text().toStdString();

    // Off: the point on the surface, inside the tetrahedron's bounds and no
    // node of it.
    snap->trigger();
    EXPECT_FALSE(host->viewerWindow()->isSnapToNode());
    click(centre());
    EXPECT_TRUE(info().contains(" at surface point (")) << info().toStdString();
    EXPECT_FALSE(info().contains("node"));
    EXPECT_TRUE(panel->pickedLabel()->text().startsWith("Surface point (")) << panel->pickedLabel()->text().toStdString();
}

// A flat plate of n x n squares in the x-y plane, facing the default view.
engine::Mesh Plate(int n) {
    // Builds (n + 1)² grid points from -1 to 1 and n² quads. Each quad is stored as a count of 4
    // and then its corners. For n = 4 the first quad is {4, 0, 1, 6, 5}, and the point with i = 2
    // lies at x = 0.
    engine::Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.xyz.insert(m.xyz.end(), {float(i) / n * 2 - 1, float(j) / n * 2 - 1, 0.0f});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            m.faceEntries.insert(m.faceEntries.end(), {4, a, a + 1, a + n + 2, a + n + 1});
            ++m.numFaces;
        }
    return m;
}

class HostFacePickingTest : public HostPickingTest {
protected:
    void BeforeShow() override {}
    // Hides the tetrahedron in View 1, adds a 4 by 4 plate with 16 faces, and centres the view on
    // it.
    void SetUp() override {
        HostPickingTest::SetUp();
        if (!Ready()) return;
        ASSERT_TRUE(engine->sendCommand(">hide /DOMAIN:tet, view=/VIEW:View 1"));
        ASSERT_TRUE(engine->addMesh("plate", Plate(4)));
        ASSERT_TRUE(engine->sendCommand(">centerview 1"));
        ASSERT_TRUE(Sync());
    }
    // Counts the faces of the picked-face highlight. It gives 0 when that graphic is missing, has
    // no data, or is hidden.
    int PickedFaces() {
        vkoGraphicObj* o = viewer->FindGraphic(HostPickHandler::kPickedFacesName);
        return o && o->data && o->visibility ? o->data->numFaces : 0;
    }
};

TEST_F(HostFacePickingTest, FacesAndFloodFillFromTheSelectionTools) {
    HostPicking* picking = host->picking();
    ASSERT_TRUE(picking->pickFacesAction() && picking->floodFillAction() && picking->dragAction());
    QToolBar* bar = nullptr;
    for (QToolBar* b : host->viewerWindow()->findChildren<QToolBar*>())
        if (b->windowTitle() == "Selection Tools") bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->actions().contains(picking->pickFacesAction()));
    EXPECT_TRUE(bar->actions().contains(picking->floodFillAction()));

    // One face under the pointer (the pointer moves there first, as the
    // user's does: face picking follows the pointer), shown as a face
    // highlight.
    // (The viewer follows the pointer over the viewport it was last
    // clicked in: one click in it first.)
    click(corner());
    QTest::mouseClick(bar->widgetForAction(picking->pickFacesAction()), Qt::LeftButton);
    EXPECT_EQ(host->viewerWindow()->getPickType(), ViewerWindow::PickFaces);
    // a lies 5 pixels right of and below the centre, b 25 pixels above and to the left. The Ctrl
    // pick at b must add a second face, so the two points are expected on different faces.
    const QPoint a(gl->width() / 2 + 5, gl->height() / 2 + 5), b(gl->width() / 2 - 25, gl->height() / 2 - 25);
    // The pointer is moved there before the click, since face picking follows the pointer.
    auto pointAndClick = [&](QPoint at, Qt::KeyboardModifiers mods = {}) {
        hover(at);
        QTest::mouseClick(gl, Qt::LeftButton, mods, at);
        QCoreApplication::processEvents();
    };
    pointAndClick(a);
    EXPECT_TRUE(info().startsWith("Picked 1 face(s): 1 of plate (")) << info().toStdString();
    EXPECT_EQ(PickedFaces(), 1);
    // Ctrl adds the next one.
    pointAndClick(b, Qt::ControlModifier);
    EXPECT_EQ(PickedFaces(), 2);
    // Beside the plate: none.
    pointAndClick(corner());
    EXPECT_EQ(PickedFaces(), 0);

    // Flood fill: every face of the flat plate.
    QTest::mouseClick(bar->widgetForAction(picking->floodFillAction()), Qt::LeftButton);
    EXPECT_EQ(host->viewerWindow()->getPickSelectionMode(), ViewerWindow::FloodFillSelect);
    pointAndClick(a);
    // 16 is every face of Plate(4), 4 × 4, all joined in one flat plate.
    EXPECT_TRUE(info().startsWith("Picked 16 face(s): 16 of plate (")) << info().toStdString();
    EXPECT_EQ(PickedFaces(), 16);
    QTest::qWait(200);  // a picture for a person to look at
    host->grab().save(QString::fromStdString(testsupport::ScratchDir("face_picking")) + "/flood_fill.png");

    // Objects again: the picked faces go.
    QTest::mouseClick(bar->widgetForAction(picking->pickFacesAction()), Qt::LeftButton);
    EXPECT_EQ(host->viewerWindow()->getPickType(), ViewerWindow::PickObjects);
    EXPECT_FALSE(picking->floodFillAction()->isChecked());
    EXPECT_EQ(PickedFaces(), 0);
    click(centre());
    EXPECT_TRUE(info().startsWith("Picked domain plate")) << info().toStdString();
}

TEST_F(HostFacePickingTest, DraggingMovesThePickedObject) {
    HostPicking* picking = host->picking();
    picking->dragAction()->trigger();
    EXPECT_TRUE(viewer->draggingEnabled);
    vkoGraphicObj* plate = viewer->FindGraphic(EngineProcess::viewerNameFor("plate").toUtf8().constData());
    ASSERT_NE(plate, nullptr);
    const QPoint from = centre();
    QTest::mouseMove(gl, from);
    QTest::mousePress(gl, Qt::LeftButton, {}, from);
    // Ten moves 6 pixels apart, 40 ms between them, with the left button held in each event's
    // button state, 60 pixels in all before the release.
    for (int i = 1; i <= 10; ++i) {
        QTest::qWait(40);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(6 * i, 0)), gl->mapToGlobal(QPointF(from + QPoint(6 * i, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
    }
    QTest::mouseRelease(gl, Qt::LeftButton, {}, from + QPoint(60, 0));
    QCoreApplication::processEvents();
    // The plate's offset moves right and stays within 0.01 vertically.
    EXPECT_GT(plate->offsetTrans[0], 0.03f) << "moved to the right";
    EXPECT_NEAR(plate->offsetTrans[1], 0.0f, 0.01f);
    EXPECT_TRUE(info().startsWith("Moved domain plate")) << info().toStdString();

    // Triggering drag again turns dragging off.
    picking->dragAction()->trigger();
    EXPECT_FALSE(viewer->draggingEnabled);
}

TEST(ParamPanelPoint, ReadsThreeNumbers) {
    ParamPanel panel;
    // Three numbers separated by commas and/or spaces are read. Two numbers, a word, "inf" or an
    // empty field give an empty point.
    const std::pair<const char*, size_t> cases[] = {
        {"1, 2, 3", 3}, {"1 2 3", 3}, {" -1.5e2,0 ,  7 ", 3}, {"1, 2", 0}, {"1, 2, x", 0}, {"1, 2, inf", 0}, {"", 0}};
    for (auto [text, size] : cases) {
        panel.pointField()->setText(text);
        EXPECT_EQ(panel.point().size(), size) << text;
    }
    panel.setPoint({0.5f, -2, 1e-3f});
    // setPoint writes the numbers back comma-separated in their short form, so 1e-3 shows as
    // "0.001".
    EXPECT_EQ(panel.pointField()->text(), "0.5, -2, 0.001");
}

}  // namespace
