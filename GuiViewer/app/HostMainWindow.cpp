#include "GuiViewer/app/HostMainWindow.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "GuiViewer/app/HostPicking.h"
#include "GuiViewer/app/LabelMarkerPanel.h"
#include "GuiViewer/app/SaveImageDialog.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/src/host/EngineProcess.h"
#include "GuiViewer/src/host/TreeView.h"
#include "platform/MessageSink.h"
#include "viewer/ViewerExports.h"
#include "viewer/vkoViewer.h"

HostMainWindow::HostMainWindow(EngineProcess* engine, QWidget* parent) : AppWindowBase(parent), engine_(engine) {
    setObjectName("guiviewer");
    // The engine process shows objects in cylindrical frames too.
    setFrameQuery(true);
    setWindowTitle("guiviewer");

    treeDock_ = new QDockWidget("Objects", this);
    treeDock_->setObjectName("Objects");
    tree_ = new TreeView(treeDock_);
    treeDock_->setWidget(tree_);
    addDockWidget(Qt::LeftDockWidgetArea, treeDock_);

    parameterDock_ = new QDockWidget("Parameters", this);
    parameterDock_->setObjectName("Parameters");
    addDockWidget(Qt::LeftDockWidgetArea, parameterDock_);
    parameterDock_->hide();

    // Docked in this window's workspace (no parent given).  The extended
    // application names a selection's highlight objects without a domain,
    // as the engine process sends them.
    viewerWindow_ = new ViewerWindow(engine_->viewerReadSocket(), engine_->viewerWriteSocket(), nullptr,
                                     "Viewer Window", Qt::WindowFlags(), ViewerWindow::ExtendedApplication);

    setAcceptDrops(true);
    fileMenu_ = menuBar()->addMenu("&File");
    open_ = fileMenu_->addAction("&Open...", this, &HostMainWindow::openWithDialog);
    open_->setShortcut(QKeySequence::Open);
    recent_ = fileMenu_->addMenu("Open &Recent");
    connect(recent_, &QMenu::aboutToShow, this, &HostMainWindow::fillRecentMenu);
    fillRecentMenu();
    saveScene_ = fileMenu_->addAction("Save &Scene...", this, &HostMainWindow::saveScene);
    fileMenu_->addSeparator();
    print_ = fileMenu_->addAction("&Print...", this, &HostMainWindow::printView);
    print_->setShortcut(QKeySequence::Print);
    saveImage_ = fileMenu_->addAction("Save &Image...", this, &HostMainWindow::saveImage);
    // No shortcut: the letters are the viewer's keys (S steps the outline
    // mode on its release, whatever the modifiers).
    fileMenu_->addSeparator();
    quit_ = fileMenu_->addAction("&Quit", this, &QWidget::close);
    quit_->setShortcut(QKeySequence::Quit);
    viewerMenu_ = menuBar()->addMenu("&Viewer");
    viewerMenu_->setObjectName("Viewer");
    viewerWindow_->createViewerMenu(viewerMenu_, viewerWindow_->getApplication());

    // Each executed text changes the engine process's objects; read them back
    // once the text (and whatever sent it) is done.
    connect(engine_, &EngineProcess::stateChanged, this, [this] {
        if (readBackQueued_) return;
        readBackQueued_ = true;
        QMetaObject::invokeMethod(this, &HostMainWindow::readBack, Qt::QueuedConnection);
    });
    timeBar_ = new QToolBar("Time Steps", this);
    timeBar_->setObjectName("Time Steps");
    timeBar_->setMovable(false);
    timeBar_->addWidget(new QLabel(" Time ", timeBar_));
    timeSlider_ = new QSlider(Qt::Horizontal, timeBar_);
    timeSlider_->setObjectName("timeSlider");
    timeSlider_->setPageStep(1);
    timeSlider_->setTickPosition(QSlider::TicksBelow);
    // A step is read when the slider is let go (or moved by keys), not at
    // every position it passes while dragged.
    timeSlider_->setTracking(false);
    timeBar_->addWidget(timeSlider_);
    timeLabel_ = new QLabel(timeBar_);
    timeLabel_->setObjectName("timeStepLabel");
    timeLabel_->setMinimumWidth(200);
    timeBar_->addWidget(timeLabel_);
    addToolBar(Qt::BottomToolBarArea, timeBar_);
    timeBar_->hide();
    connect(timeSlider_, &QSlider::valueChanged, this, &HostMainWindow::chooseStep);
    connect(timeSlider_, &QSlider::sliderMoved, this, &HostMainWindow::updateTimeLabel);
    connect(engine_, &EngineProcess::resultSeriesOpened, this, &HostMainWindow::showSeries);

    if (QMdiSubWindow* frame = viewerWindow_->workspaceFrame()) frame->showMaximized();
    viewerWindow_->explicitShow();
    picking_ = new HostPicking(this);
    labels_ = new LabelMarkerPanel(viewerWindow_, this);
    connect(viewerWindow_, &ViewerWindow::editLabelControlSignal, labels_, &LabelMarkerPanel::open);
    readBack();
}

HostMainWindow::~HostMainWindow() {
    // Picking and menus go first, then the viewer before the docks and the
    // workspace it reports to.
    delete picking_;
    picking_ = nullptr;
    delete viewerWindow_;
    viewerWindow_ = nullptr;
}

vkoViewer* HostMainWindow::viewer() const { return viewerWindow_ ? viewerWindow_->getViewer() : nullptr; }

void HostMainWindow::setParameterPanel(QWidget* panel, const QString& title) {
    if (QWidget* old = parameterDock_->widget()) old->deleteLater();
    parameterDock_->setWindowTitle(title);
    parameterDock_->setWidget(panel);
    parameterDock_->setVisible(panel != nullptr);
}

void HostMainWindow::readBack() {
    readBackQueued_ = false;
    tree_->model()->setPaths(engine_->objectPaths());
    tree_->refresh();
    if (viewerWindow_) viewerWindow_->updatePDL();
}

void HostMainWindow::showSeries() {
    const QStringList& steps = engine_->resultSteps();
    const QSignalBlocker quiet(timeSlider_);
    timeSlider_->setRange(0, std::max(0, int(steps.size()) - 1));
    timeSlider_->setValue(engine_->resultStep());
    timeSlider_->setToolTip(engine_->resultSeries());
    updateTimeLabel();
    timeBar_->setVisible(steps.size() > 1);
}

void HostMainWindow::updateTimeLabel() {
    const QStringList& steps = engine_->resultSteps();
    const int k = timeSlider_->sliderPosition();
    if (k < 0 || k >= steps.size()) {
        timeLabel_->clear();
        return;
    }
    timeLabel_->setText(QString(" Step %1 of %2   %3").arg(k + 1).arg(steps.size()).arg(steps[k]));
}

void HostMainWindow::chooseStep(int step) {
    if (step == engine_->resultStep()) {
        updateTimeLabel();
        return;
    }
    QString why;
    if (!engine_->showResultStep(step, why)) {
        const QSignalBlocker quiet(timeSlider_);
        timeSlider_->setValue(engine_->resultStep());
        updateTimeLabel();
        platform::ShowMessage(platform::MessageIcon::Error,
                              QString("Cannot show step %1: %2\n").arg(step + 1).arg(why).toStdString());
        return;
    }
    updateTimeLabel();
    statusBar()->showMessage(timeLabel_->text().trimmed(), 3000);
}

void HostMainWindow::chooseLayout(int index) {
    if (index < 0 || index > 7) index = 0;
    // What the layout selector does (it is the window's own).
    QMetaObject::invokeMethod(viewerWindow_, "setLayout", Q_ARG(int, index));
}

void HostMainWindow::chooseMaximized(int n) { viewerWindow_->setMaximizedViewport(n); }

void HostMainWindow::printView() {
    vkoViewer* v = viewer();
    if (!v) return;
    // An empty print file name: the user chooses the printer in the dialog.
    if (v->writeOutput(false, false, -1, -1))
        statusBar()->showMessage("Printed", 5000);
    else
        statusBar()->showMessage("Nothing printed", 5000);
}

void HostMainWindow::saveImage() {
    vkoViewer* v = viewer();
    if (!v) return;
    SaveImageDialog dialog(v, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const ImageOutputRequest request = dialog.request();
    if (SaveImageDialog::writeImage(*v, request)) {
        statusBar()->showMessage("Wrote " + QString::fromLocal8Bit(v->output.outputFileName.c_str()), 5000);
    } else {
        platform::ShowMessage(platform::MessageIcon::Error,
                              "Cannot write " + request.fileName.toStdString() + "\n");
    }
}

namespace {

const char kRecentKey[] = "Recent Files";
const int kRecentMax = 10;

bool IsSceneFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "kvf" || suffix == "dat";
}

QStringList LocalFiles(const QMimeData* data) {
    QStringList paths;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

QStringList HostMainWindow::openFiles(const QStringList& paths, QStringList* failures) {
    QStringList names, failed;
    for (const QString& path : paths) {
        QString why, name;
        bool ok = false;
        if (IsSceneFile(path)) {
            const QFileInfo file(path);
            if (!file.isFile() || !file.isReadable())
                why = file.exists() ? "not a readable file" : "no such file";
            else if (!viewer())
                why = "no viewer";
            else if (!(ok = ViewerLoadDataFile(viewer(), path.toLocal8Bit().constData(), -1, 0) != 0))
                why = "not a scene or graphic data file the viewer can read";
            name = file.fileName();
        } else {
            ok = engine_->loadFile(path, why, &name);
        }
        if (!ok) {
            failed << path + ": " + why;
            continue;
        }
        names << name;
        if (!opened_.contains(QFileInfo(path).fileName())) opened_ << QFileInfo(path).fileName();
        rememberRecent(QFileInfo(path).absoluteFilePath());
    }
    updateTitle();
    if (failures)
        *failures << failed;
    else if (!failed.isEmpty())
        platform::ShowMessage(platform::MessageIcon::Error,
                              "Cannot open " + failed.join("\nCannot open ").toStdString() + "\n");
    if (!names.isEmpty()) statusBar()->showMessage("Opened " + names.join(", "), 5000);
    return names;
}

void HostMainWindow::openWithDialog() {
    const QStringList recent = recentFiles();
    const QString dir = recent.isEmpty() ? QString() : QFileInfo(recent.first()).absolutePath();
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, "Open", dir,
        "Models and scenes (*.obj *.stl *.ply *.3ds *.off *.dae *.fbx *.gltf *.glb *.vtu *.vtk *.cgns *.kvf *.dat);;"
        "Scenes and graphic data (*.kvf *.dat);;All files (*)");
    if (!paths.isEmpty()) openFiles(paths);
}

QStringList HostMainWindow::recentFiles() {
    QSettings settings("QOR", "GuiViewer");
    return settings.value(kRecentKey).toStringList().mid(0, kRecentMax);
}

void HostMainWindow::rememberRecent(const QString& path) {
    QStringList list = recentFiles();
    list.removeAll(path);
    list.prepend(path);
    QSettings settings("QOR", "GuiViewer");
    settings.setValue(kRecentKey, list.mid(0, kRecentMax));
}

void HostMainWindow::fillRecentMenu() {
    recent_->clear();
    const QStringList list = recentFiles();
    for (int i = 0; i < list.size(); ++i) {
        const QString path = list[i];
        QAction* a = recent_->addAction(QString("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()),
                                        this, [this, path] { openFiles({path}); });
        a->setToolTip(path);
        a->setStatusTip(path);
    }
    recent_->setEnabled(!list.isEmpty());
}

void HostMainWindow::updateTitle() {
    setWindowTitle(opened_.isEmpty() ? "guiviewer" : opened_.join(", ") + " - guiviewer");
}

bool HostMainWindow::saveSceneTo(const QString& path) {
    vkoViewer* v = viewer();
    if (v && v->WriteScene(path.toLocal8Bit().constData())) {
        statusBar()->showMessage("Wrote " + path, 5000);
        return true;
    }
    platform::ShowMessage(platform::MessageIcon::Error, "Cannot write the scene to " + path.toStdString() + "\n");
    return false;
}

void HostMainWindow::saveScene() {
    QString path = QFileDialog::getSaveFileName(this, "Save Scene", "scene.kvf", "Scenes (*.kvf)");
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += ".kvf";
    saveSceneTo(path);
}

void HostMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void HostMainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop has ended: a message box inside the drop would
    // hold the drag source.
    QTimer::singleShot(0, this, [this, paths] { openFiles(paths); });
}
