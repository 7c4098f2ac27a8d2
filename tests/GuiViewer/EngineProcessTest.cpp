// The host's engine process: the command texts of the GUI become link
// commands, read back through the viewer (its state dump and its cameras).
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <cmath>

#include "GuiTestSupport.h"
#include "scene/Quaternion.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"

namespace {

using guitest::Await;

// Each test starts with a tetrahedron domain named "tet" added through the engine process. It also
// starts with the two viewer objects that stand for that domain: the object itself and its
// highlight. The tests then act on these through link commands and check the viewer.
class EngineProcessTest : public guitest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // HostFixture::SetUp skips the test when there is no display, and then creates no engine
        // or viewer. Returning here keeps the steps below from using the null engine.
        if (IsSkipped()) return;
        ASSERT_TRUE(engine->addMesh("tet", guitest::Tetrahedron()));
        // The mesh reaches the viewer over the link. Without this wait, FindGraphic could run
        // before the viewer has built the objects and return null.
        ASSERT_TRUE(Sync());
        // viewerNameFor and highlightNameFor turn the domain name into the names the viewer knows
        // the two objects by. The lookup goes by those names, not by "tet".
        object = viewer->FindGraphic(EngineProcess::viewerNameFor("tet").toStdString().c_str());
        ASSERT_NE(object, nullptr);
        highlight = viewer->FindGraphic(EngineProcess::highlightNameFor("tet").toStdString().c_str());
        ASSERT_NE(highlight, nullptr);
        EXPECT_TRUE(object->visibility);
        EXPECT_FALSE(highlight->visibility);  // shown only for a selection
    }
    // The viewport shows the object and holds its highlight (the two go
    // together).
    bool Shows(int n) {
        // An unknown viewport number gives null, so Shows answers false instead of dereferencing
        // it.
        vkoViewport* vp = viewer->FindViewportByNumber(n);
        if (!vp) return false;
        const bool shows = std::find(vp->objects.begin(), vp->objects.end(), object) != vp->objects.end();
        // Hiding or showing must move the object and its highlight in or out of a viewport
        // together. If only one of them is moved, this expectation fails even when the returned
        // answer looks right.
        EXPECT_EQ(std::find(vp->objects.begin(), vp->objects.end(), highlight) != vp->objects.end(), shows);
        return shows;
    }
    // The viewer's state dump, as text.
    QString Dump() {
        const QString path = QString::fromStdString(testsupport::ScratchDir("engine_process")) + "/state.txt";
        // The old dump is removed first. Otherwise a file left by an earlier call could satisfy a
        // check that the current request never wrote.
        QFile::remove(path);
        auto done = engine->dumpState(path);
        // An empty text comes back when the request times out or the engine reports failure. The
        // callers' contains() checks then fail instead of passing on stale data.
        if (!Await(done) || !done.get()) return {};
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    EngineProcess::Camera Camera() {
        auto f = engine->requestCamera("");
        // A default-constructed Camera is returned when no answer arrives within Await's timeout.
        return Await(f) ? f.get() : EngineProcess::Camera{};
    }
    vkoGraphicObj* object = nullptr;
    vkoGraphicObj* highlight = nullptr;
};

TEST_F(EngineProcessTest, LayoutNamesBecomeViewerLayouts) {
    // expected[i] is the viewer's layout number for layoutNames()[i]. For example, the second name
    // (index 1) must appear in the dump as "viewportLayout = 3". The loop runs from the last name
    // down, so it ends on index 0, layout 1.
    const int expected[8] = {1, 3, 2, 6, 7, 4, 5, 8};
    for (int i = 7; i >= 0; --i) {
        const QString name = EngineProcess::layoutNames()[i];
        SCOPED_TRACE(name.toStdString());
        // Each layout command also sets "Maximized Viewport = -1", so no viewport stays maximized
        // while the layout changes.
        EXPECT_TRUE(engine->sendCommand("VIEWPORT MANAGER:\nViewport Layout = " + name +
                                        "\nMaximized Viewport = -1\nEND\n"));
        EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Viewport Layout"), name);
        EXPECT_TRUE(Dump().contains(QString("\tviewportLayout = %1\n").arg(expected[i])));
    }
}

TEST_F(EngineProcessTest, MaximizeAndRestore) {
    // This layout shows viewports 2, 3 and 4, which the steps below maximize and check.
    ASSERT_TRUE(engine->sendCommand(
        "VIEWPORT MANAGER:\nViewport Layout = Horizontal And Vertical Split\nMaximized Viewport = -1\nEND\n"));
    ASSERT_TRUE(engine->sendCommand("VIEWPORT MANAGER:\nMaximized Viewport = 3\nEND\n"));
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(viewer->viewportMaximized);
    // ViewportNumber(nullptr) gives the number of the current viewport, which maximizing makes the
    // maximized one.
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 3);
    // Another viewport straight from a maximized one.
    ASSERT_TRUE(engine->sendCommand("VIEWPORT MANAGER:\nMaximized Viewport = 2\nEND\n"));
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(viewer->viewportMaximized);
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 2);
    EXPECT_TRUE(viewer->FindViewportByNumber(2)->isVisibleFlag);
    EXPECT_FALSE(viewer->FindViewportByNumber(3)->isVisibleFlag);
    ASSERT_TRUE(engine->sendCommand("VIEWPORT MANAGER:\nMaximized Viewport = -1\nEND\n"));
    ASSERT_TRUE(Sync());
    EXPECT_FALSE(viewer->viewportMaximized);
    // Leaving the maximized state keeps viewport 2 current, while viewport 4 of the layout becomes
    // visible again.
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 2);  // the viewport the user was in
    EXPECT_TRUE(viewer->FindViewportByNumber(4)->isVisibleFlag);
    // A number the layout does not show is no maximized viewport.
    ASSERT_TRUE(engine->sendCommand("VIEWPORT MANAGER:\nMaximized Viewport = abc\nEND\n"));
    // A value that is not a shown viewport number is stored as -1.
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Maximized Viewport"), "-1");
}

TEST_F(EngineProcessTest, BadTextsChangeNothing) {
    QSignalSpy changed(engine.get(), &EngineProcess::stateChanged);
    // Every text here must be refused. They are, in order: an unknown layout; an unknown view; a
    // block without END; a parameter line without a block; a lone END; an unknown action;
    // centerview of viewport 7; hiding an unknown domain; hiding in an empty view path; setting an
    // unknown view; and copying onto the existing name "View 2".
    const char* texts[] = {
        "VIEWPORT MANAGER:\nViewport Layout = Diagonal Split\nEND\n",
        "VIEWPORT MANAGER:\nViewport 2 View = No Such View\nEND\n",
        "VIEWPORT MANAGER:\nViewport Layout = Vertical Split\n",  // no END
        "Viewport Layout = Vertical Split\n",
        "END\n",
        ">frobnicate 1\n",
        ">centerview 7\n",
        ">hide /DOMAIN:nothing, view=/VIEW:View 1\n",
        ">hide /DOMAIN:tet, view=/\n",
        ">setViewportView cmd=set, view=/VIEW:Nowhere, viewport=1",
        "> setViewportView cmd=copy, view=/VIEW:View 2, viewport=1",
    };
    for (const char* t : texts) EXPECT_FALSE(engine->sendCommand(t)) << t;
    // Nothing the refused texts carried took effect. The defaults remain: "No Split", viewport 2
    // on View 2, the four standard views, viewer layout 1, and viewport 1 still showing the
    // object.
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Viewport Layout"), "No Split");
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Viewport 2 View"), "View 2");
    EXPECT_EQ(engine->getObjectNames("VIEW"), QStringList({"View 1", "View 2", "View 3", "View 4"}));
    ASSERT_TRUE(Sync());
    EXPECT_EQ(viewer->viewportLayout, 1);
    EXPECT_TRUE(Shows(1));
}

TEST_F(EngineProcessTest, VisibilityPerView) {
    // A "#" comment line ahead of the action is accepted with it.
    EXPECT_TRUE(engine->sendCommand("# Sending visibility action from ViewUtilities\n>hide /DOMAIN:tet, view=/VIEW:View 1\n"));
    ASSERT_TRUE(Sync());
    EXPECT_FALSE(Shows(1));
    EXPECT_TRUE(Shows(2));
    // After hiding its only domain, View 1's visibility list is empty. After the toggle it names
    // "/DOMAIN:tet".
    EXPECT_EQ(engine->getParameter("/VIEW:View 1", "Object Visibility List"), "");
    EXPECT_TRUE(engine->sendCommand(">toggle /DOMAIN:tet, view=/VIEW:View 1\n"));
    // Toggling flips the visibility per view: View 1 shows the object again, while View 2 now
    // hides it.
    EXPECT_TRUE(engine->sendCommand(">toggle /DOMAIN:tet, view=/VIEW:View 2\n"));
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(Shows(1));
    EXPECT_FALSE(Shows(2));
    EXPECT_EQ(engine->getParameter("/VIEW:View 1", "Object Visibility List"), "/DOMAIN:tet");
    // Viewport 3 switched to view 2 loses the object too.
    EXPECT_TRUE(engine->sendCommand(">setViewportView cmd=set, view=/VIEW:View 2, viewport=3"));
    ASSERT_TRUE(Sync());
    EXPECT_FALSE(Shows(3));
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Viewport 3 View"), "View 2");
}

TEST_F(EngineProcessTest, StandardCamerasLookAlongTheirAxes) {
    struct Case {
        const char* name;
        float into[3];  // model direction that points into the screen
        float up[3];    // model direction that points up the screen
    };
    // s makes (-s, -s, -s) the unit vector along the negative diagonal, which is the direction all
    // three isometric views look into the screen.
    const float s = 1 / std::sqrt(3.0f);
    const Case cases[] = {
        {"+X", {1, 0, 0}, {0, 0, 1}},  {"-X", {-1, 0, 0}, {0, 0, 1}}, {"+Y", {0, 1, 0}, {0, 0, 1}},
        {"-Y", {0, -1, 0}, {0, 0, 1}}, {"+Z", {0, 0, 1}, {0, 1, 0}},  {"-Z", {0, 0, -1}, {0, 1, 0}},
        {"Isometric X", {-s, -s, -s}, {1, 0, 0}}, {"Isometric Y", {-s, -s, -s}, {0, 1, 0}},
        {"Isometric Z", {-s, -s, -s}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(engine->sendViewerAction(QString(">setcamera viewport=1, camera=%1\n").arg(c.name)));
        const EngineProcess::Camera cam = Camera();
        ASSERT_TRUE(cam.ok);
        Quaternion q;
        // The four reported quaternion components are passed on in the order the viewer sent them.
        q.set(cam.quaternion[0], cam.quaternion[1], cam.quaternion[2], cam.quaternion[3]);
        float m[16];
        q.toMatrix(m);
        // Eye coordinates of a model direction (column-major matrix).
        auto eye = [&](const float d[3], int row) { return m[row] * d[0] + m[4 + row] * d[1] + m[8 + row] * d[2]; };
        EXPECT_NEAR(eye(c.into, 2), -1, 1e-4);  // the eye looks along -z
        // An isometric up axis is not perpendicular to the view direction. Only its part across
        // the screen counts, with length sqrt(1 - 1/3) = sqrt(2/3) ≈ 0.8165. The up axis of an
        // axis-aligned view is perpendicular to the view direction, so it gives exactly 1.
        EXPECT_NEAR(eye(c.up, 1), c.name[0] == 'I' ? std::sqrt(2.0f / 3) : 1, 1e-4);
        // The up axis has no part along the screen's x, so it points straight up rather than
        // tilted.
        EXPECT_NEAR(eye(c.up, 0), 0, 1e-4);
        EXPECT_GT(cam.scale, 0);  // fitted to the object afterwards
    }
    // The view keeps the camera the viewer reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->hasParameter("/VIEW:View 1/CAMERA", "Rotation Quaternion"); }));
    EXPECT_EQ(engine->getParameter("/VIEW:View 1", "Camera Mode"), "User Specified");
}

// With an up axis chosen the views along the axes keep it up the screen.
TEST_F(EngineProcessTest, StandardCamerasKeepTheUpAxisUp) {
    // Only the X and Z views are checked. A view along ±Y looks along the up axis itself, so +Y
    // cannot point up the screen there.
    engine->setUpAxis(1);  // +Y
    const struct {
        const char* name;
        float into[3];
    } cases[] = {{"+X", {1, 0, 0}}, {"-X", {-1, 0, 0}}, {"+Z", {0, 0, 1}}, {"-Z", {0, 0, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(engine->sendViewerAction(QString(">setcamera viewport=1, camera=%1\n").arg(c.name)));
        const EngineProcess::Camera cam = Camera();
        ASSERT_TRUE(cam.ok);
        Quaternion q;
        q.set(cam.quaternion[0], cam.quaternion[1], cam.quaternion[2], cam.quaternion[3]);
        float m[16];
        q.toMatrix(m);
        // Row 2 of the column-major matrix (m[2], m[6], m[10]) gives the eye z of a model
        // direction. It must be -1 for the direction looking into the screen.
        EXPECT_NEAR(m[2] * c.into[0] + m[6] * c.into[1] + m[10] * c.into[2], -1, 1e-4) << "into the screen";
        // m[5] is the eye y of model +Y (column 1, row 1). A value of 1 means +Y points straight
        // up the screen.
        EXPECT_NEAR(m[5], 1, 1e-4) << "+Y up the screen";
    }
}

TEST_F(EngineProcessTest, CameraAndProjectionBlocks) {
    // "Send To Viewer = True" makes the engine pass this camera on to the viewer. The values
    // checked below are read back from the viewer.
    EXPECT_TRUE(engine->sendObjectDefinition(
        "/VIEW:View 1", "VIEW:View 1\n  Camera Mode = User Specified\n  CAMERA:\n"
                        "    Option = Pivot Point and Quaternion\n    Pivot Point = 1, 2, 3\n    Scale = 2.5\n"
                        "    Pan = 0.25, -0.5\n    Rotation Quaternion = 0, 0.6, 0, 0.8\n    Send To Viewer = True\n"
                        "  END\nEND\n"));
    EngineProcess::Camera cam = Camera();
    ASSERT_TRUE(cam.ok);
    EXPECT_FLOAT_EQ(cam.scale, 2.5f);
    EXPECT_FLOAT_EQ(cam.pivot[0], 1);
    EXPECT_FLOAT_EQ(cam.pivot[2], 3);
    EXPECT_FLOAT_EQ(cam.pan[1], -0.5f);
    EXPECT_FLOAT_EQ(cam.quaternion[1], 0.6f);
    // The quaternion (0, 0.6, 0, 0.8) is already of unit length, since 0.36 + 0.64 = 1, so the
    // viewer reports it unchanged.
    EXPECT_FLOAT_EQ(cam.quaternion[3], 0.8f);
    // A camera the GUI only reports is kept, not sent back.
    EXPECT_TRUE(engine->sendObjectDefinition(
        "/VIEW:View 1", "VIEW:View 1\n  CAMERA:\n    Scale = 9\n    Send To Viewer = False\n  END\nEND\n"));
    // With "Send To Viewer = False", the engine stores Scale 9, but the viewer keeps 2.5.
    EXPECT_EQ(engine->getParameter("/VIEW:View 1/CAMERA", "Scale"), "9");
    EXPECT_FLOAT_EQ(Camera().scale, 2.5f);

    // Viewports start orthographic. The Projection line of the VIEW block switches the current one
    // to perspective.
    EXPECT_TRUE(viewer->ViewportOrthographic());
    EXPECT_TRUE(engine->sendCommand("VIEW:View 1\n  Projection = Perspective\nEND\n"));
    ASSERT_TRUE(Sync());
    EXPECT_FALSE(viewer->ViewportOrthographic());
    EXPECT_FLOAT_EQ(Camera().scale, 2.5f);  // a projection change keeps the camera
}

TEST_F(EngineProcessTest, NewViewsAndReadBack) {
    // centerview makes the viewer report View 2's camera. Waiting for its Scale ensures the copy
    // below has a camera to copy.
    EXPECT_TRUE(engine->sendCommand(">centerview 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->hasParameter("/VIEW:View 2/CAMERA", "Scale"); }));
    // A copy creates "Mine" with View 2's camera. A shallow copy creates "Flat" with no camera
    // block and "Automatic" camera mode. Each command also puts its new view on viewport 2, so the
    // later one, "Flat", wins.
    EXPECT_TRUE(engine->sendCommand("> setViewportView cmd=copy, view=/VIEW:Mine, viewport=2"));
    EXPECT_TRUE(engine->sendCommand("> setViewportView cmd=shallow_copy, view=/VIEW:Flat, viewport=2"));
    EXPECT_EQ(engine->getObjectNames("VIEW"), QStringList({"Flat", "Mine", "View 1", "View 2", "View 3", "View 4"}));
    EXPECT_EQ(engine->getParameter("/VIEWPORT MANAGER", "Viewport 2 View"), "Flat");
    EXPECT_TRUE(engine->hasParameter("/VIEW:Mine/CAMERA", "Scale"));
    EXPECT_FALSE(engine->hasParameter("/VIEW:Flat/CAMERA", "Scale"));
    EXPECT_EQ(engine->getParameter("/VIEW:Flat", "Camera Mode"), "Automatic");
    EXPECT_EQ(engine->lookupParameter("/VIEW:Mine/CAMERA", "Projection"), "Orthographic");
    // getParameters with true also lists parameters never set, filled with their defaults.
    EXPECT_EQ(engine->getParameters("/VIEW:Mine", true).value("Coord Transform"), "Cartesian");
    EXPECT_EQ(engine->getObjectNames("DOMAIN"), QStringList({"tet"}));
    // Three meshes are rejected: one whose domain name is already taken, one whose name holds a
    // colon, and an empty mesh.
    EXPECT_FALSE(engine->addMesh("tet", guitest::Tetrahedron()));
    EXPECT_FALSE(engine->addMesh("a:b", guitest::Tetrahedron()));
    EXPECT_FALSE(engine->addMesh("empty", engine::Mesh{}));
}

}  // namespace

TEST_F(EngineProcessTest, ParametersNeverSetHaveTheirDefaults) {
    ASSERT_TRUE(engine->sendCommand("VIEW:Fresh\n  Projection = Perspective\n  CAMERA:\n    Scale = 2\n  END\nEND\n"));
    // With false, only the parameters given in the block are returned. "Coord Transform" was never
    // set, so it is absent.
    const QMap<QString, QString> set = engine->getParameters("/VIEW:Fresh", false);
    EXPECT_EQ(set.value("Projection"), "Perspective");
    EXPECT_FALSE(set.contains("Coord Transform"));
    const QMap<QString, QString> all = engine->getParameters("/VIEW:Fresh", true);
    EXPECT_EQ(all.value("Projection"), "Perspective") << "a value set wins over the default";
    EXPECT_EQ(all.value("Coord Transform"), "Cartesian");
    EXPECT_EQ(all.value("Camera Mode"), "Automatic");
    EXPECT_EQ(engine->getParameter("/VIEW:Fresh", "Coord Transform"), "Cartesian");
    EXPECT_TRUE(engine->hasParameter("/VIEW:Fresh", "Coord Transform"));
    // Defaults also come back for the nested CAMERA block and for the viewport manager.
    EXPECT_EQ(engine->getParameters("/VIEW:Fresh/CAMERA", true).value("Option"), "Pivot Point and Quaternion");
    EXPECT_EQ(engine->getParameters("/VIEWPORT MANAGER", true).value("Viewport 3 View"), "View 3");
    // No object: nothing, not defaults.
    EXPECT_TRUE(engine->getParameters("/VIEW:Nowhere", true).isEmpty());
    EXPECT_TRUE(engine->getParameter("/VIEW:Nowhere", "Projection").isEmpty());
}

TEST_F(EngineProcessTest, ServicesKeepEveryLiveInstance) {
    // The fixture's engine process is the one EngineInterface answers with.
    ASSERT_EQ(EngineInterface::instance(), engine.get());
    {
        // A short-lived second interface answers while it lives ...
        EngineProcess second;
        // The newest live instance is the one both services answer with.
        EXPECT_EQ(EngineInterface::instance(), &second);
        EXPECT_EQ(RemoteEngineInterface::derivedInstance(), &second);
    }
    // ... and its end leaves the live one in place: what the GUI sends
    // reaches it.
    EXPECT_EQ(EngineInterface::instance(), engine.get());
    ASSERT_EQ(RemoteEngineInterface::derivedInstance(), engine.get());
    // Each text that reaches the fixture's engine emits textReceived once. The count shows that
    // the action went to it and not to the ended instance.
    QSignalSpy received(engine.get(), &EngineProcess::textReceived);
    EXPECT_TRUE(RemoteEngineInterface::derivedInstance()->sendViewerAction(">centerview 1"));
    EXPECT_EQ(received.size(), 1);

    // Ended out of order, only the ended one is forgotten.
    auto a = std::make_unique<EngineProcess>();
    auto b = std::make_unique<EngineProcess>();
    // Ending a before b leaves b as the instance. Ending b then falls back to the fixture's
    // engine.
    a.reset();
    EXPECT_EQ(EngineInterface::instance(), b.get());
    b.reset();
    EXPECT_EQ(EngineInterface::instance(), engine.get());
}

namespace {

// A simulation result opened as any file is (File > Open, drops): one lit
// domain per block coloured by the field, the legend, and a damaged file that
// adds nothing and names itself.
TEST_F(EngineProcessTest, ResultFilesBecomeLitColouredDomainsWithALegend) {
    engine::ResultOptions options;
    options.field = "temp";
    // The result options are set before loadFile, so the loaded blocks are coloured by the "temp"
    // field.
    engine->setResultOptions(options);
    QString why, domain;
    // why receives the error text. domain receives the name of the new domain, taken here from the
    // file's base name.
    ASSERT_TRUE(engine->loadFile(QString::fromStdString(testsupport::SourcePath("tests/engine/data/ascii.vtu")), why,
                                 &domain))
        << why.toStdString();
    EXPECT_EQ(domain, "ascii");
    ASSERT_TRUE(Sync());
    // These counts are those of the sample file: 10 faces and 12 vertex colours.
    EXPECT_EQ(engine->getParameter("/DOMAIN:ascii", "Faces"), "10");
    vkoGraphicObj* surface = viewer->FindGraphic(EngineProcess::viewerNameFor("ascii").toStdString().c_str());
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->lighting);
    EXPECT_TRUE(surface->smoothFaces);
    ASSERT_NE(surface->data, nullptr);
    EXPECT_EQ(surface->data->vertexColours.size(), 12u);
    // The legend is found by the plain name "Legend", not through viewerNameFor.
    vkoGraphicObj* legend = viewer->FindGraphic("Legend");
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->overlay);

    // This snapshot of the engine's objects is compared after the failed load to show that nothing
    // was added.
    const QStringList before = engine->objectPaths();
    const QString bad = QString::fromStdString(testsupport::ScratchDir("engine_process")) + "/cut.vtu";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file stops in the middle of a start tag, so the reader meets an incomplete document.
    f.write("<VTKFile type=\"UnstructuredGrid\"><UnstructuredGrid><Piece NumberOfPoints=\"4\"");
    f.close();
    EXPECT_FALSE(engine->loadFile(bad, why));
    // The reason must start with the path and ": ", and must fit on one line.
    EXPECT_TRUE(why.startsWith(bad + ": ") && !why.contains(QChar('\n'))) << why.toStdString();
    EXPECT_EQ(engine->objectPaths(), before);
}

}  // namespace
