// guiviewer's main window with files: meshes read by the engine process are
// lit, and files come in through File > Open, Open Recent and drops, with
// the window title naming them; File > Save Scene writes the viewer's scene.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <cmath>

#include "GuiTestSupport.h"
#include "HostMainWindowFixture.h"
#include "GuiViewer/app/HostMainWindow.h"
#include "GuiViewer/app/LabelMarkerPanel.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/app/SaveImageDialog.h"
#include "GuiViewer/src/host/TreeView.h"
#include "output/OutputSettings.h"
#include "platform/MessageSink.h"
#include "render/GLWindow.h"
#include "scene/vkoGraphicObj.h"

namespace {

// A UV sphere of radius 1 around the origin.
engine::Mesh Sphere(int rings = 24, int segments = 32) {
    // There are rings + 1 rows of segments vertices each, with the poles repeated across a row.
    // The defaults give 25 × 32 = 800 vertices and 24 × 32 = 768 quads.
    engine::Mesh m;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // t is the polar angle from 0 to π, and p is the azimuth from 0 up to but not
            // including 2π.
            const double t = M_PI * r / rings, p = 2 * M_PI * s / segments;
            m.xyz.insert(m.xyz.end(), {float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)),
                                       float(std::cos(t))});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // The modulo wraps the last segment back to the first, closing each ring. For example,
            // with 32 segments, s = 31 pairs with s = 0.
            const int a = r * segments + s, b = r * segments + (s + 1) % segments;
            // Each face entry is its corner count, 4, followed by the four vertex indices: two on
            // this ring and two on the next.
            m.faceEntries.insert(m.faceEntries.end(), {4, a, a + segments, b + segments, b});
            ++m.numFaces;
        }
    return m;
}

class HostFilesTest : public guitest::HostMainWindowFixture {
protected:
    void SetUp() override {
        // The recent-file list is cleared before and after each test. This way checks on
        // recentFiles() see only the files that test opened.
        QSettings("QOR", "GuiViewer").remove("Recent Files");
        StartHost({});
        // Ready() being false means StartHost skipped or failed, so the fixture stops before using
        // the engine.
        if (!Ready()) return;
#ifdef GUIVIEWER_HAVE_MODELREADER
        // Without a model reader the engine process cannot read the files these tests open, hence
        // the skip in the other branch.
        engine->setModelReader(engine::ReadModel);
#else
        GTEST_SKIP() << "built without the model reader";
#endif
    }
    void TearDown() override {
        HostMainWindowFixture::TearDown();
        QSettings("QOR", "GuiViewer").remove("Recent Files");
    }
    QString Scratch(const QString& name) {
        // The scratch folder is looked up once and then reused for every name.
        if (scratch.isEmpty()) scratch = QString::fromStdString(testsupport::ScratchDir("host_files"));
        return scratch + "/" + name;
    }
    // A tetrahedron as an OBJ file.
    QString WriteObj(const QString& name) {
        const QString path = Scratch(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // This is the same tetrahedron as guitest::Tetrahedron, with 1-based OBJ indices: "f 1 2
        // 3" is the face 0, 1, 2.
        f.write("v 1 1 1\nv -1 -1 1\nv -1 1 -1\nv 1 -1 -1\nf 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n");
        return path;
    }
    QStringList Domains() { return engine->getObjectNames("DOMAIN"); }
    // What the viewer shows, read from its window.
    QImage Picture() {
        ImageOutputRequest r;
        r.fileName = Scratch("shown.png");
        QFile::remove(r.fileName);
        r.type = OUTPUT_PNG;
        // fromScreen takes the picture from the viewer's window. Converting to RGB32 lets pixel
        // values be compared directly.
        r.fromScreen = true;
        EXPECT_TRUE(SaveImageDialog::writeImage(*viewer, r));
        return QImage(r.fileName).convertToFormat(QImage::Format_RGB32);
    }

    QString scratch;
};

// Pixels that differ from the background colour of the corner.
std::vector<QRgb> ObjectPixels(const QImage& image) {
    std::vector<QRgb> out;
    // The background colour is read at x = 2, half way down the image. Every sampled pixel with a
    // different value counts as object.
    const QRgb background = image.pixel(2, image.height() / 2);
    // Only every second row and column is sampled, so a quarter of the pixels are looked at.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != background) out.push_back(image.pixel(x, y));
    return out;
}

TEST_F(HostFilesTest, MeshesAreLitAndWithoutColourLightGrey) {
    // The colour mode names the engine rejects leave the mode unchanged; the three known ones are
    // accepted.
    EXPECT_FALSE(engine->setColourMode("rainbow"));
    for (const char* mode : {"height", "distance", "none"}) EXPECT_TRUE(engine->setColourMode(mode)) << mode;
    for (const char* mode : {"none", "height"}) {
        SCOPED_TRACE(mode);
        engine::Mesh sphere = Sphere();
        engine::ColourBy(mode, sphere);
        const QString domain = QString("ball_") + mode;
        ASSERT_TRUE(engine->addMesh(domain, sphere));
        // Every other domain is hidden from View 1, so the picture shows only this sphere. On the
        // second pass this hides ball_none.
        for (const QString& d : Domains()) {
            if (d != domain) {
                ASSERT_TRUE(engine->sendCommand(">hide /DOMAIN:" + d + ", view=/VIEW:View 1"));
            }
        }
        ASSERT_TRUE(Sync());
        QTest::qWait(100);
        vkoGraphicObj* object = viewer->FindGraphic(EngineProcess::viewerNameFor(domain).toUtf8().constData());
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->lighting);
        EXPECT_TRUE(object->smoothFaces);

        const QImage image = Picture();
        ASSERT_FALSE(image.isNull());
        image.save(Scratch(QString("sphere_%1.png").arg(mode)));
        const std::vector<QRgb> pixels = ObjectPixels(image);
        // The sphere covers a good part of the viewport, not the black of
        // faces without colour.
        EXPECT_GT(pixels.size(), size_t(image.width() * image.height() / 4 / 10));
        int lo = 255, hi = 0, greyish = 0;
        for (QRgb p : pixels) {
            lo = std::min(lo, qGray(p));
            hi = std::max(hi, qGray(p));
            // A pixel counts as grey when red, green and blue are each within 8 of their neighbour
            // channel.
            if (std::abs(qRed(p) - qGreen(p)) < 8 && std::abs(qGreen(p) - qBlue(p)) < 8) ++greyish;
        }
        EXPECT_GT(hi - lo, 80) << "shading varies across the sphere";
        if (std::string(mode) == "none") {
            EXPECT_GT(hi, 150) << "light grey where the light falls";
            // Without a colour mode, more than 90 % of the object's pixels must be grey.
            EXPECT_GT(greyish, int(pixels.size() * 9 / 10));
        }
    }
}

TEST_F(HostFilesTest, OpenedFilesJoinWhatIsShownAndNameTheWindow) {
    const QString obj = WriteObj("wedge.obj");
    EXPECT_TRUE(host->windowTitle().startsWith("guiviewer")) << host->windowTitle().toStdString();

    // Through File > Open and its dialog, as the user chooses the file.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(obj);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    host->openAction()->trigger();
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(Domains().contains("wedge"));
    EXPECT_TRUE(host->treeView()->model()->paths().contains("/DOMAIN:wedge"));
    EXPECT_NE(viewer->FindGraphic(EngineProcess::viewerNameFor("wedge").toUtf8().constData()), nullptr);
    EXPECT_TRUE(host->windowTitle().startsWith("wedge.obj - guiviewer")) << host->windowTitle().toStdString();
    EXPECT_EQ(HostMainWindow::recentFiles(), QStringList{obj});

    // Several at once; a file that cannot be read is named with its reason
    // and nothing already open is lost.
    const QString broken = Scratch("broken.obj");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a model\n\x01\x02");
    }
    const QString other = WriteObj("second.obj");
    platform::MessageRecorder messages;
    // The result lists the domains opened. The failures are gathered into one message. Opening
    // wedge.obj again gives "wedge_2", because "wedge" already exists.
    const QStringList opened = host->openFiles({Scratch("missing.obj"), broken, other, obj});
    ASSERT_TRUE(Sync());
    EXPECT_EQ(opened, (QStringList{"second", "wedge_2"}));
    ASSERT_EQ(messages.entries().size(), 1u);
    const std::string text = messages.texts()[0];
    EXPECT_NE(text.find("missing.obj: no such file"), std::string::npos) << text;
    EXPECT_NE(text.find("broken.obj: "), std::string::npos) << text;
    EXPECT_EQ(Domains(), (QStringList{"second", "wedge", "wedge_2"}));
    EXPECT_TRUE(host->windowTitle().startsWith("wedge.obj, second.obj - guiviewer")) << host->windowTitle().toStdString();
    // The most recently opened file comes first. obj was opened last in the list above.
    EXPECT_EQ(HostMainWindow::recentFiles(), (QStringList{obj, other}));

    // Open Recent lists them newest first and opens the one chosen.
    QMenu* recent = host->recentMenu();
    // The menu is filled when it is about to show. Its entries carry a number accelerator, "&2"
    // for the second.
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions()[1]->text(), "&2 second.obj");
    // Choosing a recent entry opens it once more as a new domain and moves it to the front of the
    // list.
    recent->actions()[1]->trigger();
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(Domains().contains("second_2"));
    EXPECT_EQ(HostMainWindow::recentFiles().first(), other);
}

TEST_F(HostFilesTest, RecentFilesKeepTheLastTen) {
    QStringList paths;
    for (int i = 0; i < 12; ++i) paths << WriteObj(QString("m%1.obj").arg(i));
    EXPECT_EQ(host->openFiles(paths).size(), 12);
    QStringList newestFirst;
    // Of the twelve files, only paths 11 down to 2 remain, newest first.
    for (int i = 11; i >= 2; --i) newestFirst << paths[i];
    EXPECT_EQ(HostMainWindow::recentFiles(), newestFirst);
}

TEST_F(HostFilesTest, DroppedFilesAreOpened) {
    const QString obj = WriteObj("dropped.obj");
    // The files are dropped on the viewer's GL window, which must accept the drag before the drop.
    GLWindow* gl = viewer->glWindow;
    ASSERT_NE(gl, nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(obj)});
    const QPoint at(gl->width() / 2, gl->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gl, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the window takes files dropped on the viewer";
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gl, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Domains().contains("dropped"); }, 5000));
    EXPECT_TRUE(host->windowTitle().startsWith("dropped.obj - guiviewer")) << host->windowTitle().toStdString();

    // Something that is not a file is refused.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gl, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(HostFilesTest, SavedSceneOpensAgain) {
    ASSERT_TRUE(engine->addMesh("ball", Sphere(8, 12)));
    ASSERT_TRUE(Sync());
    const QString scene = Scratch("scene.kvf");
    ASSERT_TRUE(host->saveSceneTo(scene));
    EXPECT_TRUE(host->statusBar()->currentMessage().contains("scene.kvf"));
    QFile f(scene);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must be larger than 12 × 9 × 12 = 1296 bytes.
    EXPECT_GT(f.size(), 12 * 9 * 12);
    f.close();

    // In a second main window on an engine process of its own.
    host.reset();
    engine.reset();
    StartHost({});
    ASSERT_TRUE(Ready());
    EXPECT_EQ(viewer->FindGraphic(EngineProcess::viewerNameFor("ball").toUtf8().constData()), nullptr);
    platform::MessageRecorder messages;
    // Opening a scene file gives back the file name rather than domain names, with no messages.
    EXPECT_EQ(host->openFiles({scene}), QStringList{"scene.kvf"});
    EXPECT_TRUE(messages.entries().empty());
    EXPECT_NE(viewer->FindGraphic(EngineProcess::viewerNameFor("ball").toUtf8().constData()), nullptr);
    EXPECT_TRUE(host->windowTitle().startsWith("scene.kvf - guiviewer")) << host->windowTitle().toStdString();

    // Nowhere to write: reported, nothing claimed.
    EXPECT_FALSE(host->saveSceneTo("/nonexistent-dir/scene.kvf"));
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("/nonexistent-dir/scene.kvf"), std::string::npos);
}

TEST_F(HostFilesTest, LabelAndMarkerPanelShowsAndHidesThem) {
    const QString sample = QString::fromStdString(testsupport::SourcePath("samples/sphere_flow.kvf"));
    ASSERT_EQ(host->openFiles({sample}), QStringList{"sphere_flow.kvf"});
    QAction* labels = nullptr;
    // The action is found by its tooltip, and then the toolbar button that shows it. The panel is
    // opened by clicking that button.
    for (QAction* a : host->viewerWindow()->findChildren<QAction*>())
        if (a->toolTip() == "Label and Marker Visibility") labels = a;
    ASSERT_NE(labels, nullptr);
    QToolButton* button = nullptr;
    for (QToolBar* bar : host->viewerWindow()->findChildren<QToolBar*>())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(labels))) button = b;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    LabelMarkerPanel* panel = host->labelPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    QStringList items;
    for (int i = 0; i < panel->list()->count(); ++i) items << panel->list()->item(i)->text();
    EXPECT_TRUE(items.contains("Legend (Label)")) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains("Title (Label)")) << items.join('|').toStdString();
    EXPECT_FALSE(items.contains("Sphere (Cp) (Label)"));
    vkoGraphicObj* legend = viewer->FindGraphic("Legend");
    ASSERT_NE(legend, nullptr);
    QListWidgetItem* item = panel->list()->item(items.indexOf("Legend (Label)"));
    EXPECT_EQ(item->checkState(), Qt::Checked);
    // Unchecking an item hides its object at once, with no wait for the viewer.
    item->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(legend->visibility);
    QTest::qWait(200);  // pictures for a person to look at
    host->grab().save(Scratch("legend_hidden.png"));
    panel->grab().save(Scratch("label_panel.png"));
    item->setCheckState(Qt::Checked);
    EXPECT_TRUE(legend->visibility);
}

}  // namespace

namespace {

// The Open dialog offers every format the engine process reads, all at once
// first and then one filter each; an OpenFOAM case folder opens by its
// marker file, or as the folder, and another folder is no case.
TEST(HostOpenFilters, EveryResultFormatAndCaseFolders) {
    // The filters are joined by ";;". The first one lists every pattern, the last is "All files
    // (*)", and those between are one format each.
    const QStringList filters = HostMainWindow::openFilters().split(";;");
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters.first().startsWith("All results and models (")) << filters.first().toStdString();
    EXPECT_EQ(filters.last(), "All files (*)");
    // The text after the first "(" has its closing ")" removed and is split at blanks into the
    // single patterns.
    const QStringList all = filters.first().section('(', 1).chopped(1).split(' ');
    for (const char* ext : {".vtu", ".vtp", ".vts", ".vtr", ".vti", ".pvtu", ".pvtp", ".vtm", ".pvd", ".series", ".vtk",
                            ".case", ".foam", ".OpenFOAM", ".cgns", ".cas", ".dat", ".exo", ".e", ".obj", ".stl",
                            ".ply", ".3ds", ".gltf", ".kvf"}) {
        EXPECT_TRUE(all.contains(QString("*") + ext)) << ext;
        int own = 0;
        // A pattern must be followed by a blank or ")". Otherwise "*.e" would also match inside
        // "*.exo".
        for (int i = 1; i + 1 < filters.size(); ++i) own += filters[i].contains(QString("*") + ext + " ") ||
                                                           filters[i].contains(QString("*") + ext + ")");
        EXPECT_GE(own, 1) << ext << " has a filter of its own format";
    }

    const QString dir = QString::fromStdString(testsupport::ScratchDir("case_folders"));
    QDir(dir).mkpath("cavity/system");
    QDir(dir).mkpath("plain");
    QFile control(dir + "/cavity/system/controlDict");
    ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    control.close();
    // A folder with system/controlDict but no marker file resolves to its absolute path. Once
    // cavity.foam exists, the marker file is chosen instead. A folder without controlDict gives an
    // empty target.
    EXPECT_EQ(HostMainWindow::caseFolderTarget(dir + "/cavity"), QDir(dir + "/cavity").absolutePath());
    QFile marker(dir + "/cavity/cavity.foam");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(HostMainWindow::caseFolderTarget(dir + "/cavity"), QDir(dir).absoluteFilePath("cavity/cavity.foam"));
    EXPECT_TRUE(HostMainWindow::caseFolderTarget(dir + "/plain").isEmpty());
}

}  // namespace
