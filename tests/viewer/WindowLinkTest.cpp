// A stand-alone viewer in a real window, fed by an engine over loopback TCP
// and polled by the window's own 100 ms timer: a message box opened in the
// middle of a command, and the viewport a user works in kept across window
// resizes and projected-area requests.
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "InputWindowFixture.h"
#include "link/SocketTransport.h"

namespace {

using Cmd = LinkStream::Cmd;
using Tok = LinkStream::Tok;

class WindowLinkTest : public inputtest::InputWindowTest {
protected:
    void SetUp() override {
        InputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(LoopbackPair(commandsOut, commandsIn));
        ASSERT_TRUE(LoopbackPair(repliesOut, repliesIn));
        engine.writeHandle = commandsOut;
        engine.writeIsSocket = true;
        engine.readHandle = repliesIn;
        engine.readIsSocket = true;
        // A command that waits for bytes that never come fails soon.
        viewer->commandStallSeconds = 3;
        viewer->link.readHandle = commandsIn;
        viewer->link.readIsSocket = true;
        viewer->link.writeHandle = repliesOut;
        viewer->link.writeIsSocket = true;
    }
    void TearDown() override {
        if (viewer) viewer->link.readHandle = viewer->link.writeHandle = -1;
        engine.readHandle = engine.writeHandle = -1;
        InputWindowTest::TearDown();
        for (int fd : {commandsOut, commandsIn, repliesOut, repliesIn})
            if (fd >= 0) close(fd);
    }

    // Lets the window's timer poll until the engine has a reply, at most
    // five seconds.
    bool ReplyArrives() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            pollfd p{repliesIn, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) return true;
            QTest::qWait(20);
        }
        return false;
    }

    LinkStream engine;
    int commandsOut = -1, commandsIn = -1, repliesOut = -1, repliesIn = -1;
};

TEST_F(WindowLinkTest, MessageBoxInTheMiddleOfACommandLeavesTheRestToThatCommand) {
    // Real message boxes: the default sink, boxes allowed, no stderr mode.
    const char* mode = std::getenv("VIEWER_MESSAGES");
    const std::optional<std::string> savedMode = mode ? std::optional<std::string>(mode) : std::nullopt;
    unsetenv("VIEWER_MESSAGES");
    const platform::MessageHandler savedHandler = platform::SetMessageHandler({});
    const bool savedAllowed = platform::SetMessageBoxesAllowed(true);
    struct Restore {
        std::optional<std::string> mode;
        platform::MessageHandler handler;
        bool allowed;
        ~Restore() {
            if (mode) setenv("VIEWER_MESSAGES", mode->c_str(), 1);
            platform::SetMessageHandler(handler);
            platform::SetMessageBoxesAllowed(allowed);
        }
    } restore{savedMode, savedHandler, savedAllowed};

    // The user reads each box for 700 ms (several ticks of the poll timer)
    // and closes it.
    std::vector<std::string> boxes;
    QTimer reader;
    QPointer<QMessageBox> open;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!m || m == open) return;
        open = m;
        boxes.push_back(m->windowTitle().toStdString() + ": " + m->text().toStdString());
        QTimer::singleShot(700, m, [m] { m->done(QMessageBox::Ok); });
    });
    reader.start(20);
    // The window's own timer is not fired again while its slot runs; a
    // second poller of the same link (a host's timer) is, inside the box.
    QTimer hostPoll;
    QObject::connect(&hostPoll, &QTimer::timeout, [&] { viewer->CheckForCommand(-1); });
    hostPoll.start(100);

    // One burst: parameters for "first" with a geometry token in their
    // middle (refused with a box), then more parameters and a second object.
    engine.SendStringCommand(Cmd::NEW_GRAPHIC, "first");
    engine.BeginParameters();
    engine.WriteIntToken(Tok::DRAW_FACES, 1, false);
    engine.WriteIntToken(Tok::VERTICES, 3, false);
    const float coords[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    engine.WriteIntDataBlock(coords, 9, 0);
    engine.WriteIntToken(Tok::DRAW_LINES, 0, false);
    engine.WriteIntToken(Tok::VIEWPORT_RULER, 0, false);
    engine.EndParameters();
    engine.SendStringCommand(Cmd::NEW_GRAPHIC, "second");
    engine.BeginParameters();
    engine.WriteIntToken(Tok::DRAW_FACES, 1, false);
    engine.EndParameters();
    engine.SendCommand(Cmd::GET_PROJECTED_AREA);

    ASSERT_TRUE(ReplyArrives()) << "the request after the blocks was answered";
    reader.stop();
    hostPoll.stop();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Viewer: ERROR in SetParameters: Token not recognized", 0), 0u) << boxes[0];
    vkoGraphicObj* first = viewer->FindGraphic("first");
    vkoGraphicObj* second = viewer->FindGraphic("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->faces);
    EXPECT_FALSE(first->lines) << "the tokens after the box went to the same block";
    EXPECT_FALSE(viewer->currentViewport->isRulerVisibleFlag);
    EXPECT_TRUE(second->faces);
    EXPECT_TRUE(second->lines);
    EXPECT_EQ(engine.ReadCommand(), Cmd::CALC_DONE);
}

TEST_F(WindowLinkTest, ResizeAndProjectedAreaKeepTheCurrentAndMaximizedViewport) {
    viewer->ApplyLayout(8);
    QTest::qWait(50);
    vkoViewport* third = viewer->viewports[2];
    for (bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "in the layout");
        // The user clicks into viewport 3 (bottom right), maximizes it with
        // its key when asked, and works in it.
        int x0, y0, x1, y1;
        third->pixelBounds(x0, y0, x1, y1);
        click(QPoint((x0 + x1) / 2, (y0 + y1) / 2), Qt::LeftButton);
        ASSERT_EQ(viewer->currentViewport, third);
        if (maximized) key('W');
        ASSERT_EQ(viewer->viewportMaximized, maximized);
        auto expectKept = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(viewer->currentViewport, third);
            EXPECT_EQ(viewer->viewportMaximized, maximized);
            int shown = 0;
            for (vkoViewport* vp : viewer->viewports) shown += vp->isVisibleFlag ? 1 : 0;
            EXPECT_EQ(shown, maximized ? 1 : 4);
            EXPECT_EQ(third->width, maximized ? 1.0f : 0.5f);
            // Keys act on the viewport the user chose.
            const unsigned char axis = third->isAxisVisibleFlag, otherAxis = viewer->viewports[0]->isAxisVisibleFlag;
            key('a');
            EXPECT_NE(third->isAxisVisibleFlag, axis);
            EXPECT_EQ(viewer->viewports[0]->isAxisVisibleFlag, otherAxis);
        };

        box->resize(maximized ? 460 : 420, 320);
        QTest::qWait(100);
        ASSERT_EQ(viewer->windowWidth, maximized ? 460 : 420);
        expectKept("window resized");

        third->isOrthographic = 1;
        engine.SendCommand(Cmd::GET_PROJECTED_AREA);
        ASSERT_TRUE(ReplyArrives());
        EXPECT_EQ(engine.ReadCommand(), Cmd::CALC_DONE);
        float area = -1.0f;
        EXPECT_TRUE(engine.ReadFloat(area));
        expectKept("projected area measured");
        if (maximized) key('W');
    }
}

}  // namespace
