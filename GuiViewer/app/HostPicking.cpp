/*
 * Assembles guiviewer's picking around the main window: the pick handler, the menu source used by
 * the viewer's popup, and a parameter panel placed in the parameter dock and given to the handler.
 * It also adds three checkable tools to the viewer window's "Selection Tools" bar. Their toggle
 * handlers interlock: flood fill turns face picking on, and turning face picking off turns flood
 * fill off and clears the highlight. click lets scripted runs drive the viewer by sending a
 * synthetic press and release to its GL window.
 */
#include "GuiViewer/app/HostPicking.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>

#include "GuiViewer/app/HostMainWindow.h"
#include "GuiViewer/app/HostMenuSource.h"
#include "GuiViewer/app/HostPickHandler.h"
#include "GuiViewer/app/ParamPanel.h"
#include "GuiViewer/src/ViewerPopupBase.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/src/host/ConfigStoreBase.h"
#include "render/GLWindow.h"
#include "viewer/vkoViewer.h"

HostPicking::HostPicking(HostMainWindow* host)
    : host_(host),
      handler_(std::make_unique<HostPickHandler>(host->viewerWindow(), host->statusBar(), host->treeView(),
                                                 host->engineProcess())),
      source_(std::make_unique<HostMenuSource>()),
      popup_(std::make_unique<ViewerPopupBase>(host->viewerWindow())) {
    popup_->setMenuSource(source_.get());
    // Made without a parent; the host takes it, and panel_ becomes null if another panel replaces
    // it.
    panel_ = new ParamPanel;
    host->setParameterPanel(panel_, "Parameters");
    handler_->setPanel(panel_);

    ViewerWindow* window = host->viewerWindow();
    QToolBar* bar = nullptr;
    // The last bar with that title wins; without one no tools are added and the action pointers
    // stay null.
    for (QToolBar* b : window->findChildren<QToolBar*>())
        if (b->windowTitle() == "Selection Tools") bar = b;
    if (!bar) return;
    ConfigStoreBase* icons = ConfigStoreBase::baseInstance();
    auto toggle = [&](const QString& text, const char* icon, const QString& tip) {
        QAction* a = new QAction(icons->getIcon(icon), text, window);
        // The action's text doubles as its object name, so it can be found by name.
        a->setObjectName(text);
        a->setCheckable(true);
        a->setToolTip(tip);
        bar->addAction(a);
        return a;
    };
    bar->addSeparator();
    faces_ = toggle("Pick Faces", "pickFaces.xpm", "Pick faces instead of objects");
    flood_ = toggle("Flood Fill", "floodFill.xpm", "Pick the faces connected to the picked one up to the crease angle");
    drag_ = toggle("Drag Objects", "drag.xpm", "Drag picked objects with the mouse");
    QObject::connect(faces_, &QAction::toggled, window, [this, window](bool on) {
        // Unchecking flood fill fires its own handler, which switches the window back to single
        // selection.
        if (!on && flood_->isChecked()) flood_->setChecked(false);
        handler_->setPickType(on ? PickHandlerIF::PickFaces : PickHandlerIF::PickObjects);
        if (!on) handler_->clearPickedFaces();
        // Every change of face picking puts the window into picking mode.
        window->setMode(ViewerWindow::PickingMode);
    });
    QObject::connect(flood_, &QAction::toggled, window, [this, window](bool on) {
        // Flood fill spreads over faces.
        if (on && !faces_->isChecked()) faces_->setChecked(true);
        window->setPickSelectionMode(on ? ViewerWindow::FloodFillSelect : ViewerWindow::SingleSelect);
    });
    QObject::connect(drag_, &QAction::toggled, window, [this](bool on) { handler_->enableDragging(on); });
}

// The popup goes before its source; the tools, which call the handler, go
// with this.
HostPicking::~HostPicking() {
    popup_.reset();
    delete faces_;
    delete flood_;
    delete drag_;
}

bool HostPicking::parseClick(const QString& text, bool& menu, QPointF& at) {
    const QStringList kindAndPlace = text.split('@');
    if (kindAndPlace.size() != 2 || (kindAndPlace[0] != "pick" && kindAndPlace[0] != "menu")) return false;
    const QStringList xy = kindAndPlace[1].split(',');
    if (xy.size() != 2) return false;
    bool okX = false, okY = false;
    at = QPointF(xy[0].toDouble(&okX), xy[1].toDouble(&okY));
    menu = kindAndPlace[0] == "menu";
    return okX && okY && at.x() >= 0 && at.x() <= 1 && at.y() >= 0 && at.y() <= 1;
}

bool HostPicking::click(const QString& text) {
    bool menu = false;
    QPointF at;
    vkoViewer* viewer = host_->viewer();
    // False for a malformed text or when there is no viewer or GL window to click in.
    if (!parseClick(text, menu, at) || !viewer || !viewer->glWindow) return false;
    GLWindow* gl = viewer->glWindow;
    // Scaling by size minus one keeps 1.0 on the last pixel: a width of 800 and x 1.0 give 799.
    const QPointF local(at.x() * (gl->width() - 1), at.y() * (gl->height() - 1));
    const QPointF global = gl->mapToGlobal(local);
    // A menu click leaves the mode as it is.
    if (!menu) host_->viewerWindow()->setMode(ViewerWindow::PickingMode);
    QCursor::setPos(global.toPoint());  // the menu opens at the cursor
    const Qt::MouseButton button = menu ? Qt::RightButton : Qt::LeftButton;
    // The press carries the button in its button state and the release carries none, like a real
    // click; sendEvent delivers each at once.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(gl, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(gl, &release);
    return true;
}
