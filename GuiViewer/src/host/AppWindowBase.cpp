/*
 * Builds the host main window around a workspace area and keeps live windows in a process-wide
 * registry, whose current entry baseInstance returns.
 */
#include "GuiViewer/src/host/AppWindowBase.h"

#include <QMdiArea>
#include <QStatusBar>

#include "GuiViewer/src/host/InstanceRegistry.h"

namespace {
qor::InstanceRegistry<AppWindowBase>& Registry() {
    static qor::InstanceRegistry<AppWindowBase> registry;
    return registry;
}
}  // namespace

AppWindowBase::AppWindowBase(QWidget* parent) : QMainWindow(parent) {
    workspace_ = new QMdiArea(this);
    setCentralWidget(workspace_);
    // Called only for its effect of creating the status bar.
    statusBar();
    Registry().add(this);
}

AppWindowBase::~AppWindowBase() { Registry().remove(this); }

AppWindowBase* AppWindowBase::baseInstance() { return Registry().current(); }
