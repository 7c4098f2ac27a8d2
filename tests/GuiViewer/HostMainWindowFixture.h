#pragma once
// guiviewer's main window on an engine process: shown, with tetrahedra sent
// to the viewer and drawn.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <vector>

#include "GuiTestSupport.h"
#include "GuiViewer/app/HostMainWindow.h"

namespace guitest {

class HostMainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override { StartHost({"tet"}); }
    void TearDown() override {
        host.reset();  // the viewer goes before its connection
        engine.reset();
    }
    // One tetrahedron per domain, all in the same place; BeforeShow adds a
    // test's parts to the window before it is shown.
    void StartHost(const std::vector<const char*>& domains) {
        if (!testsupport::HaveDisplay()) GTEST_SKIP() << "no X display";
        engine = std::make_unique<EngineProcess>();
        host = std::make_unique<HostMainWindow>(engine.get());
        viewer = host->viewer();
        ASSERT_NE(viewer, nullptr);
        BeforeShow();
        host->resize(900, 700);
        host->show();
        for (const char* d : domains) ASSERT_TRUE(engine->addMesh(d, Tetrahedron()));
        ASSERT_TRUE(Sync());
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->windowWidth > 100 && viewer->windowHeight > 100; }, 10000));
    }
    virtual void BeforeShow() {}
    // Every command sent so far has been executed by the viewer, and the
    // main window has read the engine process's state back.
    bool Sync() {
        auto f = engine->requestCamera("");
        const bool ok = Await(f) && f.get().ok;
        QCoreApplication::processEvents();
        return ok;
    }
    // The set-up ended without a failure or a skip.
    bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

    std::unique_ptr<EngineProcess> engine;
    std::unique_ptr<HostMainWindow> host;
    vkoViewer* viewer = nullptr;
};

// The same window under a real window manager (openbox), for tests that
// drive it with real X events (xdotool): focus and activation as a user
// gets them.  Skipped where either program is missing.
class WindowManagedFixture : public HostMainWindowFixture {
protected:
    void SetUp() override {
        if (!testsupport::HaveDisplay()) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "openbox or xdotool missing (tools/setup.sh installs them)";
        wm = std::make_unique<QProcess>();
        wm->start("openbox", {"--sm-disable"});
        // Another window manager makes it end at once; that one serves.
        if (!wm->waitForStarted(5000) || wm->waitForFinished(1500)) wm.reset();
        HostMainWindowFixture::SetUp();
    }
    void TearDown() override {
        HostMainWindowFixture::TearDown();
        if (wm) {
            wm->terminate();
            if (!wm->waitForFinished(5000)) wm->kill();
        }
    }
    static bool XDoTool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

    std::unique_ptr<QProcess> wm;
};

}  // namespace guitest
