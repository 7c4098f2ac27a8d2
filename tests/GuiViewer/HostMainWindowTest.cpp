// guiviewer's main window end to end: what the user does on the viewer
// window's captions, layout selector and menus goes through the engine
// process and the link to the viewer, and "File" prints and saves pictures
// through the viewer's own output operation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <cmath>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QCheckBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "HostMainWindowFixture.h"
#include "GuiViewer/app/HostMainWindow.h"
#include "GuiViewer/app/ParamPanel.h"
#include "GuiViewer/app/SaveImageDialog.h"
#include "GuiViewer/src/ViewerQtWidget.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/src/ViewportCaption.h"
#include "GuiViewer/src/ViewportSplitter.h"
#include "GuiViewer/src/host/ExpectImpl.h"
#include "GuiViewer/src/host/TreeView.h"
#include "output/OutputSettings.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"
#include "platform/MessageSink.h"

namespace {

using guitest::Await;

// Each test starts from the fixture's shown window with the single domain "tet". The helpers reach
// into the viewer window's splitter and combo boxes, and into a scratch folder.
class HostMainWindowTest : public guitest::HostMainWindowFixture {
protected:
    // Walks host, viewer window, viewer widget and splitter to reach the caption of viewport n.
    // The tests number viewports from 1 to 4.
    ViewportCaption* caption(int n) { return host->viewerWindow()->getViewerWidget()->getSplitter()->caption(n); }
    // isVisibleTo asks whether the caption would show whenever the host shows. So a viewport
    // hidden by another one's maximizing reads false, whatever the top-level window's own state.
    bool Shown(int n) { return caption(n)->isVisibleTo(host.get()); }
    // The layout selector is told apart from the viewer window's other combo boxes only by having
    // eight items. The first such box is returned, or null if there is none, and the callers
    // assert against null.
    QComboBox* LayoutSelector() {
        for (QComboBox* c : host->viewerWindow()->findChildren<QComboBox*>())
            if (c->count() == 8) return c;
        return nullptr;
    }
    // A separator becomes "-", so an expected list can also pin down where the separators stand.
    static QStringList Texts(QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
        return texts;
    }
    // The scratch folder is made on the first call only, then reused for every later name in the
    // same test.
    std::string Scratch(const char* name) {
        if (scratch.empty()) scratch = testsupport::ScratchDir("host_main_window");
        return scratch + "/" + name;
    }

    // Empty until Scratch is first called.
    std::string scratch;
};

TEST_F(HostMainWindowTest, TheWorkspaceShowsTheViewerWindowWithTreeAndDocks) {
    ViewerWindow* window = host->viewerWindow();
    ASSERT_NE(window->workspaceFrame(), nullptr);
    EXPECT_TRUE(window->isVisibleTo(host.get()));
    EXPECT_EQ(window->workspaceTitle(), "Viewer Window");
    EXPECT_EQ(AppWindowBase::baseInstance(), host.get());
    EXPECT_TRUE(host->treeView()->model()->paths().contains("/DOMAIN:tet"));
    EXPECT_GT(host->treeView()->treeWidget()->topLevelItemCount(), 0);

    // The parameter dock shows guiviewer's parameter panel; another panel
    // can take its place.
    EXPECT_NE(qobject_cast<ParamPanel*>(host->parameterDock()->widget()), nullptr);
    // The label becomes the dock's widget and the dock takes the given title. The checks compare
    // the very pointer, not a copy.
    auto* panel = new QLabel("point");
    host->setParameterPanel(panel, "Point");
    EXPECT_TRUE(host->parameterDock()->isVisibleTo(host.get()));
    EXPECT_EQ(host->parameterDock()->widget(), panel);
    EXPECT_EQ(host->parameterDock()->windowTitle(), "Point");
}

TEST_F(HostMainWindowTest, MenuBarHoldsFileAndTheViewerMenu) {
    const QList<QAction*> menus = host->menuBar()->actions();
    // Exactly two menus: a third one on the bar fails here before the texts are compared.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Viewer");
    EXPECT_EQ(Texts(host->fileMenu()), (QStringList{"&Open...", "Open &Case Folder...", "Open &Recent", "Save &Scene...", "-", "&Print...", "Save &Image...", "-", "&Quit"}));
    // The viewer window's own menu: its actions, not copies of them.
    const QStringList viewerItems = Texts(host->viewerMenu());
    // On failure the whole menu is printed, joined with "|".
    EXPECT_TRUE(viewerItems.contains("&Select")) << viewerItems.join('|').toStdString();
    EXPECT_TRUE(viewerItems.contains("&Rotate"));
    EXPECT_TRUE(viewerItems.contains("V&iews"));
    EXPECT_TRUE(viewerItems.contains("&Up Axis"));
    // The Rotate action's parent is the viewer window itself. That shows the Viewer menu holds the
    // window's own actions rather than copies of them.
    for (QAction* a : host->viewerMenu()->actions())
        if (a->text() == "&Rotate") {
            EXPECT_EQ(a->parent(), host->viewerWindow());
        }
}

TEST_F(HostMainWindowTest, LayoutsAndMaximizingThroughTheCaptions) {
    QComboBox* layouts = LayoutSelector();
    ASSERT_NE(layouts, nullptr);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice. The
    // test emits it itself, as a user's pick of item 7 would, and expects layout 8 with four
    // captions.
    layouts->setCurrentIndex(7);
    emit layouts->activated(7);
    // The layout goes out as a command through the engine process. Sync waits until the viewer has
    // run it, so viewportLayout can be read.
    ASSERT_TRUE(Sync());
    EXPECT_EQ(viewer->viewportLayout, 8);
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(Shown(n)) << n;

    // The double click lands halfway along the caption, 10 pixels from its top. Viewport 3 is then
    // expected maximized in the viewer, in the engine's "Maximized Viewport" parameter and on its
    // caption, with caption 1 hidden.
    const QPoint free(caption(3)->width() / 2, 10);
    QTest::mouseDClick(caption(3), Qt::LeftButton, {}, free);
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(viewer->viewportMaximized);
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 3);
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Maximized Viewport"), "3");
    EXPECT_TRUE(caption(3)->isMaximized());
    EXPECT_TRUE(caption(3)->isActive());
    EXPECT_TRUE(Shown(3));
    EXPECT_FALSE(Shown(1));

    // The restore button of the maximized caption brings the layout back.
    QTest::mouseClick(caption(3)->findChild<QToolButton*>("Maximize/Restore Button"), Qt::LeftButton);
    // After restoring, viewport 3 stays the current one and its caption stays active while all
    // four come back.
    ASSERT_TRUE(Sync());
    EXPECT_FALSE(viewer->viewportMaximized);
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 3);
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(Shown(n)) << n;
    EXPECT_TRUE(caption(3)->isActive());

    // The program's options take the same way.
    host->chooseLayout(1);
    host->chooseMaximized(2);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(viewer->viewportLayout, 3);
    EXPECT_TRUE(viewer->viewportMaximized);
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 2);
    EXPECT_EQ(layouts->currentIndex(), 1);
}

TEST_F(HostMainWindowTest, SavedPicturesOfEveryType) {
    // One row per file: the type, where the picture comes from, and what the written file must
    // look like.
    struct Case {
        const char* file;
        int type;
        bool fromScreen, antialias;
        int width, height;  // expected raster size, 0: the viewer window's
        const char* head;   // the file's first bytes for the others
    };
    const Case cases[] = {
        {"off.png", OUTPUT_PNG, false, true, 320, 240, nullptr},
        {"screen.png", OUTPUT_PNG, true, false, 0, 0, nullptr},
        {"off.jpg", OUTPUT_JPG, false, false, 200, 150, nullptr},
        {"off.bmp", OUTPUT_BMP, false, true, 64, 48, nullptr},
        {"screen.bmp", OUTPUT_BMP, true, true, 0, 0, nullptr},
        {"off.ppm", OUTPUT_PPM, false, false, 90, 30, nullptr},
        {"page.ps", OUTPUT_PS, false, false, -1, -1, "%!PS-Adobe"},
        {"page.eps", OUTPUT_EPS, true, false, -1, -1, "%!PS-Adobe-2.0 EPSF"},
        {"world.wrl", OUTPUT_VRML, false, false, -1, -1, "#VRML V2.0 utf8"},
    };
    // Each case deletes any old file first, so a file left from an earlier run cannot pass for
    // this write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QString::fromStdString(Scratch(c.file));
        QFile::remove(path);
        ImageOutputRequest r;
        r.fileName = path;
        r.type = c.type;
        r.fromScreen = c.fromScreen;
        r.antialias = c.antialias;
        r.width = c.width;
        r.height = c.height;
        // The viewer writes the file from the request alone, with no dialog shown.
        ASSERT_TRUE(SaveImageDialog::writeImage(*viewer, r));
        // PostScript, EPS and VRML are checked only by their first bytes, and continue skips the
        // raster checks. Their width and height of -1 are never compared.
        if (c.head) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().startsWith(c.head));
            continue;
        }
        // A null QImage means the file could not be read back as a picture.
        QImage image(path);
        ASSERT_FALSE(image.isNull());
        // A size of 0 stands for the viewer window's. For example "screen.png" must come out
        // windowWidth by windowHeight, while "off.ppm" must be exactly 90 by 30.
        EXPECT_EQ(image.width(), c.width ? c.width : viewer->windowWidth);
        EXPECT_EQ(image.height(), c.height ? c.height : viewer->windowHeight);
        // The antialias flag is compared only for off-screen pictures. For screen grabs it is not
        // checked.
        if (!c.fromScreen) {
            EXPECT_EQ(viewer->output.outputAntialias, c.antialias);
        }
    }
    // A name whose extension is another type's takes the chosen type's.
    ImageOutputRequest r;
    // The ".jpeg" name is given with type PNG. The file is expected as "renamed.png", so the
    // extension is replaced to match the type.
    r.fileName = QString::fromStdString(Scratch("renamed.jpeg"));
    r.type = OUTPUT_PNG;
    r.width = 40;
    r.height = 40;
    // The expected output is deleted beforehand, so the width read back can only come from this
    // write.
    QFile::remove(QString::fromStdString(Scratch("renamed.png")));
    ASSERT_TRUE(SaveImageDialog::writeImage(*viewer, r));
    EXPECT_EQ(QImage(QString::fromStdString(Scratch("renamed.png"))).width(), 40);
    // Nowhere to write: false, nothing claimed.
    r.fileName = "/nonexistent-dir/x.png";
    EXPECT_FALSE(SaveImageDialog::writeImage(*viewer, r));
}

TEST_F(HostMainWindowTest, SaveImageDialogFollowsTheChosenType) {
    SaveImageDialog dialog(viewer, host.get());
    // The dialog's fields are found by object name. All six must exist before anything is typed.
    auto* file = dialog.findChild<QLineEdit*>("file");
    auto* type = dialog.findChild<QComboBox*>("type");
    auto* source = dialog.findChild<QComboBox*>("source");
    auto* width = dialog.findChild<QSpinBox*>("width");
    auto* antialias = dialog.findChild<QCheckBox*>("antialias");
    auto* quality = dialog.findChild<QSpinBox*>("quality");
    ASSERT_TRUE(file && type && source && width && antialias && quality);
    // It starts from the viewer's settings: the window's size.
    EXPECT_EQ(width->value(), viewer->windowWidth);

    // selectAll then typing replaces the whole name. The ".jpg" extension alone switches the
    // request's type to JPG and enables the quality field.
    file->selectAll();
    QTest::keyClicks(file, "picture.jpg");
    EXPECT_EQ(dialog.request().type, OUTPUT_JPG);
    EXPECT_TRUE(quality->isEnabled());
    // Picking a type from code needs the emitted activated to take effect. The name's extension
    // follows the type, so "picture.jpg" becomes "picture.bmp", and quality is disabled for BMP.
    type->setCurrentIndex(SaveImageDialog::offeredTypes().indexOf(OUTPUT_BMP));
    emit type->activated(type->currentIndex());
    EXPECT_EQ(file->text(), "picture.bmp");
    EXPECT_FALSE(quality->isEnabled());
    EXPECT_TRUE(width->isEnabled() && antialias->isEnabled());
    source->setCurrentIndex(1);  // from the screen: the window's size, as shown
    EXPECT_FALSE(width->isEnabled() || antialias->isEnabled());
    // VRML is not a picture of the screen, so the source choice is disabled. The file name becomes
    // "picture.wrl".
    type->setCurrentIndex(SaveImageDialog::offeredTypes().indexOf(OUTPUT_VRML));
    emit type->activated(type->currentIndex());
    EXPECT_EQ(file->text(), "picture.wrl");
    EXPECT_FALSE(source->isEnabled());
}

TEST_F(HostMainWindowTest, SaveImageMenuWritesTheFileChosen) {
    const QString path = QString::fromStdString(Scratch("menu.png"));
    QFile::remove(path);
    // A zero timeout fires from inside the dialog's own event loop, because triggering the action
    // does not return while the modal dialog is open. It fills in a 123 by 45 off-screen PNG
    // request and accepts.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<SaveImageDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ImageOutputRequest r = dialog->request();
        r.fileName = path;
        r.type = OUTPUT_PNG;
        r.fromScreen = false;
        r.width = 123;
        r.height = 45;
        dialog->setRequest(r);
        dialog->accept();
    });
    host->saveImageAction()->trigger();
    // Once trigger returns, the file has the requested size and the status bar names it.
    EXPECT_EQ(QImage(path).size(), QSize(123, 45));
    EXPECT_TRUE(host->statusBar()->currentMessage().contains("menu.png"));
}

TEST_F(HostMainWindowTest, PrintGoesThroughTheViewersPrintPath) {
    // With a PDF file named the print path needs no dialog.
    const std::string pdf = Scratch("print.pdf");
    QFile::remove(QString::fromStdString(pdf));
    // With printFileName set to a ".pdf" path, printing writes that file directly. Only its first
    // bytes, "%PDF", are checked.
    viewer->output.printFileName = pdf;
    host->printAction()->trigger();
    QFile f(QString::fromStdString(pdf));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_EQ(host->statusBar()->currentMessage(), "Printed");

    // Without one the user chooses in the print dialog; cancelled, nothing
    // is printed and nothing claims otherwise.
    viewer->output.printFileName.clear();
    bool sawDialog = false;
    // After 200 ms whatever modal widget is up is rejected through the meta-object by name, since
    // its type is not known here. sawDialog records that a dialog came at all.
    QTimer::singleShot(200, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            sawDialog = true;
            QMetaObject::invokeMethod(w, "reject");
        }
    });
    host->printAction()->trigger();
    EXPECT_TRUE(sawDialog);
    // A cancelled dialog must leave "Nothing printed" rather than "Printed".
    EXPECT_EQ(host->statusBar()->currentMessage(), "Nothing printed");
}

TEST_F(HostMainWindowTest, ExpectationFailuresGoToTheStatusBarWithoutABox) {
    {
        // A second main window for a while: the first is the host again
        // once it is gone.
        AppWindowBase other;
        // While a second AppWindowBase exists it is the base instance. Once it leaves this scope
        // the host must be the base instance again, as the next line checks.
        EXPECT_EQ(AppWindowBase::baseInstance(), &other);
    }
    ASSERT_EQ(AppWindowBase::baseInstance(), host.get());
    platform::MessageRecorder messages;
    // expectFail reports false. The failure text, holding the expression, file and line, goes to
    // the status bar, and the message recorder receives no entries.
    EXPECT_FALSE(qor::ExpectImpl::expectFail("count > 0", "Some.cpp", 12));
    EXPECT_TRUE(messages.entries().empty());
    EXPECT_EQ(host->statusBar()->currentMessage(), "Expectation failed: count > 0 (Some.cpp, line 12)");
}

TEST_F(HostMainWindowTest, CoordinateFramesChangeWhatTheEngineProcessSends) {
    QComboBox* frames = nullptr;
    // The frame selector is the combo box with four items. If there were several, the loop keeps
    // the last one.
    for (QComboBox* c : host->viewerWindow()->findChildren<QComboBox*>())
        if (c->count() == 4) frames = c;
    ASSERT_NE(frames, nullptr);
    // Shown (on the tool bar or in its overflow): the host works with frames.
    QAction* shown = nullptr;
    // widgetForAction maps each tool bar action to its widget. This finds the action carrying the
    // combo box, which counts as visible even when the bar has moved it into its overflow.
    for (QToolBar* bar : host->viewerWindow()->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (bar->widgetForAction(a) == frames) shown = a;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(frames->currentText(), "Cartesian (X-Y-Z)");
    // Builds the viewer name of the tet graphic in a given frame and looks for it in viewport 1's
    // object list. For "3D Turbo" that name is "tet:DOMAIN:tet:0:3D Turbo".
    auto shows = [&](const QString& frame) {
        const std::string name = ("tet:DOMAIN:tet:0:" + frame).toStdString();
        vkoGraphicObj* o = viewer->FindGraphic(name.c_str());
        vkoViewport* vp = viewer->FindViewportByNumber(1);
        return o && vp && std::find(vp->objects.begin(), vp->objects.end(), o) != vp->objects.end();
    };
    EXPECT_TRUE(shows("Cartesian"));

    struct Case {
        const char* display;
        const char* frame;
        const char* xPlus;  // the text of the +X view action
        bool views;         // the view actions enabled
    };
    // The last case goes back to Cartesian, so the window ends in the frame it started in.
    const Case cases[] = {
        {"3D Turbo (Theta-M'-Span)", "3D Turbo", "View Towards +T", true},
        {"Meridional (A-R)", "2D Meridional", "View Towards +A", false},
        {"Blade-to-Blade (Theta-M')", "2D Blade-to-blade", "View Towards +T", false},
        {"Cartesian (X-Y-Z)", "Cartesian", "View Towards +X", true},
    };
    QAction* xPlus = nullptr;
    for (QAction* a : host->viewerWindow()->findChildren<QAction*>())
        if (a->text() == "View Towards +X") xPlus = a;
    ASSERT_NE(xPlus, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // The index is set and textActivated emitted by hand, since a change made from code does
        // not emit it.
        frames->setCurrentIndex(frames->findText(c.display));
        emit frames->textActivated(c.display);
        ASSERT_TRUE(Sync());
        ASSERT_TRUE(Sync());
        // The engine's "Coord Transform" parameter holds the engine's frame name, such as "2D
        // Meridional", not the combo box text.
        EXPECT_EQ(engine->getParameter("/VIEW:View 1", "Coord Transform"), c.frame);
        EXPECT_TRUE(shows(c.frame));
        // Only the chosen frame's graphic may be in viewport 1. Each of the other frame names must
        // be absent.
        for (const QString& other : EngineProcess::frameNames()) {
            if (other != c.frame) {
                EXPECT_FALSE(shows(other)) << other.toStdString();
            }
        }
        // The same +X view action is renamed per frame ("+T" in both turbo frames, "+A" in the
        // meridional one). It is disabled in the two 2D frames.
        EXPECT_EQ(xPlus->text(), c.xPlus);
        EXPECT_EQ(xPlus->isEnabled(), c.views);
        // A picture for a person to look at.
        QTest::qWait(200);
        // For example, the 3D Turbo case saves "frame_3D_Turbo.png" in the scratch folder.
        host->grab().save(QString::fromStdString(Scratch("frame_")) + QString(c.frame).replace(' ', '_') + ".png");
    }
    // In the cylindrical frame about the model's axis the tetrahedron's
    // corners lie at radius sqrt(2) (the third coordinate).
    vkoGraphicObj* turbo = viewer->FindGraphic("tet:DOMAIN:tet:0:3D Turbo");
    ASSERT_TRUE(turbo && turbo->data);
    // Vertex coordinates are stored three to a vertex, so 3 * i + 2 is vertex i's third
    // coordinate.
    for (int i = 0; i < turbo->data->numVertices; ++i)
        EXPECT_NEAR(turbo->data->vertexCoords[3 * i + 2], std::sqrt(2.0f), 1e-5) << i;
}

// A read that does not end (a named pipe nothing writes to: the reading
// child waits in it) shows its progress after half a second while the
// window goes on; Cancel stops it with one message, and the window and what
// it showed stay.
TEST_F(HostMainWindowTest, ALongReadShowsProgressAndCancelStopsIt) {
    // Returns at once when the fixture's set-up skipped or failed.
    if (!Ready()) return;
    const std::string fifo = Scratch("endless.vtk");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool sawProgress = false;
    int ticks = 0;
    QTimer watch;
    watch.setInterval(50);
    // The timer fires every 50 ms while openFiles is still busy. The first time the progress
    // dialog is visible, it checks the dialog's label and clicks Cancel; sawProgress keeps it from
    // doing so twice.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;  // the window's own events go on meanwhile
        auto* progress = host->findChild<QProgressDialog*>("readProgress");
        if (!progress || !progress->isVisible() || sawProgress) return;
        sawProgress = true;
        EXPECT_TRUE(progress->labelText().contains("endless.vtk")) << progress->labelText().toStdString();
        QPushButton* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watch.start();
    QStringList failures;
    // openFiles returns only once the read has ended or been cancelled. Cancelled files go to
    // failures, not into the returned list.
    const QStringList opened = host->openFiles({QString::fromStdString(fifo)}, &failures);
    watch.stop();
    EXPECT_TRUE(sawProgress);
    // More than five ticks means at least six 50 ms timeouts ran while the read was pending.
    EXPECT_GT(ticks, 5);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].toStdString(), fifo + ": the read was cancelled");
    // The progress dialog is destroyed, not merely hidden.
    EXPECT_EQ(host->findChild<QProgressDialog*>("readProgress"), nullptr);
    EXPECT_FALSE(engine->reading());
    EXPECT_TRUE(Sync());
    // After the cancel the engine has stopped reading, a round trip still succeeds, and the
    // tetrahedron shown before is still in the viewer.
    EXPECT_NE(viewer->FindGraphic(EngineProcess::viewerNameFor("tet").toStdString().c_str()), nullptr);
    ::unlink(fifo.c_str());
}

}  // namespace
