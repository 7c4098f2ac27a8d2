// The viewer window on a real engine process: its actions and what they
// send, the keys, viewport activation, the mode tools and the bindings they
// give the engine, box selection, highlighting, and the camera reported
// after a rotation.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <functional>

#include "../viewer/QtWindowInput.h"
#include "GuiTestSupport.h"
#include "GuiViewer/src/ViewerHelpDialog.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/src/ViewportCaption.h"
#include "GuiViewer/src/ViewportSplitter.h"
#include "GuiViewer/src/host/AppWindowBase.h"
#include "render/GLWindow.h"
#include "render/Graphics.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"

namespace {

using guitest::Await;

// Runs a real engine process and builds a ViewerWindow on its read and write sockets, then drives
// the window through its actions, keys, mouse events and public setters. The fixture connects the
// engine process's stateChanged to updatePDL, so engine state is read back into the window, and it
// records every text the engine process receives in sent. Most tests clear sent, act, and compare
// sent and the viewer's state with what is expected, using a camera request as a round trip before
// reading back engine state. FixedState takes the place of engine state where a value must be read
// back that the engine process would not store. kShift and kCtrl are modifier bits that are OR'd
// into the modifiers argument of the viewer's mouse-binding calls.
constexpr int kShift = 0x100, kCtrl = 0x200;

// Each test gets a fresh engine process, a shown 900 by 700 window and a tetrahedron mesh named
// "tet", and starts with sent empty.
class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // On a skip both pointers stay null, so the window check in TearDown also skips its Sync.
        if (!testsupport::HaveDisplay()) GTEST_SKIP() << "no X display";
        engine = std::make_unique<EngineProcess>();
        // The window reads from and writes to the engine process's sockets directly, in the
        // extended flavour; ViewerMenuInOrder shows that the standard flavour builds a shorter
        // menu.
        window = std::make_unique<ViewerWindow>(engine->viewerReadSocket(), engine->viewerWriteSocket(), nullptr,
                                                "viewer window", Qt::WindowFlags(), ViewerWindow::ExtendedApplication);
        viewer = window->getViewer();
        ASSERT_NE(viewer, nullptr);
        // As the host does: every change of the engine process's state is
        // read back into the window.
        QObject::connect(engine.get(), &EngineProcess::stateChanged, window.get(), &ViewerWindow::updatePDL);
        // Each text that reaches the engine process is appended in arrival order, which is why
        // tests clear sent just before the step they check.
        QObject::connect(engine.get(), &EngineProcess::textReceived, [this](const QString& t) { sent << t; });
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Until the GL viewer reports a real width, positions such as Centre() would fall outside
        // any viewport.
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->windowWidth > 100; }, 10000));
        // The mesh is added and the round trip completes before sent is cleared, so the traffic
        // from loading the mesh never reaches a test's expectations.
        ASSERT_TRUE(engine->addMesh("tet", guitest::Tetrahedron()));
        ASSERT_TRUE(Sync());
        sent.clear();
    }
    void TearDown() override {
        // Everything sent has arrived before the viewer goes.
        if (window) {
            // The window goes before the engine process because it holds the engine process's
            // sockets.
            EXPECT_TRUE(Sync());
        }
        window.reset();
        engine.reset();
    }
    // A camera request with an empty name serves only as a round trip: true once the answer has
    // arrived and reports success, so everything sent earlier has been handled.
    bool Sync() {
        auto f = engine->requestCamera("");
        return Await(f) && f.get().ok;
    }
    // The camera of the current viewport, once the engine process is idle
    // again (it answers before it counts the request as done, and a busy
    // engine process gets no camera reports).
    EngineProcess::Camera Camera() {
        auto f = engine->requestCamera("");
        EXPECT_TRUE(Await(f));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !engine->isActive(); }, 5000));
        return f.get();
    }
    // Actions are matched by tool tip, not by text or object name; the first match wins, and null
    // means no action carries that tool tip.
    QAction* Action(const QString& toolTip) {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->toolTip() == toolTip) return a;
        return nullptr;
    }
    // Null when the action sits only in menus, as the view-direction actions do.
    QToolBar* ToolBarOf(QAction* a) {
        for (QToolBar* t : window->findChildren<QToolBar*>())
            if (t->actions().contains(a)) return t;
        return nullptr;
    }
    // Clicks the action's tool button when it has a visible one, as a user
    // would; triggers it otherwise.
    void Use(QAction* a) {
        QToolBar* bar = ToolBarOf(a);
        QWidget* button = bar ? bar->widgetForAction(a) : nullptr;
        // A button is invisible when its tool bar or its action is hidden; triggering then still
        // runs the action's slots.
        if (button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        else
            a->trigger();
    }
    QWidget* Gl() { return viewer->glWindow; }
    // The point lies 10 pixels above the middle: a 400 by 300 GL widget gives (200, 140).
    QPoint Centre() { return QPoint(Gl()->width() / 2, Gl()->height() / 2 - 10); }
    // Whether the binding of button and modifiers is that of a MouseFunction
    // code: the spare Shift+Ctrl+middle entry is bound to the code as the
    // reference.
    bool BoundTo(int button, int modifiers, int code) {
        // Null when nothing is bound to this button and these modifiers, which makes the check
        // fail.
        const vkoViewer::MouseBinding* b = viewer->FindMouseBinding(button, modifiers);
        // Each call overwrites the spare entry with the given code, so that entry holds whatever
        // code the last check used.
        if (!b || !viewer->SetMouseFunction(4, kShift | kCtrl, code)) return false;
        const vkoViewer::MouseBinding* r = viewer->FindMouseBinding(4, kShift | kCtrl);
        // Two bindings count as the same function when their cursor and all three handlers match.
        return b->cursor == r->cursor && b->press == r->press && b->drag == r->drag && b->release == r->release;
    }
    bool Visible(const char* name) {
        // A graphic that does not exist counts as not visible.
        vkoGraphicObj* o = viewer->FindGraphic(name);
        return o && o->visibility;
    }

    std::unique_ptr<EngineProcess> engine;
    std::unique_ptr<ViewerWindow> window;
    vkoViewer* viewer = nullptr;
    QStringList sent;
};

// Every action: its texts, object name, kind, tool bar and what it does.
TEST_F(ViewerWindowTest, ActionsTextsAndConnections) {
    // editLabelControlSignal is the only effect of the label-visibility action that can be
    // observed here.
    bool labelSignal = false;
    QObject::connect(window.get(), &ViewerWindow::editLabelControlSignal, [&] { labelSignal = true; });
    // %1 takes the camera name, for example "+X" gives ">setcamera viewport=1, camera=+X\n" for
    // viewport 1.
    const QString camera = ">setcamera viewport=1, camera=%1\n";
    // One row for each action: what it shows, how it is built, and what using it sends and
    // changes.
    struct Case {
        const char* text;
        const char* menuText;
        const char* objectName;
        bool toggle;
        const char* toolBar;  // "" none
        QString sends;        // the one text it sends, or empty
        std::function<bool()> effect;
    };
    // The rows run in order on the same window, so each effect is checked against the state the
    // earlier rows left. Highlighting goes from off to on, snap to node picking goes from on to
    // off, and Orthographic is checked after Perspective was switched on.
    const std::vector<Case> cases = {
        {"New Selection", "&Select", "New Selection", true, "Selection Tools", {},
         [&] { return BoundTo(1, 0, 13) && BoundTo(1, kCtrl, 18) && viewer->interpreterPickMode == 3; }},
        {"Rotate", "&Rotate", "Rotate", true, "Viewing Tools", {},
         [&] { return BoundTo(1, 0, 0) && BoundTo(1, kCtrl, 7) && viewer->interpreterPickMode == 5; }},
        {"Pan", "&Pan", "Pan", true, "Viewing Tools", {}, [&] { return BoundTo(1, 0, 3) && BoundTo(1, kCtrl, 7); }},
        {"Zoom", "&Zoom", "Zoom", true, "Viewing Tools", {}, [&] { return BoundTo(1, 0, 1); }},
        {"Zoom Box", "Zoom &Box", "Zoom Box", true, "Viewing Tools", {}, [&] { return BoundTo(1, 0, 4); }},
        {"Fit View", "&Fit View", "Fit View", false, "Viewing Tools", ">centerview 1", {}},
        {"Highlighting", "&Highlighting", "Toggle highlight mode", true, "Viewing Tools", {},
         [&] { return window->getHighlight(); }},
        {"Snap to node picking", "&Snap To Node Picking", "Toggle snap to node picking", true, "Viewing Tools", {},
         [&] { return !window->isSnapToNode(); }},
        {"Label and Marker Visibility", "&Label and Marker Visibility",
         "Show / hide region labels or boundary markers", false, "Viewing Tools", {}, [&] { return labelSignal; }},
        {"Synchronise Active Views", "Synchronise Active Views", "Synchronise Active Views", true, "Viewing Tools", {},
         [&] { return viewer->viewSync; }},
        {"Perspective", "P&erspective", "Perspective View", true, "", "VIEW:View 1\n  Projection = Perspective\nEND\n",
         [&] { return Action("Perspective")->isChecked() && !Action("Orthographic")->isChecked(); }},
        {"Orthographic", "&Orthographic", "", true, "", "VIEW:View 1\n  Projection = Orthographic\nEND\n",
         [&] { return !Action("Perspective")->isChecked() && Action("Orthographic")->isChecked(); }},
        {"Isometric View (Y up)", "Isometric View (Y up)", "Isometric View (Y up)", false, "", camera.arg("Isometric Y"), {}},
        {"Isometric View (X up)", "Isometric View (X up)", "Isometric View (X up)", false, "", camera.arg("Isometric X"), {}},
        {"Isometric View (Z up)", "Isometric View (Z up)", "Isometric View (Z up)", false, "", camera.arg("Isometric Z"), {}},
        {"View Towards +X", "View Towards +X", "View Towards +X", false, "", camera.arg("+X"), {}},
        {"View Towards -X", "View Towards -X", "View Towards -X", false, "", camera.arg("-X"), {}},
        {"View Towards +Y", "View Towards +Y", "View Towards +y", false, "", camera.arg("+Y"), {}},
        {"View Towards -Y", "View Towards -Y", "View Towards -Y", false, "", camera.arg("-Y"), {}},
        {"View Towards +Z", "View Towards +Z", "View Towards +Z", false, "", camera.arg("+Z"), {}},
        {"View Towards -Z", "View Towards -Z", "View Towards -Z", false, "", camera.arg("-Z"), {}},
        {"Show Help Dialog", "Show Help Dialog", "Show Viewer Help Dialog", false, "Other Tools", {}, [&] {
             // The help dialog is found among the window's children by its object name and must be
             // showing.
             auto* d = window->findChild<ViewerHelpDialog*>("Viewer Help");
             return d && d->isVisible();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* a = Action(c.text);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), c.menuText);
        EXPECT_EQ(a->objectName(), c.objectName);
        EXPECT_EQ(a->isCheckable(), c.toggle);
        EXPECT_FALSE(a->icon().isNull());
        QToolBar* bar = ToolBarOf(a);
        // An action without a tool bar yields an empty title, which matches the "" rows.
        EXPECT_EQ(bar ? bar->windowTitle() : QString(), c.toolBar);
        sent.clear();
        Use(a);
        // An action that should send nothing must send nothing at all, and one that sends must
        // send exactly its one text.
        EXPECT_EQ(sent, c.sends.isEmpty() ? QStringList() : QStringList{c.sends});
        if (c.effect) {
            EXPECT_TRUE(c.effect());
        }
    }
    // The five mode actions exclude each other; none was on at the start.
    Use(Action("Pan"));
    int on = 0;
    // Each checked mode adds one through the bool-to-int conversion.
    for (const char* m : {"New Selection", "Rotate", "Pan", "Zoom", "Zoom Box"}) on += Action(m)->isChecked();
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(Action("Pan")->isChecked());
}

TEST_F(ViewerWindowTest, ViewerMenuInOrder) {
    // A bare menu, so every entry counted below comes from createViewerMenu.
    QMenu menu;
    window->createViewerMenu(&menu, ViewerWindow::ExtendedApplication);
    QStringList items;
    for (QAction* a : menu.actions())
        items << (a->isSeparator() ? "|" : a->menu() ? a->menu()->objectName() + ":" + a->text() : a->toolTip());
    EXPECT_EQ(items.join(","), "New Selection,Rotate,|,Highlighting,|,Snap to node picking,"
                               "Label and Marker Visibility,|,Perspective,Orthographic,|,Views:V&iews,Fit View,|");
    QStringList views;
    for (QAction* a : menu.findChild<QMenu*>("Views")->actions()) views << a->toolTip();
    EXPECT_EQ(views.join(","), "View Towards +X,View Towards -X,View Towards +Y,View Towards -Y,View Towards +Z,"
                               "View Towards -Z,Isometric View (X up),Isometric View (Y up),Isometric View (Z up)");
    QMenu standard;
    window->createViewerMenu(&standard, ViewerWindow::StandardApplication);
    // The standard flavour leaves out three of the extended menu's entries.
    EXPECT_EQ(standard.actions().size(), menu.actions().size() - 3);
}

TEST_F(ViewerWindowTest, LayoutsMaximizingAndViewportActivation) {
    // Records each viewportChanged emission with its argument.
    QSignalSpy changed(window.get(), &ViewerWindow::viewportChanged);
    // The layout combo: the text, then the engine shows four viewports.
    auto* combo = window->findChild<QComboBox*>("Viewport Layout");
    ASSERT_NE(combo, nullptr);
    // setCurrentIndex alone does not emit activated, which QComboBox emits only for a user's
    // choice, so the signal is emitted by hand. Index 7 is the "Horizontal And Vertical Split"
    // entry, which the engine process reports back as layout 8.
    combo->setCurrentIndex(7);
    emit combo->activated(7);
    EXPECT_EQ(sent, QStringList{"VIEWPORT MANAGER:\nViewport Layout = Horizontal And Vertical Split\n"
                                "Maximized Viewport = -1\nEND\n"});
    ASSERT_TRUE(Sync());
    // The layout number comes back through stateChanged and updatePDL after the round trip.
    EXPECT_EQ(viewer->viewportLayout, 8);

    // The current viewport again: nothing is sent or emitted.
    sent.clear();
    // Viewport 1 is already current, so neither a text nor a signal may follow.
    window->setViewport(1);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(changed.count(), 0);

    // A click into viewport 2 (top right) activates it.
    qtinput::click(Gl(), QPoint(Gl()->width() * 3 / 4, Gl()->height() * 3 / 4), Qt::LeftButton);
    // The viewport is reported as text, and the signal carries the path of the view it shows,
    // "VIEW:View 2".
    EXPECT_EQ(window->getCurrentViewport(), "2");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "VIEW:View 2");
    EXPECT_TRUE(window->getViewerWidget()->getSplitter()->caption(2)->isActive());

    // Maximizing 0 sends -1; maximizing 3 through the engine process is read
    // back and activates 3.
    sent.clear();
    // 0 is not taken as a viewport number: the same -1 is sent as for no maximized viewport.
    window->setMaximizedViewport(0);
    EXPECT_EQ(sent, QStringList{"VIEWPORT MANAGER:\nMaximized Viewport = -1\nEND\n"});
    window->setMaximizedViewport(3);
    // The maximized viewport and the new current viewport are only known once the engine process's
    // state is read back.
    ASSERT_TRUE(Sync());
    EXPECT_EQ(window->getMaximizedViewport(), 3);
    EXPECT_EQ(window->getCurrentViewport(), "3");
    EXPECT_TRUE(viewer->viewportMaximized);
    // With a null argument ViewportNumber gives 3 here, the maximized viewport.
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 3);

    // A view chosen from a caption's drop-down: that viewport shows it
    // (with nothing maximized, which would bring its viewport back).
    window->setMaximizedViewport(-1);
    // Gives the engine process a view named Side before a caption selects it.
    ASSERT_TRUE(engine->sendCommand("> setViewportView cmd=copy, view=/VIEW:Side, viewport=1"));
    // Viewport 3 becomes current first, so the switch to viewport 2 shows that selecting from a
    // caption activates its viewport.
    window->setViewport(3);
    emit window->getViewerWidget()->customViewSelected(2, "Side");
    EXPECT_EQ(window->getCurrentViewport(), "2");
    // Other texts may come before it, so only the last one is checked.
    EXPECT_EQ(sent.last(), ">setViewportView cmd=set, view=/VIEW:Side, viewport=2");
    // The engine process itself now records Side as viewport 2's view, and the caption shows the
    // same name.
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Viewport 2 View"), "Side");
    EXPECT_EQ(window->getViewerWidget()->getSplitter()->caption(2)->text(), "Side");

    // The synchronise action shows with several Cartesian views only.
    EXPECT_TRUE(Action("Synchronise Active Views")->isVisible());
    window->setViewport(1);
    // Once viewport 4's view uses a 2D meridional frame, the views are no longer all Cartesian and
    // the action is hidden.
    engine->sendCommand("VIEW:View 4\nCoord Transform = 2D Meridional\nEND\n");
    EXPECT_FALSE(Action("Synchronise Active Views")->isVisible());
}

// Stand-in engine-process state for reading back values the real engine
// process would never store.
class FixedState : public RemoteEngineInterface {
public:
    // Parameters by object path and then by name; values that are missing come back as an empty
    // QString.
    QMap<QString, QMap<QString, QString>> objects;
    QString getParameter(const QString& p, const QString& n) override { return objects.value(p).value(n); }
    QMap<QString, QString> getParameters(const QString& p, bool) override { return objects.value(p); }
    // No object names, never busy, and every send succeeds without effect, so only the parameters
    // above affect the window.
    QStringList getObjectNames(const QString&) override { return {}; }
    bool isActive() const override { return false; }
    bool sendCommand(const QString&) override { return true; }
    bool sendViewerAction(const QString&) override { return true; }
    bool sendObjectDefinition(const QString&, const QString&) override { return true; }
    // Looking up a parameter gives the same as reading it directly, with no search beyond the
    // object itself.
    QString lookupParameter(const QString& p, const QString& n) override { return getParameter(p, n); }
    bool hasParameter(const QString& p, const QString& n) override { return objects.value(p).contains(n); }
};

TEST_F(ViewerWindowTest, MaximizedViewportReadBack) {
    FixedState state;  // takes over from the engine process until it goes
    // Four viewports are shown, so only 1 to 4 can be maximized.
    state.objects["/VIEWPORT MANAGER"]["Viewport Layout"] = "Horizontal And Vertical Split";
    // Out of range ("5"), not a number ("abc") and zero each read back as -1; only "4" is taken as
    // it stands.
    for (const auto& [text, expected] : std::vector<std::pair<QString, int>>{{"5", -1}, {"abc", -1}, {"0", -1}, {"4", 4}}) {
        state.objects["/VIEWPORT MANAGER"]["Maximized Viewport"] = text;
        // Nothing changes state in the engine process here, so the read-back is called directly.
        window->updatePDL();
        EXPECT_EQ(window->getMaximizedViewport(), expected) << text.toStdString();
    }
}

TEST_F(ViewerWindowTest, LayoutAndViewKeys) {
    struct LayoutKey {
        int key;
        const char* layout;
        int engineLayout;
    };
    // Each key is followed by a different layout, so every press makes a change; the numbers are
    // the layouts as the engine process reports them.
    for (const LayoutKey& k : {LayoutKey{Qt::Key_3, "Horizontal And Right Split", 6},
                               LayoutKey{Qt::Key_4, "Horizontal And Vertical Split", 8},
                               LayoutKey{Qt::Key_2, "Horizontal Split", 3}, LayoutKey{Qt::Key_1, "No Split", 1}}) {
        sent.clear();
        QTest::keyClick(window.get(), Qt::Key(k.key));
        // Each layout text also clears any maximized viewport by sending -1.
        EXPECT_EQ(sent, QStringList{QString("VIEWPORT MANAGER:\nViewport Layout = %1\nMaximized Viewport = -1\nEND\n")
                                        .arg(k.layout)});
        ASSERT_TRUE(Sync());
        EXPECT_EQ(viewer->viewportLayout, k.engineLayout) << k.layout;
    }
    struct ViewKey {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* camera;
    };
    // Shift gives the negative direction, Shift with Ctrl gives the positive one again, and R
    // gives the Y-up isometric view; each goes to viewport 1.
    for (const ViewKey& k : {ViewKey{Qt::Key_X, {}, "+X"}, ViewKey{Qt::Key_X, Qt::ShiftModifier, "-X"},
                             ViewKey{Qt::Key_X, Qt::ShiftModifier | Qt::ControlModifier, "+X"},
                             ViewKey{Qt::Key_Y, Qt::ShiftModifier, "-Y"}, ViewKey{Qt::Key_Z, {}, "+Z"},
                             ViewKey{Qt::Key_R, {}, "Isometric Y"}}) {
        sent.clear();
        QTest::keyClick(window.get(), k.key, k.mods);
        EXPECT_EQ(sent, QStringList{QString(">setcamera viewport=1, camera=%1\n").arg(k.camera)});
    }
    sent.clear();
    // Unlike the camera texts, the centring command has no trailing newline.
    QTest::keyClick(window.get(), Qt::Key_C);
    EXPECT_EQ(sent, QStringList{">centerview 1"});
}

TEST_F(ViewerWindowTest, EngineKeysWithTheVariableSet) {
    // The variable is read at key time and is unset again before the test ends.
    qputenv("QOR_VIEWER_KEYS", "1");
    qtinput::click(Gl(), Centre(), Qt::RightButton);  // the engine takes keys once a viewport was pressed
    const bool axis = viewer->ViewportAxisShown();
    QTest::keyClick(window.get(), Qt::Key_A);
    // With the variable set, A reaches the engine and toggles the axis display.
    EXPECT_NE(viewer->ViewportAxisShown(), axis);
    QTest::keyClick(window.get(), Qt::Key_1);
    // The layout key is not handled by the window in this state, so nothing is sent.
    EXPECT_TRUE(sent.isEmpty());
    qunsetenv("QOR_VIEWER_KEYS");
    QTest::keyClick(window.get(), Qt::Key_A);
    // After the variable is gone, A leaves the axis as the first press left it, still different
    // from the start.
    EXPECT_NE(viewer->ViewportAxisShown(), axis);
}

TEST_F(ViewerWindowTest, ArrowUndoAndOtherKeys) {
    // The quaternion of viewport 1's view is copied as four floats, so a later change shows up as
    // inequality.
    const Transform* t = viewer->FindViewportByNumber(1)->view;
    const std::vector<float> start(t->rotation.value(), t->rotation.value() + 4);
    auto rotation = [&] { return std::vector<float>(t->rotation.value(), t->rotation.value() + 4); };
    // keyPress without a release, as an arrow held down.
    QTest::keyPress(window.get(), Qt::Key_Down);
    const std::vector<float> rotated = rotation();
    EXPECT_NE(rotated, start);
    QTest::keyPress(window.get(), Qt::Key_Down, Qt::ShiftModifier);  // the light, not the view
    EXPECT_EQ(rotation(), rotated);
    // U undoes the arrow's rotation back to the start; Shift+U redoes it.
    QTest::keyClick(window.get(), Qt::Key_U);
    EXPECT_EQ(rotation(), start);
    QTest::keyClick(window.get(), Qt::Key_U, Qt::ShiftModifier);
    EXPECT_EQ(rotation(), rotated);

    // Starting from the automatic mode, S steps to never, to moving and back to automatic.
    viewer->outlineMode = OUTLINE_AUTO;
    for (int expected : {OUTLINE_NEVER, OUTLINE_MOVING, OUTLINE_AUTO}) {
        QTest::keyClick(window.get(), Qt::Key_S);
        EXPECT_EQ(viewer->outlineMode, expected);
    }
    // Space toggles between viewing and picking; N the projection.
    window->setMode(ViewerWindow::ViewingMode);
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(Action("New Selection")->isChecked());
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(Action("Rotate")->isChecked());
    sent.clear();
    QTest::keyClick(window.get(), Qt::Key_N);
    // From this starting projection N asks for perspective for view 1.
    EXPECT_EQ(sent, QStringList{"VIEW:View 1\n  Projection = Perspective\nEND\n"});
}

TEST_F(ViewerWindowTest, ADragEndsWithTheEngineHoldingTheFinalCamera) {
    Use(Action("Rotate"));
    const QPoint from = Centre();
    // Press and a first 40 pixel move start a drag with the left button held.
    qtinput::mouse(Gl(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    qtinput::mouse(Gl(), QEvent::MouseMove, from + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    // The engine process must be idle before the busy phase starts, or the first move's report
    // could be skipped too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->isActive(); }, 5000));
    // The last move is drawn while the engine process is busy (here with a
    // request the viewer answers at its next poll), so its report is skipped.
    auto busy = engine->requestCamera("");
    ASSERT_TRUE(engine->isActive());
    qtinput::mouse(Gl(), QEvent::MouseMove, from + QPoint(120, 30), Qt::NoButton, Qt::LeftButton);
    // The frame for the last move is drawn at once, while the engine process is still busy.
    Gl()->repaint();
    qtinput::mouse(Gl(), QEvent::MouseButtonRelease, from + QPoint(120, 30), Qt::LeftButton, Qt::NoButton);
    // Once the held request is answered, the engine process is free to take the camera sent on
    // release.
    ASSERT_TRUE(Await(busy));
    const EngineProcess::Camera shown = Camera();
    // %g with ", " between values is the text form compared with the engine's stored quaternion.
    const QString q = QString::asprintf("%g, %g, %g, %g", shown.quaternion[0], shown.quaternion[1],
                                        shown.quaternion[2], shown.quaternion[3]);
    auto held = [&] { return engine->getParameter("/VIEW:View 1/CAMERA", "Rotation Quaternion"); };
    // Polls for up to five seconds; the engine process can only hold the drawn camera if the
    // release sent it after the skipped report.
    EXPECT_TRUE(QTest::qWaitFor([&] { return held() == q; }, 5000))
        << held().toStdString() << " against " << q.toStdString();
}

TEST_F(ViewerWindowTest, PanAndRotateToolsDragTheView) {
    const EngineProcess::Camera before = Camera();
    Use(Action("Pan"));
    // An 80 pixel drag to the right must raise the first pan value by more than 0.05 and leave the
    // quaternion exactly as it was.
    qtinput::drag(Gl(), Centre(), Centre() + QPoint(80, 0), Qt::LeftButton);
    const EngineProcess::Camera panned = Camera();
    EXPECT_GT(panned.pan[0], before.pan[0] + 0.05f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(panned.quaternion[i], before.quaternion[i]);

    sent.clear();
    Use(Action("Rotate"));
    // At a person's pace: every frame of the drag reports its camera, and a
    // report made while the engine process is still busy is skipped.
    const QPoint from = Centre(), to = Centre() + QPoint(80, 0);
    qtinput::mouse(Gl(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four 20 pixel steps, each followed by a wait until the engine process is idle, so no step's
    // report is skipped for being busy.
    for (int i = 1; i <= 4; ++i) {
        qtinput::mouse(Gl(), QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->isActive(); }, 5000));
    }
    qtinput::mouse(Gl(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const EngineProcess::Camera rotated = Camera();
    // Rotating leaves the pan unchanged; the summed absolute change of the four quaternion values
    // must exceed 0.1.
    EXPECT_FLOAT_EQ(rotated.pan[0], panned.pan[0]);
    float change = 0;
    for (int i = 0; i < 4; ++i) change += std::abs(rotated.quaternion[i] - panned.quaternion[i]);
    EXPECT_GT(change, 0.1f);

    // The view change reported the new camera to the current view.
    auto g = [](float x) { return QString::asprintf("%g", x); };
    // The report sets a user-specified camera on view 1 with a nested CAMERA block holding pivot,
    // scale, pan and quaternion, with Send To Viewer set to False, followed by an empty line and
    // the closing END.
    const QString expected =
        "VIEW:View 1\n  Camera Mode = User Specified\n  CAMERA:\n    Option = Pivot Point and Quaternion\n"
        "    Pivot Point = " + g(rotated.pivot[0]) + ", " + g(rotated.pivot[1]) + ", " + g(rotated.pivot[2]) +
        "\n    Scale = " + g(rotated.scale) + "\n    Pan = " + g(rotated.pan[0]) + ", " + g(rotated.pan[1]) +
        "\n    Rotation Quaternion = " + g(rotated.quaternion[0]) + ", " + g(rotated.quaternion[1]) + ", " +
        g(rotated.quaternion[2]) + ", " + g(rotated.quaternion[3]) + "\n    Send To Viewer = False\n  END\n\nEND\n";
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last(), expected) << sent.last().toStdString();
    // The engine process stores the same quaternion text as the report carried.
    EXPECT_EQ(engine->getParameter("/VIEW:View 1/CAMERA", "Rotation Quaternion"),
              g(rotated.quaternion[0]) + ", " + g(rotated.quaternion[1]) + ", " + g(rotated.quaternion[2]) + ", " +
                  g(rotated.quaternion[3]))
        << engine->getParameter("/VIEW:View 1/CAMERA", "Rotation Quaternion").toStdString();
}

TEST_F(ViewerWindowTest, MouseMappingByName) {
    // An unknown function name throws a QString; the second call catches it to check the message.
    EXPECT_THROW(window->setMouseMapping(1, "Spin"), QString);
    try {
        window->setMouseMapping(1, "Spin");
    } catch (const QString& what) {
        EXPECT_EQ(what, "ViewerQtWidget::setMouseMapping - Invalid Mapping function, Spin");
    }
    // A failed mapping leaves the left button's binding as it was.
    EXPECT_TRUE(BoundTo(1, 0, 0));  // the built-in left button is unchanged

    // A zoom name also gives the plain wheel to zoom.
    viewer->SetWheelFunction(0, 25);
    // 513 is kCtrl (0x200) plus button 1, and the check below looks at exactly that binding.
    window->setMouseMapping(513, "Zoom");
    EXPECT_TRUE(BoundTo(1, kCtrl, 1));
    qtinput::click(Gl(), Centre(), Qt::RightButton);  // the wheel turns the viewport pressed last
    const float scale = Camera().scale;
    // One notch of 120 turns the wheel over the viewport pressed last.
    qtinput::wheel(Gl(), Centre(), 120);
    EXPECT_NE(Camera().scale, scale);

    // "Camera Zoom" while the zoom tool is on rebinds the left button at once.
    Use(Action("Zoom"));
    // The zoom tool binds the plain left button to the zoom code.
    EXPECT_TRUE(BoundTo(1, 0, 1));
    window->setMouseMapping(4, "Camera Zoom");
    EXPECT_EQ(window->getZoomFunctionName(), "Camera Zoom");
    // Button 4 without modifiers is a different entry from the spare Shift+Ctrl one BoundTo
    // overwrites.
    EXPECT_TRUE(BoundTo(4, 0, 2));
    // With the zoom tool on, the left button follows the new zoom function at once.
    EXPECT_TRUE(BoundTo(1, 0, 2));
}

TEST_F(ViewerWindowTest, PickingModeBySelectionModeAndPickType) {
    struct Case {
        ViewerWindow::PickType type;
        ViewerWindow::SelectionMode mode;
        int left, ctrlLeft, pickMode;
        bool inside;
        float flood;
    };
    // Set once for all rows; the crease angle shows up as the flood angle only for face flood
    // fill.
    window->setPickCreaseAngle(30);
    window->setPickWithinSelection(false);
    for (const Case& c : {Case{ViewerWindow::PickObjects, ViewerWindow::SingleSelect, 13, 18, 3, true, 0},
                          Case{ViewerWindow::PickObjects, ViewerWindow::BoxSelect, 16, 18, 4, true, 0},
                          Case{ViewerWindow::PickObjects, ViewerWindow::FloodFillSelect, 20, 18, 4, true, 0},
                          Case{ViewerWindow::PickFaces, ViewerWindow::SingleSelect, 13, 18, 0, false, 0},
                          Case{ViewerWindow::PickFaces, ViewerWindow::BoxSelect, 16, 22, 1, false, 0},
                          Case{ViewerWindow::PickFaces, ViewerWindow::PolygonSelect, 15, 21, 1, false, 0},
                          Case{ViewerWindow::PickFaces, ViewerWindow::FloodFillSelect, 20, 23, 2, true, 30}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        // Every row starts from the same pick mode, inside flag and flood angle, so the values it
        // checks come from setPickType and setPickSelectionMode alone.
        viewer->SetPickMode(5, false, 75);
        window->setPickType(c.type);
        window->setPickSelectionMode(c.mode);
        EXPECT_TRUE(BoundTo(1, 0, c.left));
        EXPECT_TRUE(BoundTo(1, kCtrl, c.ctrlLeft));
        EXPECT_EQ(viewer->interpreterPickMode, c.pickMode);
        EXPECT_EQ(viewer->pickInsideOnly, c.inside);
        EXPECT_FLOAT_EQ(viewer->floodAngle, c.flood);
        // Changing the type or mode always puts the window into its selection tool.
        EXPECT_TRUE(Action("New Selection")->isChecked());
    }
    // An unknown selection mode changes nothing.
    window->setPickSelectionMode(ViewerWindow::SelectionMode(7));
    EXPECT_EQ(window->getPickSelectionMode(), ViewerWindow::FloodFillSelect);
}

TEST_F(ViewerWindowTest, BoxSelectionReportsTheObjectsInside) {
    // The drop-down's face shows the current mode; choosing Box Select from
    // it puts the window into box picking.
    auto* face = [&] {
        for (QToolButton* b : window->findChildren<QToolButton*>())
            if (b->menu() && b->defaultAction() && b->defaultAction()->objectName() == "Single Select") return b;
        return static_cast<QToolButton*>(nullptr);
    }();
    ASSERT_NE(face, nullptr);
    QStringList modes;
    for (QAction* a : face->menu()->actions()) modes << a->objectName();
    // The drop-down offers three modes, in this order.
    EXPECT_EQ(modes.join(","), "Single Select,Box Select,Polygon Select");
    // Index 1 is Box Select, as the list just checked shows.
    face->menu()->actions().at(1)->trigger();
    QTest::qWait(10);  // the previous drop-down goes
    EXPECT_EQ(window->getPickSelectionMode(), ViewerWindow::BoxSelect);
    QToolButton* now = nullptr;
    // Takes the last matching button, which should now show Box Select on its face.
    for (QToolButton* b : window->findChildren<QToolButton*>())
        if (b->menu() && b->defaultAction()) now = b;
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->defaultAction()->objectName(), "Box Select");

    // The tetrahedron's pick id, looked up through the name the viewer gives it.
    const int tetId = viewer->FindGraphic(EngineProcess::viewerNameFor("tet").toStdString().c_str())->objectid;
    auto pickedIds = [&] {
        std::set<int> ids;
        // The pick records of the last pick, reduced to the set of object ids hit.
        for (const PickRecord& r : viewer->renderer->hits()) ids.insert(r.objectId);
        return ids;
    };
    // A box in an empty corner picks nothing; one round the whole view the
    // tetrahedron.
    qtinput::drag(Gl(), QPoint(5, 5), QPoint(30, 30), Qt::LeftButton);
    EXPECT_TRUE(pickedIds().empty());
    // The box stays 3 pixels inside the edges and 25 pixels above the bottom.
    qtinput::drag(Gl(), QPoint(3, 3), QPoint(Gl()->width() - 3, Gl()->height() - 25), Qt::LeftButton);
    EXPECT_EQ(pickedIds(), std::set<int>{tetId});
}

TEST_F(ViewerWindowTest, HighlightingShowsAndHidesTheSelection) {
    // Name of the graphic that shows the tetrahedron's highlight.
    const std::string box = EngineProcess::highlightNameFor("tet").toStdString();
    // Lower case "domain" is accepted, and each set holds two names for the one object, one with
    // and one without its domain in front.
    window->selectObject({"tet", "domain"});
    EXPECT_EQ(window->getHighlightSet(),
              (std::set<QString>{":DOMAIN:tet:0:Cartesian_bbox", "tet:DOMAIN:tet:0:Cartesian_bbox"}));
    EXPECT_EQ(window->getSelectedNames(), (std::set<QString>{":DOMAIN:tet", "tet:DOMAIN:tet"}));
    // Selecting alone does not show the highlight graphic while highlighting is off.
    EXPECT_FALSE(Visible(box.c_str()));  // highlighting is off

    Use(Action("Highlighting"));
    EXPECT_TRUE(window->getHighlight());
    EXPECT_TRUE(Visible(box.c_str()));
    Use(Action("Highlighting"));
    EXPECT_FALSE(Visible(box.c_str()));

    // Forced highlighting shows without the toggle; an empty name clears.
    window->setForceHighlight(true);
    // With forced highlighting the graphic shows without the toggle, and upper case "DOMAIN" works
    // too.
    window->selectObject({"tet", "DOMAIN"});
    EXPECT_TRUE(Visible(box.c_str()));
    // An empty name clears both the selection and the highlight set.
    window->selectObject({"", "DOMAIN"});
    EXPECT_FALSE(Visible(box.c_str()));
    EXPECT_TRUE(window->getHighlightSet().empty());
    EXPECT_TRUE(window->getSelectedNames().empty());
}

TEST_F(ViewerWindowTest, BoundingBoxSelectionOfPaths) {
    // The extended application names its objects without a domain.
    for (const char* name : {":DOMAIN:a:0:Cartesian", ":DOMAIN:a:0:Cartesian_bbox"}) {
        // NewGraphic makes the new graphic current, so each property call below applies to the
        // graphic just made: the bbox hidden, the face shown.
        ASSERT_TRUE(viewer->NewGraphic(name));
        viewer->SetGraphicProperty(PROP_VISIBILITY, std::string(name).ends_with("bbox") ? 0.0f : 1.0f,
                                   viewer->currentGraphic);
    }
    window->setHighlight(true);
    const std::set<QString> selection{"/DOMAIN:a"};
    // The selection is given as an object path, which is matched to graphics named without a
    // domain.
    window->updateBBoxSelection(selection);
    EXPECT_TRUE(Visible(":DOMAIN:a:0:Cartesian_bbox"));
    EXPECT_FALSE(Visible(":DOMAIN:a:0:Cartesian"));  // face highlighting hides the face object
    // The same set again changes nothing, also after the user showed the face.
    viewer->SetGraphicProperty(PROP_VISIBILITY, 1.0f, viewer->FindGraphic(":DOMAIN:a:0:Cartesian"));
    // The unchanged set is ignored, so the face the user showed stays visible.
    window->updateBBoxSelection(selection);
    EXPECT_TRUE(Visible(":DOMAIN:a:0:Cartesian_bbox"));
    EXPECT_TRUE(Visible(":DOMAIN:a:0:Cartesian"));
    // An empty set hides the bbox again and leaves no highlighted names.
    window->updateBBoxSelection({});
    EXPECT_FALSE(Visible(":DOMAIN:a:0:Cartesian_bbox"));
    EXPECT_TRUE(window->getHighlightSet().empty());
}

TEST_F(ViewerWindowTest, NameMatchingAndEnabling) {
    const QString surface = EngineProcess::viewerNameFor("tet"), box = EngineProcess::highlightNameFor("tet");
    // Both engine objects of the domain's path, and those named with its domain.
    std::vector<QString> inTet{surface};
    // The highlight graphic belongs to domain "tet" only when its name starts with "tet:".
    if (box.startsWith("tet:")) inTet.push_back(box);
    struct Case {
        const char* path;
        const char* domain;
        int instance;
        const char* frame;
        std::vector<QString> expected;
    };
    // All domains gives both graphics; domain tet with a Cartesian frame gives inTet. Another
    // domain, instance 0, the 3D Turbo frame, or the shorter path "/DOMAIN:te" each give nothing,
    // so a path prefix does not match.
    for (const Case& c : {Case{"/DOMAIN:tet", "__ALL DOMAINS__", -1, "", {surface, box}},
                          Case{"/DOMAIN:tet", "tet", -1, "Cartesian", inTet},
                          Case{"/DOMAIN:tet", "other", -1, "", {}}, Case{"/DOMAIN:tet", "tet", 0, "", {}},
                          Case{"/DOMAIN:tet", "tet", -1, "3D Turbo", {}}, Case{"/DOMAIN:te", "tet", -1, "", {}}}) {
        SCOPED_TRACE(std::string(c.path) + " " + c.domain + " " + std::to_string(c.instance) + " " + c.frame);
        EXPECT_EQ(window->getMatchingViewerNames(c.path, c.domain, c.instance, c.frame), c.expected);
    }
    // By type, DOMAIN finds both graphics, while VIEW finds none.
    EXPECT_EQ(window->getMatchingViewerNamesByType("", "DOMAIN", "__ALL DOMAINS__", -1, ""),
              (std::vector<QString>{surface, box}));
    EXPECT_TRUE(window->getMatchingViewerNamesByType("", "VIEW", "__ALL DOMAINS__", -1, "").empty());

    vkoGraphicObj* tet = viewer->FindGraphic(surface.toStdString().c_str());
    // Disabling clears visibility2 only; a pick record on the tetrahedron still counts as visible,
    // while one with an id no graphic has does not.
    window->setObjectEnabled("/DOMAIN:tet", false);
    EXPECT_FALSE(tet->visibility2);
    EXPECT_TRUE(window->isPickRecordVisible(PickRecord{1.0f, tet->objectid, 1, -1}));
    EXPECT_FALSE(window->isPickRecordVisible(PickRecord{1.0f, 9999, 1, -1}));
    // enableAllObjects sets visibility2 back on.
    window->enableAllObjects();
    EXPECT_TRUE(tet->visibility2);
}

TEST_F(ViewerWindowTest, FaceHighlightMeshes) {
    vkoGraphicObj* tet = viewer->FindGraphic(EngineProcess::viewerNameFor("tet").toStdString().c_str());
    // Records for faces 0 and 2, a face number out of range, and -1 for the whole object.
    const PickRecord records[] = {{1.0f, tet->objectid, -1, 0}, {1.0f, tet->objectid, -1, 2},
                                  {1.0f, tet->objectid, -1, 99}, {1.0f, tet->objectid, -1, -1}};
    window->appendHighlightedMeshFaces("picked", 1, 0, 0, 2, 4, records);
    vkoGraphicObj* picked = viewer->FindGraphic("picked");
    ASSERT_NE(picked, nullptr);
    ASSERT_NE(picked->data, nullptr);
    // Two faces of three vertices each give 6 vertices, so faces come out as separate triangles
    // without shared vertices.
    EXPECT_EQ(picked->data->numFaces, 2);  // faces 0 and 2; 99 and the whole-object record are skipped
    EXPECT_EQ(picked->data->numVertices, 6);
    // The first nine floats, three vertices of x, y and z, match the tetrahedron's first three
    // vertices.
    EXPECT_EQ(std::vector<float>(picked->data->vertexCoords.begin(), picked->data->vertexCoords.begin() + 9),
              std::vector<float>(tet->data->vertexCoords.begin(), tet->data->vertexCoords.begin() + 9));
    // The highlight mesh cannot be picked itself.
    EXPECT_FALSE(picked->pickable);
    // Clearing removes the graphic by name.
    window->clearHighlightedMeshFaces("picked");
    EXPECT_EQ(viewer->FindGraphic("picked"), nullptr);
}

TEST_F(ViewerWindowTest, CoordinateFramesChangeTheViewActions) {
    // Frame queries are switched on for this host, which gives the window its frame combo.
    AppWindowBase host;  // a host that works with coordinate frames
    host.setFrameQuery(true);
    auto* frames = window->findChild<QComboBox*>("Coordinate Frame");
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->count(), 4);
    // textActivated is emitted by hand as a user's choice; the frame text and the centring command
    // arrive as one received text.
    emit frames->textActivated("Meridional (A-R)");
    EXPECT_EQ(sent, QStringList{"VIEW:View 1\nCoord Transform = 2D Meridional\nEND\n>centerview 1"});
    // Reading the viewport state back updates the combo and the view actions for the new frame.
    window->updateViewportPDL();
    QTest::qWait(10);
    EXPECT_TRUE(frames->isVisibleTo(window.get())) << frames->geometry().x() << " " << frames->parentWidget()->metaObject()->className();
    EXPECT_EQ(frames->currentText(), "Meridional (A-R)");
    // In the meridional frame perspective is disabled, and the view actions use axes A, T and R.
    EXPECT_FALSE(Action("Perspective")->isEnabled());
    EXPECT_FALSE(Action("View Towards +A")->isEnabled());
    for (const char* t : {"View Towards +A", "View Towards -T", "View Towards +R", "Isometric View (A up)",
                          "Isometric View (T up)", "Isometric View (R up)"})
        EXPECT_NE(Action(t), nullptr) << t;

    // A 3D turbo frame enables perspective again and brings in an S axis.
    engine->sendCommand("VIEW:View 1\nCoord Transform = 3D Turbo\nEND\n");
    window->updateViewportPDL();
    EXPECT_TRUE(Action("Perspective")->isEnabled());
    EXPECT_EQ(Action("Isometric View (T up)")->text(), "Isometric View (T up)");
    EXPECT_NE(Action("View Towards +S"), nullptr);
}

// Pictures of the window for a person to look at: two layouts and a
// highlighted selection.
TEST_F(ViewerWindowTest, Screenshots) {
    // The images are saved in a scratch folder for this test.
    const QString dir = QString::fromStdString(testsupport::ScratchDir("viewer_window"));
    auto snap = [&](const char* name) {
        // Each picture waits for a round trip and a further 200 ms so the last state has been
        // drawn.
        ASSERT_TRUE(Sync());
        QTest::qWait(200);
        EXPECT_TRUE(window->grab().save(dir + "/" + name));
    };
    snap("window_single.png");
    window->setHighlight(true);
    window->selectObject({"tet", "DOMAIN"});
    snap("window_highlight.png");
    // Key 4 switches to the four-viewport layout.
    QTest::keyClick(window.get(), Qt::Key_4);
    ASSERT_TRUE(Sync());  // the viewer shows the four viewports before the drag into the fourth
    // A 40 by 30 pixel drag starting at a quarter of the width and height.
    qtinput::drag(Gl(), QPoint(Gl()->width() / 4, Gl()->height() / 4), QPoint(Gl()->width() / 4 + 40, Gl()->height() / 4 + 30),
                  Qt::LeftButton);
    snap("window_four.png");
}

}  // namespace

namespace {

TEST_F(ViewerWindowTest, SynchronisedViewsFollowTheCurrentOne) {
    // Three viewports shown ("Horizontal And Right Split"); the fourth is
    // hidden.  Viewport 2 has its rotation locked.
    QMetaObject::invokeMethod(window.get(), "setLayout", Q_ARG(int, 3));
    ASSERT_TRUE(Sync());
    ASSERT_EQ(viewer->viewportLayout, 6);
    // Indexed by viewport number, so entry 0 stays unused.
    vkoViewport* vp[5] = {nullptr};
    for (int n = 1; n <= 4; ++n) ASSERT_NE(vp[n] = viewer->FindViewportByNumber(n), nullptr);
    ASSERT_FALSE(vp[4]->isVisibleFlag);
    vp[2]->isRotationEnabled = 0;
    auto rotation = [&](int n) {
        const float* q = vp[n]->view->rotation.value();
        return std::vector<float>(q, q + 4);
    };
    const std::vector<float> locked = rotation(2), hidden = rotation(4);
    const float hiddenScale = vp[4]->view->scale;

    // Switches synchronisation on through its tool button, as a user would.
    Use(Action("Synchronise Active Views"));
    ASSERT_TRUE(viewer->viewSync);
    window->setViewport(1);
    // The window and GL widget get focus so that Down rotates viewport 1.
    window->activateWindow();
    Gl()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Down);
    // Zooms the current view by 1.5 so the scale can be compared across viewports.
    viewer->TransformView(Transform::ChangeZoom, 0, 0, 0, 1.5f, true);
    EXPECT_EQ(rotation(3), rotation(1)) << "rotation copied where it is enabled";
    EXPECT_EQ(rotation(2), locked) << "not where it is locked";
    EXPECT_FLOAT_EQ(vp[2]->view->scale, vp[1]->view->scale) << "scale follows in any case";
    EXPECT_FLOAT_EQ(vp[3]->view->scale, vp[1]->view->scale);
    EXPECT_EQ(rotation(4), hidden) << "the hidden viewport is skipped";
    EXPECT_FLOAT_EQ(vp[4]->view->scale, hiddenScale);

    // The camera goes to every active view, each under its own name.
    sent.clear();
    window->updateCameraFromViewer();
    // One camera text for each of the three shown viewports and none for the hidden fourth.
    ASSERT_EQ(sent.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        const QString view = QString("View %1").arg(n);
        EXPECT_TRUE(sent[n - 1].startsWith("VIEW:" + view + "\n  Camera Mode = User Specified\n  CAMERA:\n"))
            << sent[n - 1].toStdString();
        // Each text carries viewport 1's scale, which synchronisation copied to every shown view.
        EXPECT_TRUE(sent[n - 1].contains(QString::asprintf("    Scale = %g\n", vp[1]->view->scale)));
    }
    // Without synchronisation only the current view's.
    Use(Action("Synchronise Active Views"));
    ASSERT_FALSE(viewer->viewSync);
    sent.clear();
    window->updateCameraFromViewer();
    // Only the current view's camera is sent now.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].startsWith("VIEW:View 1\n"));
}

}  // namespace
