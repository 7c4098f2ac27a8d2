// The assembled viewer in a real window under X: what a user sees after a
// frame (background, objects in the right viewport, the logo corner), and
// the window's input decoding.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <vector>

#include "ViewerFixtures.h"
#include "scene/GraphicData.h"
#include "scene/Transform.h"
#include "scene/vkoGraphicObj.h"
#include "scene/vkoViewport.h"

namespace {

struct Pixel {
    int r, g, b;
};

class WindowTest : public testsupport::WindowedViewerTest {
protected:
    void SetUp() override {
        // When the window or the GL context is not available, setup returns before touching the
        // viewer. The grey 0.2, 0.3, 0.4 reads back as about 51, 77, 102 after scaling by 255,
        // which are the values the tests compare against.
        if (!ShowViewer(400, 300, 50) || !RequireContext()) return;
        const float grey[3] = {0.2f, 0.3f, 0.4f};
        viewer->SetBackground(BG_SOLID, grey, grey);
    }

    // A red square in the x-y plane, seen from the front.
    vkoGraphicObj* addSquare(const char* name, const std::vector<std::string>* viewports = nullptr) {
        // NewGraphic makes the new object the viewer's currentGraphic, which the next line reads
        // back.
        viewer->NewGraphic(name, viewports);
        vkoGraphicObj* o = viewer->currentGraphic;
        // Four corners of a 2 by 2 square at z = 0, wound counter-clockwise seen from +z; the face
        // list describes one polygon over vertices 0 to 3.
        const float v[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const int faces[] = {4, 0, 1, 2, 3};
        o->appendMesh(4, v, 0, nullptr, 1, 5, faces);
        // Bounds, face normals and adjacency are built before face drawing is switched on, so the
        // first frame has them.
        o->data->computeBounds();
        o->data->computeFaceNormals();
        o->data->buildAdjacency();
        o->faces = true;
        return o;
    }

    void frontView(vkoViewport* v) {
        // Axis and ruler overlays are hidden so they cannot cover the sampled pixels, and the view
        // is centred and set to scale 0.5, both now and as its default.
        v->view->reset();
        v->view->ModifyValues(0, 90, 0, 0, 0);  // undo the default tilt: look down -z
        v->isAxisVisibleFlag = 0;
        v->isRulerVisibleFlag = 0;
        v->isCentered = 1;
        v->view->scale = v->view->defscale = 0.5f;
    }

    // Example: in a 400 by 300 frame, yFromBottom 0 is image row 299, so pixel (x, 0) starts at
    // byte (299 * 400 + x) * 3.
    static Pixel at(const std::vector<unsigned char>& img, int w, int h, int x, int yFromBottom) {
        // grabImage gives rows top-down.
        const unsigned char* p = &img[(size_t(h - 1 - yFromBottom) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

TEST_F(WindowTest, BackgroundAndObjectInLayoutOne) {
    addSquare("square");
    frontView(viewer->currentViewport);
    int w = 0, h = 0;
    auto img = Frame(w, h);
    ASSERT_EQ(w, viewer->windowWidth);
    ASSERT_EQ(h, viewer->windowHeight);
    ASSERT_FALSE(img.empty());
    // Two pixels in from the left and two down from the top lies far from the square, so it must
    // show the background grey.
    Pixel corner = at(img, w, h, 2, h - 3);
    EXPECT_NEAR(corner.r, 51, 3);
    EXPECT_NEAR(corner.g, 77, 3);
    EXPECT_NEAR(corner.b, 102, 3);
    // The centred square covers the middle of the window, so the centre pixel is strongly red and
    // low in green.
    Pixel centre = at(img, w, h, w / 2, h / 2);
    EXPECT_GT(centre.r, 200) << "the red square fills the centre";
    EXPECT_LT(centre.g, 40);
}

TEST_F(WindowTest, ObjectAppearsOnlyInItsViewportInLayoutEight) {
    std::vector<std::string> only3 = {"Viewport3"};
    // The square is limited to Viewport3 and also taken out of the first viewport, so only slot 3
    // may show red.
    viewer->ApplyLayout(8);
    addSquare("square", &only3);
    viewer->viewports[0]->removeObject("square");
    for (vkoViewport* v : viewer->viewports) frontView(v);
    int w = 0, h = 0;
    auto img = Frame(w, h);
    ASSERT_FALSE(img.empty());
    // Slot 3 of layout 8 is the bottom right quarter.
    Pixel inSlot3 = at(img, w, h, 3 * w / 4, h / 4);
    Pixel inSlot1 = at(img, w, h, w / 4, 3 * h / 4);
    EXPECT_GT(inSlot3.r, 200);
    EXPECT_LT(inSlot1.r, 80);
}

TEST_F(WindowTest, LogoInTheCorner) {
    if (!viewer->logoGraphic) GTEST_SKIP() << "logo switched off";
    frontView(viewer->currentViewport);
    int w = 0, h = 0;
    auto img = Frame(w, h);
    ASSERT_FALSE(img.empty());
    // Some pixel of the bottom right corner differs from the background.
    int differing = 0;
    // Scans a strip 128 pixels wide and 38 high at the bottom right. A pixel counts when its
    // summed channel distance from the background grey exceeds 30, and more than 100 such pixels
    // are required.
    for (int y = 2; y < 40; ++y)
        for (int x = w - 130; x < w - 2; ++x) {
            Pixel p = at(img, w, h, x, y);
            if (std::abs(p.r - 51) + std::abs(p.g - 77) + std::abs(p.b - 102) > 30) ++differing;
        }
    EXPECT_GT(differing, 100);
}

TEST_F(WindowTest, PaintDoesNotRebuildUnchangedLists) {
    vkoGraphicObj* o = addSquare("square");
    frontView(viewer->currentViewport);
    int w = 0, h = 0;
    Frame(w, h);
    // The first frame leaves the face list clean; a further repaint of the unchanged object must
    // keep it clean.
    EXPECT_FALSE(o->listDirty[LIST_FACES]);
    viewer->glWindow->update();
    QTest::qWait(50);
    EXPECT_FALSE(o->listDirty[LIST_FACES]);
}

TEST_F(WindowTest, MouseAndKeyDecoding) {
    GLWindow* win = viewer->glWindow;
    const int h = win->height();
    // The event sits on Qt's top row with the left button held and Shift plus Control. The
    // window's y runs up from the bottom, so row 0 becomes h - 1, and Qt's flags become the
    // VWindow constants.
    QMouseEvent top(QEvent::MouseMove, QPointF(10, 0), QPointF(10, 0), Qt::NoButton, Qt::LeftButton,
                    Qt::ShiftModifier | Qt::ControlModifier);
    win->decodeMouse(&top);
    EXPECT_EQ(win->pointerX, 10);
    EXPECT_EQ(win->pointerY, h - 1);
    EXPECT_EQ(win->modifiers, VWindow::kShift | VWindow::kControl);
    EXPECT_EQ(win->button, VWindow::kLeft);

    // decodeKey overwrites key on each call. Control with Alt on A is expected to give 1, and F1,
    // which carries no text, gives the value the test states.
    QKeyEvent ctrlAltA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, "a");
    win->decodeKey(&ctrlAltA);
    EXPECT_EQ(win->key, 1);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    win->decodeKey(&plain);
    EXPECT_EQ(win->key, 0x1030) << "the old toolkit's number";
}

TEST_F(WindowTest, SixDofMotionsMakeOneUndoEntryPerMovement) {
    platform::SixDofMotion m;
    // The motion rotates only about its first axis. Times 1000 and 1150 are close enough to count
    // as one movement with one undo entry, while 1400 starts a second entry.
    m.rotation[0] = 100;
    vkoViewport* v = viewer->currentViewport;
    GLWindow* win = viewer->glWindow;
    win->applySixDofMotion(m, 1000);
    win->applySixDofMotion(m, 1150);
    // Entries are counted as the distance from undoStart to undoEnd around a ring of kUndoSlots,
    // so an end that has wrapped still gives a small positive count.
    EXPECT_EQ((v->undoEnd - v->undoStart + vkoViewport::kUndoSlots) % vkoViewport::kUndoSlots, 1);
    win->applySixDofMotion(m, 1400);
    EXPECT_EQ((v->undoEnd - v->undoStart + vkoViewport::kUndoSlots) % vkoViewport::kUndoSlots, 2);
}

}  // namespace
