/*
 * Implements the viewer's OpenGL drawing surface on a QOpenGLWidget. It turns Qt mouse, wheel and
 * key events into the VWindow fields (pointer position with a bottom-left origin, button and
 * modifier bits, viewer key codes) and then calls the matching GLWindowClient handler. Painting is
 * two-way: the renderer may draw into the widget's framebuffer object outside a paint event and
 * call frameFinished, so the next paintGL only composes that frame; otherwise paintGL asks the
 * viewer to redraw. Three timers feed the viewer: a 100 ms link poll for remote windows, a
 * one-shot level-of-detail timer, and a one-shot timer that ends a 6-DOF movement after it goes
 * idle. It also draws its own two-colour cursors and opens a 6-DOF device whenever the window is
 * shown.
 */
#include "render/GLWindow.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <QTime>
#include <QWheelEvent>

#include <cmath>

#include "platform/MessageSink.h"
#include "render/GLWindowClient.h"
#include "render/GraphicsOGL.h"
#include "scene/vkoViewport.h"

namespace {

// Legacy GL 1.x calls need a compatibility profile context.
QSurfaceFormat compatibilityFormat() {
    // Starts from the application default so other settings are kept, then asks for a
    // double-buffered GL 2.1 compatibility context with 24-bit depth and 8-bit stencil.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

// Draws one of the viewer's 32 x 32 two-colour cursors: black lines with a
// white outline (the mask is the union of both).
using CursorPainter = void (*)(QPainter&);

// Arrow outline with its tip at (x, y), scaled by s; at s = 1 it spans 11 by 18 pixels.
void arrow(QPainter& p, int x, int y, double s = 1.0) {
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x, y + 16 * s);
    path.lineTo(x + 4 * s, y + 12 * s);
    path.lineTo(x + 7 * s, y + 18 * s);
    path.lineTo(x + 9 * s, y + 17 * s);
    path.lineTo(x + 6 * s, y + 11 * s);
    path.lineTo(x + 11 * s, y + 11 * s);
    path.closeSubpath();
    p.drawPath(path);
}
// Lens circle centred at (10, 10) with radius 7, plus a handle running towards the bottom-right
// corner.
void magnifier(QPainter& p) {
    p.drawEllipse(QRectF(3, 3, 14, 14));
    p.drawLine(QPointF(15, 15), QPointF(26, 26));
}
// Angles are in degrees, counter-clockwise from 3 o'clock; drawArc takes sixteenths of a degree.
// The arrowhead sits at the arc's end. The sine term is subtracted because the bitmap's y axis
// points down, so a 90-degree end lands at the top of r.
void rotationArc(QPainter& p, QRectF r, int startDeg, int spanDeg) {
    p.drawArc(r, startDeg * 16, spanDeg * 16);
    const double a = (startDeg + spanDeg) * M_PI / 180.0;
    QPointF c = r.center();
    QPointF tip(c.x() + r.width() / 2 * std::cos(a), c.y() - r.height() / 2 * std::sin(a));
    p.drawLine(tip, tip + QPointF(-4, -2));
    p.drawLine(tip, tip + QPointF(2, -4));
}

// Entry i - 1 draws cursor index i; index 0 is left for the system cursor. Entries must stay in
// step with kHotSpots.
const CursorPainter kCursorPainters[12] = {
    [](QPainter& p) { arrow(p, 1, 1); p.drawRect(QRectF(14, 16, 14, 10)); },  // 1 arrow with a rectangle
    [](QPainter& p) { magnifier(p); p.drawLine(6, 10, 14, 10); p.drawLine(10, 6, 10, 14); },  // 2 zoom box
    [](QPainter& p) {  // 3 arrow with small crosses
        arrow(p, 1, 1);
        for (QPoint c : {QPoint(20, 8), QPoint(26, 20), QPoint(16, 26)}) {
            p.drawLine(c + QPoint(-2, -2), c + QPoint(2, 2));
            p.drawLine(c + QPoint(-2, 2), c + QPoint(2, -2));
        }
    },
    [](QPainter& p) {  // 4 hand
        p.drawRoundedRect(QRectF(9, 13, 14, 13), 4, 4);
        for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(9 + 3.5 * i, 5, 3, 10), 1.5, 1.5);
    },
    [](QPainter& p) {  // 5 four-way arrows
        p.drawLine(13, 2, 13, 24);
        p.drawLine(2, 13, 24, 13);
        for (auto [a, b, c] : {std::tuple{QPoint(13, 2), QPoint(10, 6), QPoint(16, 6)},
                               std::tuple{QPoint(13, 24), QPoint(10, 20), QPoint(16, 20)},
                               std::tuple{QPoint(2, 13), QPoint(6, 10), QPoint(6, 16)},
                               std::tuple{QPoint(24, 13), QPoint(20, 10), QPoint(20, 16)}}) {
            p.drawLine(a, b);
            p.drawLine(a, c);
        }
    },
    [](QPainter& p) { arrow(p, 1, 1, 1.3); },                                   // 6 plain arrow
    [](QPainter& p) { rotationArc(p, QRectF(5, 5, 20, 20), 30, 300); },         // 7 rotation
    [](QPainter& p) {  // 8 magnifier with up and down arrows
        magnifier(p);
        p.drawLine(26, 3, 26, 13);
        p.drawLine(26, 3, 23, 6);
        p.drawLine(26, 3, 29, 6);
        p.drawLine(26, 13, 23, 10);
        p.drawLine(26, 13, 29, 10);
    },
    [](QPainter& p) { arrow(p, 0, 0); p.fillRect(QRectF(14, 16, 14, 10), p.pen().color()); },  // 9 filled rectangle
    [](QPainter& p) { rotationArc(p, QRectF(2, 10, 26, 10), 200, 140); },       // 10 horizontal arc
    [](QPainter& p) { rotationArc(p, QRectF(9, 9, 12, 12), 60, 240); },         // 11 small arc
    [](QPainter& p) {  // 12 vertical axis with an arc
        p.drawLine(15, 2, 15, 28);
        rotationArc(p, QRectF(5, 11, 20, 8), 200, 140);
    },
};
// Hot spot of each cursor in bitmap pixels, in the same order as kCursorPainters. Arrows use their
// tip, and centred shapes use the middle.
const QPoint kHotSpots[12] = {{1, 1},   {10, 10}, {1, 1},   {15, 15}, {13, 13}, {1, 1},
                              {15, 15}, {10, 10}, {0, 0},   {15, 15}, {15, 15}, {15, 15}};

// color1 pixels are set, so the same painter gives the shape at pen width 1 and the mask at width
// 3. The wider mask leaves a one-pixel white border around the black lines.
QBitmap cursorBitmap(CursorPainter paint, int penWidth) {
    QBitmap bitmap(32, 32);
    bitmap.fill(Qt::color0);
    QPainter p(&bitmap);
    p.setPen(QPen(Qt::color1, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    paint(p);
    return bitmap;
}

}  // namespace

// Without a parent box the window gets no cursors, no mouse tracking and no 6-DOF timer, so
// showEvent never opens the device. The link poll runs only for remote windows, every 100 ms.
GLWindow::GLWindow(GLWindowClient* viewer, QWidget* parentBox, bool remote) : QOpenGLWidget(parentBox), viewer_(viewer) {
    setObjectName("glWindow");
    setFormat(compatibilityFormat());
    // Frames drawn outside a paint event stay in the framebuffer object
    // until the next one, so a paint only composes them.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    if (remote) {
        socketTimer_ = new QTimer(this);
        connect(socketTimer_, &QTimer::timeout, this, &GLWindow::CheckSocket);
        socketTimer_->start(100);
    }
    lodTimer_ = new QTimer(this);
    lodTimer_->setSingleShot(true);
    connect(lodTimer_, &QTimer::timeout, this, &GLWindow::DoLOD);
    if (parentBox) {
        createCursors();
        setCursorIndex(7);
        setMouseTracking(true);
        if (remote) setFocusPolicy(Qt::StrongFocus);
        sixDofTimer_ = new QTimer(this);
        sixDofTimer_->setSingleShot(true);
        connect(sixDofTimer_, &QTimer::timeout, this, &GLWindow::DoSpaceBall);
    }
}

// Timers are stopped and the 6-DOF notifier deleted before the members go away, so no timer slot
// or device callback reaches the viewer during destruction.
GLWindow::~GLWindow() {
    if (socketTimer_) socketTimer_->stop();
    lodTimer_->stop();
    closeSixDof();
    if (sixDofTimer_) sixDofTimer_->stop();
}

// A painter whose bitmap could not be made leaves its index marked invalid, and setCursorIndex
// then shows the default cursor for it.
void GLWindow::createCursors() {
    for (int i = 1; i < kNumCursors; ++i) {
        QBitmap shape = cursorBitmap(kCursorPainters[i - 1], 1);
        QBitmap mask = cursorBitmap(kCursorPainters[i - 1], 3);
        if (shape.isNull() || mask.isNull()) continue;
        cursors_[i] = QCursor(shape, mask, kHotSpots[i - 1].x(), kHotSpots[i - 1].y());
        cursorValid_[i] = true;
    }
}

// ------------------------------------------------------------ drawing

bool GLWindow::makeDrawingCurrent() {
    // Returns false before initializeGL has run, because there is no context or framebuffer object
    // to draw into. The framebuffer id is passed again on every call because QOpenGLWidget may
    // recreate it.
    if (!contextReady_ || !context()) return false;
    makeCurrent();
    if (renderer_) renderer_->targetFramebuffer = defaultFramebufferObject();
    return true;
}

// A frame finished during paintGL is already being composed, so it is not flagged again. Otherwise
// the next paintGL will find frameReady_ set and skip the redraw.
void GLWindow::frameFinished() {
    if (inPaint_) return;
    frameReady_ = true;
    update();
}

// contextReady_ is set even without a renderer, so makeDrawingCurrent works once a renderer is
// attached later.
void GLWindow::initializeGL() {
    contextReady_ = true;
    if (!renderer_) return;
    renderer_->targetFramebuffer = defaultFramebufferObject();
    // The first resize fits a loaded scene to the window before any frame is
    // drawn; that fit projects through the renderer, which can only do so
    // once it has taken this context on.
    renderer_->initialiseGL();
}

// Sizes are kept in device pixels, so an 800 x 600 widget at ratio 2 reports 1600 x 1200 to the
// viewer.
void GLWindow::resizeGL(int w, int h) {
    if (renderer_) renderer_->targetFramebuffer = defaultFramebufferObject();
    const qreal ratio = devicePixelRatioF();
    windowWidth = static_cast<int>(w * ratio);
    windowHeight = static_cast<int>(h * ratio);
    if (viewer_) viewer_->WindowResized(windowWidth, windowHeight);
    // The resized framebuffer object holds nothing yet.
    frameReady_ = false;
}

// The flag is used up by one paint, so the next paint without a fresh frameFinished redraws
// through the viewer.
void GLWindow::paintGL() {
    if (frameReady_) {
        // The frame is already in the framebuffer object.
        frameReady_ = false;
        return;
    }
    exposed(nullptr);
}

// inPaint_ covers the viewer's redraw, so a frameFinished that redraw triggers does not schedule
// another paint.
void GLWindow::exposed(QPaintEvent*) {
    if (!viewer_) return;
    inPaint_ = true;
    viewer_->RefreshAll(false, false);
    viewer_->Redraw();
    inPaint_ = false;
}

// Passes on the size stored by the last resizeGL and ignores the event.
void GLWindow::resized(QResizeEvent*) {
    if (viewer_) viewer_->WindowResized(windowWidth, windowHeight);
}

// ------------------------------------------------------------- timers

void GLWindow::CheckSocket() {
    if (viewer_) viewer_->CheckForCommand(-1);
}

void GLWindow::DoLOD() {
    if (viewer_) viewer_->ServiceLodQueue();
}

// An active timer is not restarted, so repeated requests within 5 ms share one DoLOD call.
void GLWindow::startLodTimer() {
    if (!lodTimer_->isActive()) lodTimer_->start(5);
}

void GLWindow::DoSpaceBall() {
    if (viewer_) viewer_->EndInteraction();
}

// ------------------------------------------------------------ cursors and clock

void GLWindow::setCursorIndex(int index) {
    // Indices 7, 11 and 12 are the rotation cursors; while the current viewport has rotation
    // disabled they show the default cursor, as do index 0 and any cursor that failed to build.
    if (index == kKeepCursor || index < 0 || index >= kNumCursors) return;
    cursorIndex = index;
    const bool rotationCursor = index == 7 || index == 11 || index == 12;
    const bool rotationOff = viewer_ && viewer_->CurrentViewport() && !viewer_->CurrentViewport()->isRotationEnabled;
    if (index == 0 || !cursorValid_[index] || (rotationCursor && rotationOff))
        unsetCursor();
    else
        setCursor(cursors_[index]);
}

// Milliseconds since local midnight, at most 86,399,999, which fits an int. The value restarts at
// midnight, so a later time can be smaller than an earlier one.
int GLWindow::timeMs() const {
    const QTime t = QTime::currentTime();
    return ((t.hour() * 60 + t.minute()) * 60 + t.second()) * 1000 + t.msec();
}

// Negative when midnight passed since since; callers check for that.
int GLWindow::elapsedMs(int since) const { return timeMs() - since; }

// ------------------------------------------------------------ decoding

namespace {
// Meta is not mapped; only Shift, Ctrl and Alt reach the viewer.
int modifierMask(Qt::KeyboardModifiers m) {
    int out = 0;
    if (m & Qt::ShiftModifier) out |= VWindow::kShift;
    if (m & Qt::ControlModifier) out |= VWindow::kControl;
    if (m & Qt::AltModifier) out |= VWindow::kAlt;
    return out;
}
}  // namespace

// The height comes from the renderer when it knows one, so the flipped y matches the framebuffer
// it draws. With h = 600, a press on the top pixel row gives pointerY = 599 and one on the bottom
// row gives 0.
void GLWindow::decodeMouse(QMouseEvent* event) {
    int h = windowHeight;
    if (renderer_ && renderer_->windowHeight > 0) h = renderer_->windowHeight;
    const qreal ratio = devicePixelRatioF();
    const QPointF pos = event->position() * ratio;
    pointerX = static_cast<int>(pos.x());
    pointerY = h - static_cast<int>(pos.y()) - 1;
    modifiers = modifierMask(event->modifiers());
    int b = 0;
    // A move reports every button held, while a press or release reports only the button that
    // changed.
    const Qt::MouseButtons which = event->type() == QEvent::MouseMove ? event->buttons() : event->button();
    if (which & Qt::LeftButton) b |= kLeft;
    if (which & Qt::RightButton) b |= kRight;
    if (which & Qt::MiddleButton) b |= kMiddle;
    button = b & 7;
}

// The one place where toolkit keys become the viewer's key codes: the
// character for printable keys, Esc 27, Delete 127, Ctrl with a letter its
// control character, and the old toolkit's numbers for the keys that are no
// characters (Home 0x1010, Left 0x1012 .. Page Down 0x1017).  0: no key.
int GLWindow::viewerKeyCode(int qtKey, const QString& text, int modifiers) {
    // Checks run in order: named keys, then Ctrl with a letter, then Qt's special-key range, then
    // the event text, then the key number. Qt::Key_Home is Key_Escape + 0x10, so it maps to
    // 0x1010; Escape itself was already caught above.
    switch (qtKey) {
        case Qt::Key_Escape: return 27;
        case Qt::Key_Delete: return 127;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        default: break;
    }
    // Ctrl-A is 1 .. Ctrl-Z 26, whatever text the platform gives (none,
    // the letter, or the control character) and whether Shift or Alt are
    // held too.
    if ((modifiers & kControl) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey - Qt::Key_A + 1;
    // Qt's non-character keys start at Key_Escape; the offset is kept and moved to 0x1000.
    if (qtKey >= Qt::Key_Escape && qtKey <= Qt::Key_Escape + 0xfff) {
        // Shift, Ctrl and the other modifier keys alone are no command.
        if (qtKey >= Qt::Key_Shift && qtKey <= Qt::Key_ScrollLock) return 0;
        return qtKey - Qt::Key_Escape + 0x1000;
    }
    // Text below 32 is a control character and falls through to the key number.
    if (!text.isEmpty() && text.at(0).unicode() >= 32) return text.at(0).unicode();
    if (qtKey > 0 && qtKey < 0x10000) {
        // A letter without text: its case follows Shift.
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z && !(modifiers & kShift)) return qtKey - Qt::Key_A + 'a';
        return qtKey;
    }
    return 0;
}

void GLWindow::decodeKey(QKeyEvent* event) {
    modifiers = modifierMask(event->modifiers());
    key = viewerKeyCode(event->key(), event->text(), modifiers);
}

// One notch is 120 units of angleDelta, so a notch gives 1.0 and a high-resolution wheel gives
// fractions such as 0.25 for 30.
void GLWindow::decodeWheel(QWheelEvent* event) {
    modifiers = modifierMask(event->modifiers());
    wheelSteps = event->angleDelta().y() / 120.0f;
}

// ------------------------------------------------------------ events

void GLWindow::changeEvent(QEvent* event) {
    // This runs after the change, so !isActiveWindow() is the state before it: a window that has
    // just become active passes false and has its activation time recorded.
    if (event->type() == QEvent::ActivationChange) activationChanged(!isActiveWindow());
    QOpenGLWidget::changeEvent(event);
}

// Only activation is recorded. Losing focus keeps the old time, and the next press clears it.
void GLWindow::activationChanged(bool wasActive) {
    if (!wasActive) activationMs_ = timeMs();
}

// activationMs_ is cleared by the first press in either case, so only one click can be swallowed
// per activation. The >= 0 test keeps a clock that passed midnight from counting as within the
// window.
void GLWindow::mousePressEvent(QMouseEvent* event) {
    // The click that activates the window does nothing.
    if (activationMs_ >= 0 && elapsedMs(activationMs_) >= 0 && elapsedMs(activationMs_) < kActivationClickMs) {
        activationMs_ = -1;
        return;
    }
    activationMs_ = -1;
    mousePressed(event);
}

void GLWindow::mousePressed(QMouseEvent* event) {
    decodeMouse(event);
    if (viewer_) viewer_->MousePressed(this);
}

void GLWindow::mouseReleaseEvent(QMouseEvent* event) { mouseReleased(event); }
void GLWindow::mouseReleased(QMouseEvent* event) {
    decodeMouse(event);
    if (viewer_) viewer_->MouseReleased(this);
}

void GLWindow::mouseDoubleClickEvent(QMouseEvent* event) { mouseDoubleClicked(event); }
void GLWindow::mouseDoubleClicked(QMouseEvent* event) {
    decodeMouse(event);
    if (viewer_) viewer_->MouseDoubleClicked(this);
}

void GLWindow::mouseMoveEvent(QMouseEvent* event) { mouseMoved(event); }
void GLWindow::mouseMoved(QMouseEvent* event) {
    decodeMouse(event);
    if (viewer_) viewer_->MouseMoved(this);
}

void GLWindow::wheelEvent(QWheelEvent* event) { wheelTurned(event); }
void GLWindow::wheelTurned(QWheelEvent* event) {
    decodeWheel(event);
    if (viewer_) viewer_->WheelTurned(this);
}

void GLWindow::keyPressEvent(QKeyEvent* event) { keyPressed(event); }
// Keys that map to 0, such as modifier keys alone, never reach the viewer.
void GLWindow::keyPressed(QKeyEvent* event) {
    decodeKey(event);
    if (key == 0 || !viewer_) return;
    // The viewer runs the command, ends a stand-alone program after Esc and
    // shows what the key had to say.
    viewer_->KeyPressed(this);
}

// ------------------------------------------------------------ 6-DOF

void GLWindow::showEvent(QShowEvent* event) {
    // Only windows with a parent box have the 6-DOF timer, so only they open the device.
    QOpenGLWidget::showEvent(event);
    if (sixDofTimer_) openSixDof();
}

void GLWindow::hideEvent(QHideEvent* event) {
    closeSixDof();
    QOpenGLWidget::hideEvent(event);
}

// Closing first means a repeated show does not leave a second notifier behind. The notifier
// watches the device descriptor, and each read poll passes every waiting sample on with the
// current time.
void GLWindow::openSixDof() {
    closeSixDof();
    lastMotionMs_ = -1;
    if (!sixDof_.open()) return;
    sixDofNotifier_ = new QSocketNotifier(sixDof_.fd(), QSocketNotifier::Read, this);
    connect(sixDofNotifier_, &QSocketNotifier::activated, this, [this] {
        sixDof_.poll([this](const platform::SixDofMotion& m) { applySixDofMotion(m, timeMs()); });
    });
}

// Deleting the notifier first stops its callback before the descriptor it watches is closed;
// deleting nullptr does nothing.
void GLWindow::closeSixDof() {
    delete sixDofNotifier_;
    sixDofNotifier_ = nullptr;
    sixDof_.close();
}

// All-zero samples are ignored and do not restart the idle timer. Rotation is divided by 100 and
// translation by 10000 before reaching the view. Push and pull give reciprocal zoom factors:
// translation[2] = -500 gives f = 0.05 and factor 1.05, and +500 gives 1 / 1.05, about 0.952. Each
// sample restarts the 200 ms one-shot timer, whose DoSpaceBall ends the interaction once samples
// stop.
void GLWindow::applySixDofMotion(const platform::SixDofMotion& m, int now) {
    bool any = false;
    for (int i = 0; i < 3; ++i) any = any || m.translation[i] != 0 || m.rotation[i] != 0;
    if (!any || !viewer_ || !viewer_->CurrentViewport()) return;
    // A pause of more than 200 ms starts a new movement: one undo entry each.
    if (lastMotionMs_ < 0 || now - lastMotionMs_ > kSixDofIdleMs || now < lastMotionMs_)
        viewer_->TransformView(5, 0, 0, 0, 0, false);
    lastMotionMs_ = now;
    viewer_->SetViewMoving(true);
    if (sixDofTimer_) sixDofTimer_->start(kSixDofIdleMs);
    viewer_->TransformView(0, m.rotation[0] / 100.0f, m.rotation[1] / 100.0f, 0, 0, false);
    viewer_->TransformView(0, 0, 0, -m.rotation[2] / 100.0f, 0, false);
    viewer_->TransformView(1, m.translation[0] / 10000.0f, m.translation[1] / 10000.0f, 0, 0, false);
    const float f = -m.translation[2] / 10000.0f;
    viewer_->TransformView(3, 0, 0, 0, f >= 0 ? 1.0f + f : 1.0f / (1.0f - f), false);
    viewer_->Redraw();
}
