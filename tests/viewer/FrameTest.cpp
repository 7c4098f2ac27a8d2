// Frame drawing on a recording renderer: what Redraw draws, when it tells the
// engine that an update is done, and the frame-rate meter.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ViewerFixtures.h"
#include "scene/Transform.h"

namespace {

// Tests that drive vkoViewer::Redraw through CountingGraphics, a Graphics that logs, at each
// beginFrame, the viewport index and the eye offset and viewport rectangle then in place, counts
// finishFrame calls, and can claim to be unusable. FrameTest builds a windowless 800 x 600 viewer,
// puts this renderer in its place, clears every viewport's redraw mark, and joins the viewer's
// link to a socket pair whose other end a LinkStream reads, so that UPDATE_DONE can be polled
// without blocking. Each test marks viewports or sets flags, calls Redraw and checks the log;
// TearDown puts baseRenderer back and closes both sockets.
class CountingGraphics : public Graphics {
public:
    CountingGraphics() {
        windowWidth = 800;
        windowHeight = 600;
    }
    std::vector<int> frames;  // viewport index per beginFrame
    struct Eye {
        float x, distance, left, width;  // eye offset; viewport rectangle
        bool operator==(const Eye&) const = default;
    };
    std::vector<Eye> eyes;  // per beginFrame
    int finished = 0;
    bool usable = true;
    // The base beginFrame runs first; the log then takes the eye x offset and distance and the
    // viewport left and width as they stand for this pass.
    bool beginFrame(int index, bool clear) override {
        Graphics::beginFrame(index, clear);
        frames.push_back(index);
        eyes.push_back({eyeOffset[0], eyeOffset[2], viewportLeft, viewportWidth});
        return true;
    }
    void finishFrame() override { ++finished; }
    bool isUsable(int) override { return usable; }
};

class FrameTest : public testsupport::WindowlessViewerTest {
protected:
    void SetUp() override {
        // Without a viewer the rest of SetUp is skipped.
        if (!CreateWindowless(800, 600)) return;
        // Draw through a renderer that records, as a windowed viewer would.
        viewer->renderer = &r;
        viewer->drawingSuspended = false;
        // Marks are cleared so that only what a test marks is drawn.
        for (vkoViewport* v : viewer->viewports) v->needsRedraw = 0;
        // sv[0] becomes the viewer's write end and sv[1] the engine's read end.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        viewer->link.writeHandle = sv[0];
        viewer->link.writeIsSocket = true;
        engine.readHandle = sv[1];
        engine.readIsSocket = true;
    }
    void TearDown() override {
        viewer->renderer = viewer->baseRenderer;
        viewer->link.writeHandle = -1;
        close(sv[0]);
        close(sv[1]);
    }
    // select with a zero timeout only polls and returns false at once when nothing waits;
    // otherwise one command is read, so each call consumes one UPDATE_DONE.
    bool updateDoneWaiting() {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sv[1], &set);
        timeval tv{0, 0};
        if (select(sv[1] + 1, &set, nullptr, nullptr, &tv) <= 0) return false;
        return engine.ReadCommand() == LinkStream::Cmd::UPDATE_DONE;
    }

    CountingGraphics r;
    int sv[2] = {-1, -1};
    LinkStream engine;
};

// While suspended, Redraw returns true but draws nothing, leaves respondAfterUpdate set and sends
// nothing; the first Redraw after resuming sends UPDATE_DONE and clears the flag.
TEST_F(FrameTest, SuspendedDrawingKeepsUpdateDoneArmed) {
    viewer->respondAfterUpdate = true;
    viewer->drawingSuspended = true;
    viewer->currentViewport->needsRedraw = 1;
    EXPECT_TRUE(viewer->Redraw());
    EXPECT_TRUE(r.frames.empty());
    EXPECT_TRUE(viewer->respondAfterUpdate);
    EXPECT_FALSE(updateDoneWaiting());
    viewer->drawingSuspended = false;
    EXPECT_TRUE(viewer->Redraw());
    EXPECT_FALSE(viewer->respondAfterUpdate);
    EXPECT_TRUE(updateDoneWaiting());
}

// No viewport is marked, yet the armed UPDATE_DONE is still sent.
TEST_F(FrameTest, UnmarkedFrameDrawsNothingButSendsPendingUpdateDone) {
    viewer->respondAfterUpdate = true;
    EXPECT_TRUE(viewer->Redraw());
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.finished, 0);
    EXPECT_TRUE(updateDoneWaiting());
}

TEST_F(FrameTest, DoubleBufferedFourViewportsDrawAChangedViewportTwice) {
    viewer->ApplyLayout(8);
    // Marks and counters are cleared again after ApplyLayout, so that only viewport 2 counts.
    for (vkoViewport* v : viewer->viewports) v->needsRedraw = 0;
    r.frames.clear();
    r.finished = 0;
    viewer->viewports[2]->needsRedraw = 1;
    EXPECT_TRUE(viewer->Redraw());
    // With double buffering the marked viewport is drawn and finished twice.
    EXPECT_EQ(r.frames, (std::vector<int>{2, 2}));
    EXPECT_EQ(r.finished, 2);

    // While interacting (or in layout 1) one pass is enough.
    r.frames.clear();
    viewer->interacting = true;
    viewer->viewports[1]->needsRedraw = 1;
    viewer->Redraw();
    EXPECT_EQ(r.frames, (std::vector<int>{1}));
    viewer->interacting = false;

    // Single-buffered: one pass.
    r.frames.clear();
    r.doubleBuffered = false;
    viewer->viewports[3]->needsRedraw = 1;
    viewer->Redraw();
    EXPECT_EQ(r.frames, (std::vector<int>{3}));
}

TEST_F(FrameTest, StereoDrawsEachEyeOnceAndOnlyWhenMarked) {
    const float e = viewer->eyeSeparation, d = viewer->eyeDistance;
    using Eye = CountingGraphics::Eye;
    struct Case {
        int mode;
        std::vector<Eye> eyes;  // slot 1 of layout 1 (whole window) or 3 (left half; then the right half)
    };
    // Each case is a mode and the expected eyes as (x offset, distance, left, width): modes 1 and
    // 2 draw one eye over the whole width, at -e and +e; modes 3 and 4 draw the left half and then
    // the right, with opposite signs.
    const Case cases[] = {{1, {{-e, d, 0, 1}}},
                          {2, {{e, d, 0, 1}}},
                          {3, {{-e, d, 0, 0.5f}, {e, d, 0.5f, 0.5f}}},
                          {4, {{e, d, 0, 0.5f}, {-e, d, 0.5f, 0.5f}}}};
    // Single buffering keeps each eye to one pass.
    r.doubleBuffered = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        viewer->SetStereoMode(c.mode);
        vkoViewport* v = viewer->FindViewportByNumber(viewer->viewportOrder[0]);
        float own[4];
        v->getRectangle(own[0], own[1], own[2], own[3]);
        v->needsRedraw = 1;
        r.eyes.clear();
        viewer->Redraw();
        EXPECT_EQ(r.eyes, c.eyes);
        // After drawing, the viewport's own eye offset is back to 0 and distance d.
        EXPECT_EQ(v->eyeOffset[0], 0.0f);
        EXPECT_EQ(v->eyeOffset[2], d);
        float now[4];
        v->getRectangle(now[0], now[1], now[2], now[3]);
        EXPECT_TRUE(std::equal(now, now + 4, own)) << "the viewport keeps its own rectangle";
        // Nothing changed since: nothing is drawn.
        r.eyes.clear();
        // The first Redraw cleared the mark, so this one draws no eye.
        viewer->Redraw();
        EXPECT_TRUE(r.eyes.empty());
        EXPECT_EQ(v->needsRedraw, 0);
    }
    viewer->SetStereoMode(0);
}

TEST_F(FrameTest, UnusableRendererKeepsTheMarks) {
    r.usable = false;
    viewer->currentViewport->needsRedraw = 1;
    // Redraw fails and keeps the mark, so the viewport will be drawn once the renderer can be
    // used.
    EXPECT_FALSE(viewer->Redraw());
    EXPECT_EQ(viewer->currentViewport->needsRedraw, 1);
}

TEST_F(FrameTest, FrameRateArithmetic) {
    for (int i = 0; i < 6; ++i) viewer->RecordFrameTime(100);
    viewer->RecordFrameTime(100);
    // Seven samples of 100 ms give 10 frames per second.
    EXPECT_FLOAT_EQ(viewer->frameRate, 10.0f);
    // A zero time is stored once; further zeros take no sample.
    for (int i = 0; i < 6; ++i) viewer->RecordFrameTime(0);
    // With the repeated zeros taking no sample, the latest six samples are five 100s and one 0,
    // 500 ms in all, so 1000 × 6 / 500 = 12 frames per second.
    EXPECT_FLOAT_EQ(viewer->frameRate, 1000.0f * 6 / 500);
    // Six new samples, 50 × 5 + 250, again total 500 ms, so the rate stays 12 although none of the
    // old samples remain.
    for (int t : {50, 50, 50, 50, 50, 250}) viewer->RecordFrameTime(t);
    EXPECT_FLOAT_EQ(viewer->frameRate, 1000.0f * 6 / 500);
    // The read-out follows the switch.
    viewer->showFrameRate = true;
    // frameRateGraphic's visibility is updated on the next recorded frame.
    viewer->RecordFrameTime(50);
    EXPECT_TRUE(viewer->frameRateGraphic->visibility);
    viewer->showFrameRate = false;
    viewer->RecordFrameTime(50);
    EXPECT_FALSE(viewer->frameRateGraphic->visibility);
}

TEST_F(FrameTest, NewViewIsFittedToItsObjectsOnce) {
    viewer->NewGraphic("box");
    vkoGraphicObj* o = viewer->currentGraphic;
    // Four vertices with x from 0 to 10, so the fitted pivot x is 5; faces holds a count of 4 and
    // then the indices.
    const float v[] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 10};
    const int faces[] = {4, 0, 1, 2, 3};
    o->appendMesh(4, v, 0, nullptr, 1, 5, faces);
    o->data->computeBounds();
    vkoViewport* vp = viewer->currentViewport;
    vp->needsRedraw = 1;
    viewer->Redraw();
    // The first Redraw fits the view and sets isCentered.
    EXPECT_EQ(vp->isCentered, 1);
    EXPECT_FLOAT_EQ(vp->view->pivot[0], 5.0f);
    // Once centred, the user's view is kept.
    vp->view->pivot[0] = 1.0f;
    vp->needsRedraw = 1;
    viewer->Redraw();
    EXPECT_FLOAT_EQ(vp->view->pivot[0], 1.0f);
}

TEST_F(FrameTest, ProjectedAreaNeedsAnOrthographicView) {
    viewer->currentViewport->isOrthographic = 0;
    // Not orthographic: the area is 0 and nothing is drawn.
    EXPECT_FLOAT_EQ(viewer->ComputeProjectedArea(), 0.0f);
    EXPECT_TRUE(r.frames.empty());
}

TEST_F(FrameTest, ConstrainedDragDirectionIsNormalised) {
    const float dir[3] = {0, 0, 2};
    // (0, 0, 2) is stored as the unit vector (0, 0, 1).
    viewer->SetDragConstraint(true, dir);
    EXPECT_TRUE(viewer->dragConstrained);
    EXPECT_FLOAT_EQ(viewer->dragDirection[2], 1.0f);
    EXPECT_FLOAT_EQ(viewer->dragDirection[0], 0.0f);
}

}  // namespace
