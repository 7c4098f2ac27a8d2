// The key commands with real Qt key events on the GL window: the help
// text, the counters and cycles, the view keys, the undo ring, the light,
// what a polygon selection lets through, and Esc.  Also the mapping of Qt
// keys to the viewer's key codes.
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QFile>
#include <QImage>

#include "InputWindowFixture.h"
#include "render/Graphics.h"

namespace {

using inputtest::exitStatus;

// Adds nothing to the shared input-window fixture; every test below takes its viewer, GL window,
// current viewport, message log and key and mouse helpers from it.
class KeysTest : public inputtest::InputWindowTest {};

// Calls the mapping through the class name, so no window is needed. Rows with empty text show that
// the code still comes from the Qt key and the modifiers.
TEST(KeyCodes, QtKeysBecomeTheViewersCodes) {
    // The modifiers are the viewer's own bit flags, not Qt's, so the rows combine them with | in
    // the same way the window would.
    const int shift = VWindow::kShift, ctrl = VWindow::kControl, alt = VWindow::kAlt;
    struct Case {
        int qtKey;
        const char* text;
        int modifiers;
        int code;
    } cases[] = {
        {Qt::Key_A, "a", 0, 'a'},
        {Qt::Key_A, "A", shift, 'A'},
        {Qt::Key_A, "", shift, 'A'},  // no text: the case follows Shift
        {Qt::Key_A, "", 0, 'a'},
        {Qt::Key_Question, "?", shift, '?'},
        // Ctrl with a letter is its control character, whatever the text.
        {Qt::Key_K, "k", ctrl, 11},
        {Qt::Key_K, "\x0b", ctrl | shift, 11},
        {Qt::Key_K, "", ctrl | shift, 11},
        {Qt::Key_A, "a", ctrl | alt, 1},
        {Qt::Key_I, "", ctrl, 9},
        {Qt::Key_Tab, "\t", 0, 9},
        {Qt::Key_Escape, "\x1b", 0, 27},
        {Qt::Key_Escape, "", 0, 27},
        {Qt::Key_Delete, "", 0, 127},
        {Qt::Key_Home, "", 0, 0x1010},
        {Qt::Key_Left, "", shift, 0x1012},
        {Qt::Key_Up, "", 0, 0x1013},
        {Qt::Key_Right, "", ctrl, 0x1014},
        {Qt::Key_Down, "", 0, 0x1015},
        {Qt::Key_PageUp, "", 0, 0x1016},
        {Qt::Key_PageDown, "", 0, 0x1017},
        {Qt::Key_Shift, "", shift, 0},
        {Qt::Key_Control, "", ctrl, 0},
    };
    // std::hex stays set on the stream, so the modifiers in the failure message are printed in hex
    // as well, after their own 0x.
    for (const Case& c : cases)
        EXPECT_EQ(GLWindow::viewerKeyCode(c.qtKey, QString::fromLatin1(c.text), c.modifiers), c.code)
            << "Qt key 0x" << std::hex << c.qtKey << " text \"" << c.text << "\" modifiers 0x" << c.modifiers;
}

// The exact text '?' must produce, compared character by character. A change to the viewer's key
// table has to be made here too.
const char kHelpText[] =
    "\n   Hot Key Functions (in effect only when mouse pointer is in viewer window)\n"
    "\n    esc - exit viewer"
    "\n     a - toggle axis visibility"
    "\n     A - toggle print antialias"
    "\n     b - toggle viewport border visibility"
    "\n     B - toggle double buffering"
    "\n     c - center graphic object in window"
    "\n     f - toggle face visibility"
    "\n     F - toggle face transparency"
    "\n     g - toggle ruler visibility"
    "\n     i - toggle line visibility"
    "\n     k - set colour mode of image output file"
    "\n     l - toggle lighting"
    "\n     L - toggle specular visibility"
    "\n     m - toggle smooth shading"
    "\n     M - toggle texture maps"
    "\n     n - toggle projection between orthographic and perspective"
    "\n     o - toggle overlay visibility"
    "\n     p - generate image output file"
    "\n     Q - set lossy raster image quality factor"
    "\n     r - reset view"
    "\n     R - reverse video"
    "\n     s - set normal/sparse/auto-sparse drawing mode"
    "\n     S - set raster image output file scale factor"
    "\n     t - set type of image output file"
    "\n     u - undo transformation"
    "\n     U - redo transformation"
    "\n     V - toggle vertex visibility"
    "\n     w - cycle through viewport layouts"
    "\n     W - toggle current viewport fullscreen"
    "\n     x - set view down +x axis"
    "\n     X - set view down -x axis"
    "\n     y - set view down +y axis"
    "\n     Y - set view down -y axis"
    "\n     z - set view down +z axis"
    "\n     Z - set view down -z axis"
    "\n";

TEST_F(KeysTest, HelpTextListsTheTableWithTheExitLineOnlyStandAlone) {
    // Cleared first so that the single entry checked below can only come from the '?' press.
    messages.clear();
    // Sent with Shift, as a typed question mark arrives. The whole table is reported as one
    // message with the Warning icon.
    key('?', Qt::ShiftModifier);
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(messages.entries()[0].text, kHelpText);

    // Embedded, Esc does not end anything and is not listed.
    viewer->standAlone = false;
    // Called directly because standAlone was changed after the text was built. The result is read
    // from outputMessage, not from the message log.
    viewer->BuildHelpText();
    std::string embedded = kHelpText;
    // Removes the Esc line together with its leading newline, so the rest of the table must match
    // unchanged.
    embedded.erase(embedded.find("\n    esc - exit viewer"), std::strlen("\n    esc - exit viewer"));
    EXPECT_EQ(std::string(viewer->outputMessage), embedded);

    // A key that says nothing leaves no message behind.
    messages.clear();
    // 'a' toggles the axis, which reports nothing, so the log must stay empty.
    key('a');
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(KeysTest, CountersAndCycles) {
    vkoGraphicObj* o = addSquare("square");
    // Ctrl+G steps the object's polygonMode through three values and wraps back to 0. The expected
    // run 1, 2, 0 assumes a new square starts at 0.
    for (int expected : {1, 2, 0}) {
        key(Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(o->polygonMode, expected);
    }
    for (int expected : {1, 2, 0}) {
        // Ctrl+N cycles the renderer's normalsMode the same way.
        key(Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(viewer->renderer->normalsMode, expected);
    }
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(o->lodAlways);
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(o->lodAlways);

    // The expected order of the cycle below depends on starting at auto. Auto goes to never, then
    // moving, then back to auto.
    ASSERT_EQ(viewer->outlineMode, OUTLINE_AUTO);
    for (int expected : {OUTLINE_NEVER, OUTLINE_MOVING, OUTLINE_AUTO}) {
        key('s');
        EXPECT_EQ(viewer->outlineMode, expected);
    }

    // Layout 8 is the highest one ApplyLayout accepts, so 'w' wraps to 1 and then steps to 2.
    viewer->ApplyLayout(8);
    key('w');
    EXPECT_EQ(viewer->viewportLayout, 1);
    key('w');
    EXPECT_EQ(viewer->viewportLayout, 2);

}

TEST_F(KeysTest, ObjectAndViewportSwitches) {
    vkoGraphicObj* o = addSquare("square");
    // Reads an object property by its numeric id. An id the object does not know fails the test
    // instead of reading as 0.
    auto property = [&](int id) {
        bool unknown = false;
        const float value = o->getProperty(id, unknown);
        EXPECT_FALSE(unknown) << id;
        return value;
    };
    // Each row lists every property its key flips. 'm' flips two of them, 8 and 7.
    struct ObjectCase {
        int qtKey;
        const char* text;
        Qt::KeyboardModifiers mods;
        std::vector<int> properties;
    } objectCases[] = {
        {Qt::Key_F, "f", Qt::NoModifier, {1}},      {Qt::Key_F, "F", Qt::NoModifier, {11}},
        {Qt::Key_I, "i", Qt::NoModifier, {2}},      {Qt::Key_V, "V", Qt::NoModifier, {3}},
        {Qt::Key_L, "l", Qt::NoModifier, {4}},      {Qt::Key_L, "L", Qt::NoModifier, {5}},
        {Qt::Key_M, "m", Qt::NoModifier, {8, 7}},   {Qt::Key_M, "M", Qt::NoModifier, {21}},
        {Qt::Key_O, "o", Qt::NoModifier, {9}},      {Qt::Key_P, "p", Qt::ControlModifier, {16}},
    };
    for (const ObjectCase& c : objectCases) {
        std::vector<float> before;
        for (int id : c.properties) before.push_back(property(id));
        // A raw event is used so that key and text can disagree in case. Qt::Key_F with text "F"
        // and no Shift must act as 'F', since the text decides the case.
        QKeyEvent press(QEvent::KeyPress, c.qtKey, c.mods, QString::fromLatin1(c.text));
        QCoreApplication::sendEvent(win, &press);
        // Checks a toggle without knowing the 'on' value. A property is nonzero afterwards exactly
        // when it was zero before.
        for (size_t i = 0; i < c.properties.size(); ++i)
            EXPECT_EQ(property(c.properties[i]) != 0.0f, before[i] == 0.0f)
                << c.text << " toggles property " << c.properties[i];
    }

    // Each row pairs a key press with a reader of the boolean that key should invert.
    struct ViewportCase {
        std::function<void()> press;
        std::function<bool()> state;
    } viewportCases[] = {
        {[&] { key('a'); }, [&] { return viewer->ViewportAxisShown(); }},
        {[&] { key('b'); }, [&] { return viewer->ViewportBorderShown(); }},
        {[&] { key('g'); }, [&] { return viewer->ViewportRulerShown(); }},
        {[&] { key('n'); }, [&] { return viewer->ViewportOrthographic(); }},
        {[&] { key('W'); }, [&] { return viewer->viewportMaximized; }},
        {[&] { key('B'); }, [&] { return viewer->renderer->doubleBuffered; }},
        {[&] { key('R'); }, [&] { return viewer->output.reverseColours; }},
        {[&] { key(Qt::Key_A, Qt::ControlModifier); }, [&] { return viewer->ViewportAutofit(); }},
        {[&] { key(Qt::Key_F, Qt::ControlModifier); }, [&] { return viewer->showFrameRate; }},
        {[&] { key(Qt::Key_S, Qt::ControlModifier); }, [&] { return viewer->viewSync; }},
    };
    // The rows run in order on one viewer, so each starts from whatever state the rows before it
    // left.
    for (size_t i = 0; i < std::size(viewportCases); ++i) {
        const bool before = viewportCases[i].state();
        viewportCases[i].press();
        EXPECT_EQ(viewportCases[i].state(), !before) << "case " << i;
    }
    // R turns the background colours over.
    EXPECT_FLOAT_EQ(viewer->backGroundColor[0], 1.0f);
}

TEST_F(KeysTest, ViewKeysGiveTheirRotations) {
    addSquare("square");
    // About 0.7071, the cosine and sine of 45 degrees, which is half of a 90-degree turn in
    // quaternion form.
    const float h = std::sqrt(0.5f);
    struct Case {
        char key;
        float q[4];  // x, y, z, w
    } cases[] = {
        // The reset view (-90 degrees about x), then the key's turn about
        // the world axes.
        {'x', {-0.5f, 0.5f, 0.5f, 0.5f}},     {'X', {-0.5f, -0.5f, -0.5f, 0.5f}},
        {'y', {-h, 0, 0, h}},                 {'Y', {0, h, h, 0}},
        {'z', {-1, 0, 0, 0}},                 {'Z', {0, 0, 0, 1}},
        {'r', {0.279848f, -0.364705f, -0.115917f, 0.880476f}},
    };
    for (const Case& c : cases) {
        // Moves the view away first, so each key has to set its rotation from scratch and the undo
        // ring has something to record.
        v->view->ModifyValues(0, 10, 20, 30, 0);  // somewhere else first
        const int depth = undoDepth();
        key(c.key);
        const float* q = v->view->rotation.value();
        // q and -q are the same rotation.
        const float sign = q[0] * c.q[0] + q[1] * c.q[1] + q[2] * c.q[2] + q[3] * c.q[3] < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * q[i], c.q[i], 2e-5f) << c.key << " component " << i;
        // Each view key must push exactly one entry onto the undo ring.
        EXPECT_EQ(undoDepth(), depth + 1) << c.key << " pushes the view it replaces";
    }
}

TEST_F(KeysTest, ArrowsPageKeysAndTheUndoRing) {
    addSquare("square");
    auto rotation = [&] {
        const float* q = v->view->rotation.value();
        return std::vector<float>(q, q + 4);
    };
    auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(a[i] - b[i]) > 1e-5f) return false;
        return true;
    };
    const std::vector<float> start = rotation();
    const float scale = v->view->scale;

    // The left arrow turns the view by -15 about the second angle.
    key(Qt::Key_Left);  // (0, -15, 0)
    const std::vector<float> afterLeft = rotation();
    // The expected rotation is built with the same Transform calls from the recorded start, so the
    // test does no quaternion arithmetic of its own.
    Transform expected(*v->view);
    expected.rotation.set(start[0], start[1], start[2], start[3]);
    expected.ModifyValues(0, 0, -15, 0, 0);
    EXPECT_TRUE(near(afterLeft, std::vector<float>(expected.rotation.value(), expected.rotation.value() + 4)));
    key(Qt::Key_Up, Qt::ControlModifier);  // (0, 0, -15)
    expected.ModifyValues(0, 0, 0, -15, 0);
    EXPECT_TRUE(near(rotation(), std::vector<float>(expected.rotation.value(), expected.rotation.value() + 4)));
    // Page Up scales the view by 0.9. The tolerance below is relative to the starting scale.
    key(Qt::Key_PageUp);
    EXPECT_NEAR(v->view->scale, scale * 0.9f, 1e-5f * scale);

    // Undo takes the changes back newest first: the scale, then the Ctrl+Up turn, then the Left
    // turn. 'U' then redoes only the Left turn.
    key('u');
    EXPECT_NEAR(v->view->scale, scale, 1e-5f * scale);
    key('u');
    EXPECT_TRUE(near(rotation(), afterLeft));
    key('u');
    EXPECT_TRUE(near(rotation(), start));
    key('U');
    EXPECT_TRUE(near(rotation(), afterLeft));
}

TEST_F(KeysTest, ShiftArrowsMoveTheLightWithinItsRange) {
    // Puts the X-to-Z angle at 180, which the Shift+Left press below cannot go past.
    viewer->SetViewportLight(180.0f, 90.0f);
    const Transform before(*v->view);
    // Shift+Left at 180 leaves the angle at 180, while Shift+Right lowers it by 5, to 175.
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(v->lightAngleXToZ, 180.0f);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(v->lightAngleXToZ, 175.0f);
    key(Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down lowers the Z-to-Y angle by the same 5-degree step, from 90 to 85.
    EXPECT_FLOAT_EQ(v->lightAngleZToY, 85.0f);
    // The light keys leave the view alone.
    EXPECT_EQ(std::memcmp(v->view->rotation.value(), before.rotation.value(), 4 * sizeof(float)), 0);
    // Shift+Home puts both light angles back to 90.
    key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(v->lightAngleXToZ, 90.0f);
    EXPECT_FLOAT_EQ(v->lightAngleZToY, 90.0f);
}

TEST_F(KeysTest, PolygonSelectionLetsOnlyEscAndDeleteThrough) {
    vkoGraphicObj* o = addSquare("square");
    ASSERT_TRUE(viewer->SetMouseFunction(VWindow::kLeft, 0, 15));  // add polygon point
    viewer->SetPickMode(1, false, 75.0f);
    // Each left click adds one polygon point, so three clicks leave three lasso points.
    for (QPoint p : {QPoint(100, 100), QPoint(300, 100), QPoint(200, 250)}) click(p, Qt::LeftButton);
    ASSERT_TRUE(viewer->polygonSelecting);
    ASSERT_EQ(v->lassoCount, 3);

    const bool faces = o->faces;
    // While the polygon is open, ordinary keys such as 'f' are swallowed.
    key('f');
    EXPECT_EQ(o->faces, faces);
    // Delete takes one point off the lasso, from 3 to 2.
    key(Qt::Key_Delete);
    EXPECT_EQ(v->lassoCount, 2);

    // Embedded, Esc leaves the selection (stand-alone it ends the program).
    viewer->standAlone = false;
    key(Qt::Key_Escape);
    EXPECT_FALSE(viewer->polygonSelecting);
    // exitStatus stays -1, unlike the 0 that a stand-alone Esc sets in the test below.
    EXPECT_EQ(exitStatus, -1);
    // Once the selection has ended, 'f' reaches the object again.
    key('f');
    EXPECT_EQ(o->faces, !faces);
}

TEST_F(KeysTest, KeysWaitForAViewportAndForTheButtons) {
    vkoGraphicObj* o = addSquare("square");
    const bool faces = o->faces;
    // Held button: nothing.
    mouse(QEvent::MouseButtonPress, QPoint(200, 150), Qt::RightButton, Qt::RightButton);
    key('f');
    EXPECT_EQ(o->faces, faces);
    // The release reports no buttons held, so later presses are not blocked.
    mouse(QEvent::MouseButtonRelease, QPoint(200, 150), Qt::RightButton, Qt::NoButton);

    // A fresh window with no viewport pressed yet: nothing.
    box.reset();
    viewer = CreateViewer(nullptr, false, true, "prog");
    ASSERT_NE(viewer, nullptr);
    // The box now owns the new viewer's widget.
    box.reset(viewer->Widget());
    box->resize(400, 300);
    box->show();
    // Waits until the window is really shown before any key is sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    // key() sends to win, so win must point at the new GL window.
    win = viewer->glWindow;
    const bool axis = viewer->ViewportAxisShown();
    key('a');
    EXPECT_EQ(viewer->ViewportAxisShown(), axis);
    // Esc is ignored too until a viewport has been pressed, so the exit status is left untouched.
    key(Qt::Key_Escape);
    EXPECT_EQ(exitStatus, -1);
}

TEST_F(KeysTest, OutputKeysDescribeTheNextOutputAndPWritesIt) {
    addSquare("square");
    // At the 200% scale that 'S' sets, the output picture is twice the window in each direction.
    const int w = win->windowWidth, h = win->windowHeight;
    struct Case {
        char key;
        std::string shown;  // as the user reads it: one percent sign
    } cases[] = {
        {'S', "\nOutput file: name is viewerOutput.png, type is PNG, mode is COLOUR, 200% (" + std::to_string(2 * w) +
                  " x " + std::to_string(2 * h) + " pixels), antialiased\n"},
        {'A', "\nOutput file: name is viewerOutput.png, type is PNG, mode is COLOUR, 200% (" + std::to_string(2 * w) +
                  " x " + std::to_string(2 * h) + " pixels)\n"},
        {'k', "\nOutput file: name is viewerOutput.png, type is PNG, mode is BW, 200% (" + std::to_string(2 * w) +
                  " x " + std::to_string(2 * h) + " pixels)\n"},
        {'t', "\nOutput file: name is viewerOutput.kvf, type is KVF\n"},
        {'t', "\nOutput file: name is viewerOutput.jpg, type is JPG, mode is BW, quality 90, 200% (" +
                  std::to_string(2 * w) + " x " + std::to_string(2 * h) + " pixels)\n"},
        {'Q', "\nOutput file: name is viewerOutput.jpg, type is JPG, mode is BW, quality 95, 200% (" +
                  std::to_string(2 * w) + " x " + std::to_string(2 * h) + " pixels)\n"},
    };
    // Each key reports the whole new output description as exactly one message. 'S' sets 200% with
    // antialiasing, 'A' turns antialiasing off, 'k' moves to BW, and 't' steps the type from PNG
    // to KVF to JPG. The KVF line has no mode or scale. 'Q' raises the quality from 90 to 95.
    for (const Case& c : cases) {
        messages.clear();
        key(c.key);
        ASSERT_EQ(messages.entries().size(), 1u) << c.key;
        EXPECT_EQ(messages.entries()[0].text, c.shown) << c.key;
    }

    // p writes the picture of the window.
    for (int i = 0; i < 6; ++i) key('t');  // round to PNG again
    key('k');
    key('k');  // and to colour
    ASSERT_EQ(viewer->output.outputType, OUTPUT_PNG);
    ASSERT_EQ(viewer->output.outputColourMode, 0);
    messages.clear();
    // 'p' writes viewerOutput.png into the working directory.
    key('p');
    QImage picture("viewerOutput.png");
    ASSERT_FALSE(picture.isNull());
    // Reading the middle of the picture checks the drawn square whatever the 200% size is. The
    // pixel at (2, 2) should be background.
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    const QColor corner = picture.pixelColor(2, 2);
    EXPECT_GT(centre.red(), 150) << "the red square";
    EXPECT_LT(centre.green(), 80);
    EXPECT_LT(corner.red(), 80) << "the background";
    EXPECT_TRUE(messages.contains("\nImage printed to file: viewerOutput.png\n"));
}

TEST_F(KeysTest, CubeCaptureNeedsASquareWindowAndCanBeRetried) {
    addSquare("square");
    // The window is 400 x 300. The capture needs equal sides, so nothing is written and no capture
    // stays pending.
    key(Qt::Key_I, Qt::ControlModifier);  // 400 x 300: nothing
    EXPECT_FALSE(QFile::exists("cubicpano.bmp"));
    EXPECT_FALSE(viewer->capturingCube);
    box->resize(300, 300);
    // Gives the resize time to reach windowWidth and windowHeight before the check below.
    QTest::qWait(100);
    ASSERT_EQ(win->windowWidth, win->windowHeight);
    key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists("cubicpano.bmp"));
    QImage cube("cubicpano.bmp");
    EXPECT_EQ(cube.width(), win->windowWidth);
    // The six faces are stacked in one column, each the window's width square. For a 300-pixel
    // window the file is 300 x 1800.
    EXPECT_EQ(cube.height(), 6 * win->windowWidth);
    // The flag is cleared after a capture, so the key can be used again.
    EXPECT_FALSE(viewer->capturingCube);
}

TEST_F(KeysTest, EscEndsTheStandAloneViewerWithStatusZero) {
    messages.clear();
    key(Qt::Key_Escape);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(win->running);
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(KeysTest, FrameRateMeasuresOnlySingleBufferedFramesThatDrew) {
    addSquare("square");
    // The frame meter measures only single-buffered frames, so double buffering is turned off
    // first.
    key('B');
    ASSERT_FALSE(viewer->renderer->doubleBuffered);
    viewer->RefreshAll(true);
    // Six frames of one second each: one frame per second.
    for (int& t : viewer->frameTimes) t = 1000;
    viewer->frameMeterArmed = true;
    viewer->frameRate = 1.0f;

    // Frames in which no viewport was marked draw nothing and are not counted.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(viewer->Redraw());
    for (int t : viewer->frameTimes) EXPECT_EQ(t, 1000);
    EXPECT_EQ(viewer->frameRate, 1.0f);

    // A frame that drew is.
    viewer->RefreshAll(true);
    // The frame that drew replaces the last slot with its real, shorter time, which raises the
    // average rate above 1.
    EXPECT_LT(viewer->frameTimes[5], 1000);
    EXPECT_GT(viewer->frameRate, 1.0f);
}

}  // namespace

namespace {

// Where the view's rotation takes a world vector (eye coordinates).
std::vector<float> Turned(vkoViewport* v, float x, float y, float z) {
    // m is read column by column: row i of the rotation is m[i], m[i+4], m[i+8], and the result is
    // that matrix times (x, y, z).
    float m[16];
    v->view->rotationMatrix(m);
    return {m[0] * x + m[4] * y + m[8] * z, m[1] * x + m[5] * y + m[9] * z, m[2] * x + m[6] * y + m[10] * z};
}

// Compares the three components of a turned vector within 1e-5, labelling each failure with what.
void ExpectAxis(const std::vector<float>& got, float x, float y, float z, const char* what) {
    EXPECT_NEAR(got[0], x, 1e-5f) << what;
    EXPECT_NEAR(got[1], y, 1e-5f) << what;
    EXPECT_NEAR(got[2], z, 1e-5f) << what;
}

}  // namespace

// A chosen up axis stays up the screen in the views along the other axes,
// and the start view is turned to it; the keys' turns do not change.
TEST_F(KeysTest, AnUpAxisStaysUpInTheViewsAlongTheAxes) {
    // Taken before the square is added and used after it, so the viewport must outlive the object
    // being added.
    vkoViewport* v = viewer->currentViewport;
    addSquare("square");
    viewer->SetUpAxis(1);  // +Y
    // The eye y component above 0.8 means world +Y points mostly up the screen.
    EXPECT_GT(Turned(v, 0, 1, 0)[1], 0.8f) << "the start view has +Y up";
    key('x');
    // Looking along +x, world +x must turn into the screen, to eye (0, 0, -1), while +y stays
    // straight up.
    ExpectAxis(Turned(v, 1, 0, 0), 0, 0, -1, "x: along +x");
    ExpectAxis(Turned(v, 0, 1, 0), 0, 1, 0, "x: +y up");
    key('Z');
    ExpectAxis(Turned(v, 0, 0, -1), 0, 0, -1, "Z: along -z");
    ExpectAxis(Turned(v, 0, 1, 0), 0, 1, 0, "Z: +y up");
    // Changing the up axis alone does not move the view. 'r' then rebuilds the start view around
    // +Z.
    viewer->SetUpAxis(2);  // +Z
    key('r');
    EXPECT_GT(Turned(v, 0, 0, 1)[1], 0.8f) << "r: +Z up";
    // A zero eye x component means +Z is not leaning to either side.
    EXPECT_NEAR(Turned(v, 0, 0, 1)[0], 0.0f, 1e-5f);
}

// With the programs' setting on, a flat model's first fit looks at it face
// on; a model with depth keeps the start view.
TEST_F(KeysTest, AFlatModelStartsFaceOn) {
    vkoViewport* v = viewer->currentViewport;
    // Set before the square is added, because the first fit happens when an object arrives.
    viewer->flatStartFaceOn = true;
    addSquare("square");  // in the plane z = 0
    // The square's normal +z must map to eye +z, which points out of the screen towards the
    // viewer.
    ExpectAxis(Turned(v, 0, 0, 1), 0, 0, 1, "the square's normal towards the eye");
}
