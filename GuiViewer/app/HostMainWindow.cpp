/*
 * Builds the viewer host's main window around an EngineProcess: an object-tree dock, a hidden
 * parameter dock, the embedded viewer window, the File and Viewer menus, a time-step bar and a
 * colouring bar. Engine signals drive the window: stateChanged queues one readBack that refreshes
 * the colouring bar, the tree and the viewer, and resultSeriesOpened fills the time slider. User
 * choices flow back to the engine through showResultStep, setColouring and setUpAxis. Opening
 * splits by suffix: .kvf and .dat files go straight to the viewer, and every other file goes to
 * the engine. Each success is added to the window title and to a recent-files list kept in
 * QSettings.
 */
#include "GuiViewer/app/HostMainWindow.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QFileInfo>
#include <QProgressDialog>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QMdiSubWindow>
#include <QActionGroup>
#include <QMenu>
#include <QSpinBox>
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
#include "GuiViewer/src/host/PDLPath.h"
#include "GuiViewer/src/host/TreeView.h"
#include "platform/MessageSink.h"
#include "scene/ViewAxes.h"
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

    // Without this, Qt never calls the dragEnterEvent and dropEvent overrides defined at the end
    // of this file.
    setAcceptDrops(true);
    fileMenu_ = menuBar()->addMenu("&File");
    open_ = fileMenu_->addAction("&Open...", this, &HostMainWindow::openWithDialog);
    open_->setShortcut(QKeySequence::Open);
    openCase_ = fileMenu_->addAction("Open &Case Folder...", this, &HostMainWindow::openCaseWithDialog);
    recent_ = fileMenu_->addMenu("Open &Recent");
    connect(recent_, &QMenu::aboutToShow, this, &HostMainWindow::fillRecentMenu);
    // Filled once now so that the submenu is disabled from the start when no recent files are
    // stored; aboutToShow rebuilds it each time it opens.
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
    // The viewer window fills this menu itself, so it must already exist at this point; it is
    // created before any menu for this reason.
    viewerWindow_->createViewerMenu(viewerMenu_, viewerWindow_->getApplication());
    // A 2D result (one cell thick) opens face on, where its colours read.
    if (vkoViewer* v = viewer()) v->flatStartFaceOn = true;
    upAxis_ = viewerMenu_->addMenu("&Up Axis");
    upAxis_->setObjectName("Up Axis");
    auto* upGroup = new QActionGroup(upAxis_);
    // "Default": the viewer's own views (the start view +Y up, the views
    // along the axes +Z up).
    for (int d = -1; d < 6; ++d) {
        // d runs from -1 to 5: -1 is "Default" and 0..5 are the six viewaxes directions. The
        // action data holds d so that chooseUpAxis can find the entry to check.
        QAction* a = upAxis_->addAction(d < 0 ? QString("Default") : QString(viewaxes::Name(d)) + " Up");
        a->setCheckable(true);
        a->setChecked(d < 0);
        a->setData(d);
        upGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, d] { chooseUpAxis(d); });
    }

    // Each executed text changes the engine process's objects; read them back
    // once the text (and whatever sent it) is done.
    connect(engine_, &EngineProcess::stateChanged, this, [this] {
        // Collapses every stateChanged emitted in one event-loop turn into a single queued
        // readBack; for example, three texts executed in a row cause one refresh. readBack clears
        // the flag again.
        if (readBackQueued_) return;
        readBackQueued_ = true;
        QMetaObject::invokeMethod(this, &HostMainWindow::readBack, Qt::QueuedConnection);
    });
    // Built hidden; showSeries shows it only once a series has at least two steps.
    timeBar_ = new QToolBar("Time Steps", this);
    timeBar_->setObjectName("Time Steps");
    timeBar_->setMovable(false);
    play_ = timeBar_->addAction("Play");
    play_->setObjectName("playSteps");
    play_->setCheckable(true);
    play_->setToolTip("Play the time steps (again: pause)");
    connect(play_, &QAction::toggled, this, &HostMainWindow::setPlaying);
    rate_ = new QSpinBox(timeBar_);
    rate_->setObjectName("stepRate");
    rate_->setRange(1, 30);
    // The default of 2 steps per second gives a 500 ms timer interval.
    rate_->setValue(2);
    rate_->setSuffix(" steps/s");
    rate_->setToolTip("Steps per second while playing");
    timeBar_->addWidget(rate_);
    loop_ = timeBar_->addAction("Loop");
    loop_->setObjectName("loopSteps");
    loop_->setCheckable(true);
    loop_->setChecked(true);
    loop_->setToolTip("Start again from the first step after the last");
    playTimer_ = new QTimer(this);
    connect(playTimer_, &QTimer::timeout, this, &HostMainWindow::playNextStep);
    connect(rate_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int perSecond) {
        // Integer milliseconds: 3 steps/s gives 333 ms and 30 gives 33 ms. The max keeps the
        // divisor at 1 or more, although the box range already starts at 1.
        playTimer_->setInterval(1000 / std::max(1, perSecond));
    });
    timeBar_->addWidget(new QLabel(" Time ", timeBar_));
    timeSlider_ = new QSlider(Qt::Horizontal, timeBar_);
    timeSlider_->setObjectName("timeSlider");
    // Page Up and Page Down then move one step, the same as the arrow keys.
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
    // With tracking off, valueChanged fires only when the handle is released. sliderMoved below
    // only relabels during the drag, so the label names the step under the handle before that step
    // is read.
    connect(timeSlider_, &QSlider::valueChanged, this, &HostMainWindow::chooseStep);
    connect(timeSlider_, &QSlider::sliderMoved, this, &HostMainWindow::updateTimeLabel);
    connect(engine_, &EngineProcess::resultSeriesOpened, this, &HostMainWindow::showSeries);
    // A read that takes longer than half a second shows its progress with
    // Cancel; the window goes on drawing and turning meanwhile.
    connect(engine_, &EngineProcess::readTakesLong, this, [this](const QString& path) {
        // A second long read can start before readEnded removes the first dialog; the old dialog
        // is deleted first. A minimum and maximum of 0 make the dialog a busy indicator rather
        // than a percentage.
        delete readProgress_;
        readProgress_ = new QProgressDialog("Reading " + QFileInfo(path).fileName() + " ...", "Cancel", 0, 0, this);
        readProgress_->setObjectName("readProgress");
        readProgress_->setWindowTitle("Viewer");
        readProgress_->setMinimumDuration(0);
        connect(readProgress_, &QProgressDialog::canceled, engine_, &EngineProcess::cancelRead);
        readProgress_->show();
    });
    connect(engine_, &EngineProcess::readEnded, this, [this] {
        // Nulled so that the next readTakesLong does not delete the same dialog twice.
        delete readProgress_;
        readProgress_ = nullptr;
    });

    colouringBar_ = new QToolBar("Colouring", this);
    colouringBar_->setObjectName("Colouring");
    colouringBar_->addWidget(new QLabel(" Colour by ", colouringBar_));
    field_ = new QComboBox(colouringBar_);
    field_->setObjectName("colourField");
    field_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    colouringBar_->addWidget(field_);
    range_ = new QComboBox(colouringBar_);
    range_->setObjectName("colourRange");
    // The index is used directly as the Colouring::Range value in both directions (when showing
    // and when applying). The order of these texts must therefore follow that enum, with index 2
    // as the typed range.
    range_->addItems({"Range of this step", "Range of all steps", "Range typed"});
    colouringBar_->addWidget(range_);
    low_ = new QLineEdit(colouringBar_);
    low_->setObjectName("rangeLow");
    high_ = new QLineEdit(colouringBar_);
    high_->setObjectName("rangeHigh");
    for (QLineEdit* e : {low_, high_}) {
        // The validator rejects text that is not a number while typing. The fields stay disabled
        // until the typed range is chosen.
        e->setValidator(new QDoubleValidator(e));
        e->setMaximumWidth(90);
        e->setEnabled(false);
    }
    low_->setPlaceholderText("low");
    high_->setPlaceholderText("high");
    colouringBar_->addWidget(low_);
    colouringBar_->addWidget(high_);
    colourMap_ = new QComboBox(colouringBar_);
    colourMap_->setObjectName("colourMap");
    colourMap_->addItems(EngineProcess::colourMapNames());
    colouringBar_->addWidget(colourMap_);
    legend_ = colouringBar_->addAction("Legend");
    legend_->setObjectName("showLegend");
    legend_->setCheckable(true);
    legend_->setChecked(true);
    addToolBar(Qt::TopToolBarArea, colouringBar_);
    colouringBar_->hide();
    // activated fires only on a user choice, not on programmatic index changes, so
    // updateColouringBar can set the combos without re-applying.
    connect(field_, qOverload<int>(&QComboBox::activated), this, &HostMainWindow::applyColouring);
    connect(range_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        low_->setEnabled(index == 2);
        high_->setEnabled(index == 2);
        // A typed range starts from the one shown.
        if (index == 2 && low_->text().isEmpty()) {
            // Six significant digits, so a value such as 0.000123456789 shows as 1.23457e-04.
            low_->setText(QString::number(engine_->colouring().low, 'g', 6));
            high_->setText(QString::number(engine_->colouring().high, 'g', 6));
        }
        applyColouring();
    });
    connect(low_, &QLineEdit::editingFinished, this, &HostMainWindow::applyColouring);
    connect(high_, &QLineEdit::editingFinished, this, &HostMainWindow::applyColouring);
    connect(colourMap_, qOverload<int>(&QComboBox::activated), this, &HostMainWindow::applyColouring);
    connect(legend_, &QAction::triggered, this, &HostMainWindow::applyColouring);

    // Only when the viewer sits in a workspace sub-window; otherwise it is shown as it is.
    if (QMdiSubWindow* frame = viewerWindow_->workspaceFrame()) frame->showMaximized();
    viewerWindow_->explicitShow();
    // The picking handler and label panel need the viewer window already shown. The final readBack
    // fills the tree and bars with whatever the engine holds at start-up.
    picking_ = new HostPicking(this);
    labels_ = new LabelMarkerPanel(viewerWindow_, this);
    connect(viewerWindow_, &ViewerWindow::editLabelControlSignal, labels_, &LabelMarkerPanel::open);
    readBack();
}

// Setting viewerWindow_ to nullptr makes viewer() return nullptr for anything called later in
// teardown.
HostMainWindow::~HostMainWindow() {
    // Picking and menus go first, then the viewer before the docks and the
    // workspace it reports to.
    delete picking_;
    picking_ = nullptr;
    delete viewerWindow_;
    viewerWindow_ = nullptr;
}

void HostMainWindow::chooseUpAxis(int direction) {
    // Values outside -1..5 are ignored without any change.
    if (direction < -1 || direction > 5) return;
    engine_->setUpAxis(direction);
    if (vkoViewer* v = viewer()) v->SetUpAxis(direction);
    // The checks are set here as well because code can call this without the menu, for example at
    // start-up. The entry whose data equals direction becomes the only one checked.
    for (QAction* a : upAxis_->actions()) a->setChecked(a->data().toInt() == direction);
}

// Returns nullptr both before the viewer window exists and after the destructor has cleared it.
vkoViewer* HostMainWindow::viewer() const { return viewerWindow_ ? viewerWindow_->getViewer() : nullptr; }

void HostMainWindow::setParameterPanel(QWidget* panel, const QString& title) {
    // QDockWidget::setWidget does not delete the widget it replaces, so the old panel is released
    // here. Passing nullptr empties the dock and hides it.
    if (QWidget* old = parameterDock_->widget()) old->deleteLater();
    parameterDock_->setWindowTitle(title);
    parameterDock_->setWidget(panel);
    parameterDock_->setVisible(panel != nullptr);
}

void HostMainWindow::readBack() {
    // Cleared before refreshing, so a stateChanged emitted during the refresh queues another pass
    // instead of being lost.
    readBackQueued_ = false;
    updateColouringBar();
    tree_->model()->setPaths(engine_->objectPaths());
    tree_->refresh();
    if (viewerWindow_) viewerWindow_->updatePDL();
}

void HostMainWindow::showSeries() {
    const QStringList& steps = engine_->resultSteps();
    // Blocks valueChanged so that setting the range and value does not call chooseStep and read
    // the step again.
    const QSignalBlocker quiet(timeSlider_);
    // For five steps the range is 0..4. An empty list gives max(0, -1) = 0.
    timeSlider_->setRange(0, std::max(0, int(steps.size()) - 1));
    timeSlider_->setValue(engine_->resultStep());
    timeSlider_->setToolTip(engine_->resultSeries());
    updateTimeLabel();
    timeBar_->setVisible(steps.size() > 1);
}

void HostMainWindow::updateTimeLabel() {
    const QStringList& steps = engine_->resultSteps();
    // sliderPosition rather than value, so the label follows the handle while it is dragged.
    const int k = timeSlider_->sliderPosition();
    if (k < 0 || k >= steps.size()) {
        timeLabel_->clear();
        return;
    }
    // The step's time where the series has times, else its file name.
    const QString step = QString("step %1 of %2").arg(k + 1).arg(steps.size());
    // For k = 2 of 5 with the entry "t = 0.3", the label is " t = 0.3   (step 3 of 5)". Otherwise
    // it is " Step 3 of 5   " followed by the entry.
    if (steps[k].startsWith("t ="))
        timeLabel_->setText(" " + steps[k] + "   (" + step + ")");
    else
        timeLabel_->setText(" " + step.left(1).toUpper() + step.mid(1) + "   " + steps[k]);
}

void HostMainWindow::updateColouringBar() {
    // A three-component point vector U yields "U magnitude (point)", then "U[0] (point)", "U[1]
    // (point)" and "U[2] (point)", with data {U, -1, false}, {U, 0, false} and so on. A
    // one-component field yields a single entry.
    const QList<EngineProcess::ResultField> fields = engine_->resultFields();
    // Each choice: name, component (-1: the scalar or magnitude), on cells.
    QStringList texts;
    QList<QVariantList> data;
    for (const EngineProcess::ResultField& f : fields) {
        const QString where = f.onCells ? " (cell)" : " (point)";
        if (f.components == 1) {
            texts << f.name + where;
            data << QVariantList{f.name, -1, f.onCells};
            continue;
        }
        texts << f.name + " magnitude" + where;
        data << QVariantList{f.name, -1, f.onCells};
        for (int k = 0; k < f.components; ++k) {
            texts << QString("%1[%2]%3").arg(f.name).arg(k).arg(where);
            data << QVariantList{f.name, k, f.onCells};
        }
    }
    QStringList had;
    for (int i = 0; i < field_->count(); ++i) had << field_->itemText(i);
    // The list is rebuilt only when its texts differ, so an unchanged list keeps its current
    // choice and the combo does not flicker.
    if (had != texts) {
        const QSignalBlocker quiet(field_);
        field_->clear();
        for (int i = 0; i < texts.size(); ++i) field_->addItem(texts[i], data[i]);
    }
    // The choice shown is the field that colours.
    const EngineProcess::Colouring& c = engine_->colouring();
    for (int i = 0; i < field_->count(); ++i) {
        const QVariantList d = field_->itemData(i).toList();
        // An item matches only if the name, the component and the cell flag all agree. If none
        // matches, the combo keeps whatever index it already had.
        if (d.size() == 3 && d[0].toString() == c.field && d[1].toInt() == c.component && d[2].toBool() == c.onCells) {
            const QSignalBlocker quiet(field_);
            field_->setCurrentIndex(i);
        }
    }
    // The range in force: a range typed (or given with --range) shows its ends.
    {
        const QSignalBlocker quiet(range_);
        range_->setCurrentIndex(int(c.range));
    }
    const bool typed = c.range == EngineProcess::Colouring::Typed;
    low_->setEnabled(typed);
    high_->setEnabled(typed);
    // The ends are not overwritten while the user is typing in either field.
    if (typed && !low_->hasFocus() && !high_->hasFocus()) {
        low_->setText(QString::number(c.low, 'g', 6));
        high_->setText(QString::number(c.high, 'g', 6));
    }
    // With no fields the bar is hidden.
    colouringBar_->setVisible(!texts.isEmpty());
}

void HostMainWindow::applyColouring() {
    const QVariantList d = field_->currentData().toList();
    // Nothing is done when the combo is empty, because currentData then carries no three-element
    // list.
    if (d.size() != 3) return;
    EngineProcess::Colouring c = engine_->colouring();
    c.field = d[0].toString();
    c.component = d[1].toInt();
    c.onCells = d[2].toBool();
    // The clamp keeps the cast within the three Range values.
    c.range = EngineProcess::Colouring::Range(std::clamp(range_->currentIndex(), 0, 2));
    if (c.range == EngineProcess::Colouring::Typed) {
        bool a = false, b = false;
        c.low = low_->text().toDouble(&a);
        c.high = high_->text().toDouble(&b);
        if (!a || !b) return;  // until both ends are typed
    }
    c.colourMap = colourMap_->currentText();
    c.legend = legend_->isChecked();
    // The objects selected in the tree, or all results.
    QStringList domains;
    for (const qor::PDLPath& p : tree_->selection()) {
        const QString path = p.getFullPath();
        // "/DOMAIN:" is 8 characters, so "/DOMAIN:wing/surface" gives "wing". Paths not under a
        // domain are skipped.
        if (path.startsWith("/DOMAIN:")) domains << path.mid(8).section('/', 0, 0);
    }
    QString why;
    // First the selected domains are coloured; if that fails, all results are coloured without a
    // domain list. The reason shown comes from the second attempt.
    if (!engine_->setColouring(c, why, domains) && !engine_->setColouring(c, why)) {
        statusBar()->showMessage("Cannot colour by " + field_->currentText() + ": " + why, 8000);
        return;
    }
    statusBar()->showMessage("Coloured by " + field_->currentText(), 3000);
}

void HostMainWindow::setPlaying(bool on) {
    if (!on) {
        playTimer_->stop();
        play_->setText("Play");
        return;
    }
    play_->setText("Pause");
    // Playing from the last step starts at the first.
    if (timeSlider_->value() >= timeSlider_->maximum() && timeSlider_->maximum() > 0) timeSlider_->setValue(0);
    playTimer_->start(1000 / std::max(1, rate_->value()));
}

void HostMainWindow::playNextStep() {
    const int last = timeSlider_->maximum();
    int next = timeSlider_->value() + 1;
    if (next > last) {
        // Without Loop, or with only one step (last is 0), unchecking Play reaches
        // setPlaying(false) through toggled and stops the timer.
        if (!loop_->isChecked() || last <= 0) {
            play_->setChecked(false);
            return;
        }
        next = 0;
    }
    // valueChanged is connected directly, so chooseStep has run and the engine's step can be
    // compared right after this call.
    timeSlider_->setValue(next);
    // A step that could not be shown ends the play (its message is shown).
    if (engine_->resultStep() != next) play_->setChecked(false);
}

void HostMainWindow::chooseStep(int step) {
    // The slider may be set to the step the engine already shows, for example by showSeries; only
    // the label is refreshed.
    if (step == engine_->resultStep()) {
        updateTimeLabel();
        return;
    }
    QString why;
    if (!engine_->showResultStep(step, why)) {
        const QSignalBlocker quiet(timeSlider_);
        // The slider goes back to the step actually shown. The blocker stops this from calling
        // chooseStep again, and the message names the step one-based.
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
    // Out-of-range indices fall back to layout 0.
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
    // Success reports the output file name the viewer holds after writing; failure reports the
    // requested name.
    if (SaveImageDialog::writeImage(*v, request)) {
        statusBar()->showMessage("Wrote " + QString::fromLocal8Bit(v->output.outputFileName.c_str()), 5000);
    } else {
        platform::ShowMessage(platform::MessageIcon::Error,
                              "Cannot write " + request.fileName.toStdString() + "\n");
    }
}

namespace {

// QSettings key for the recent list; both recentFiles and rememberRecent cut the list to
// kRecentMax entries.
const char kRecentKey[] = "Recent Files";
const int kRecentMax = 10;

bool IsSceneFile(const QString& path) {
    // Case-insensitive, so "A.KVF" and "b.Dat" both count as scene files.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "kvf" || suffix == "dat";
}

// Only local-file URLs are kept; a null or URL-less payload gives an empty list.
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
            // Scene files are checked for existence and readability here before the viewer sees
            // them; engine files are checked by the engine's own loadFile.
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
            // A result's reader names the file itself.
            failed << (why.startsWith(path + ": ") ? why : path + ": " + why);
            continue;
        }
        names << name;
        // Deduplicated by bare file name, so two different "a.vtu" files appear once in the title.
        // The recent list stores the absolute path instead.
        if (!opened_.contains(QFileInfo(path).fileName())) opened_ << QFileInfo(path).fileName();
        rememberRecent(QFileInfo(path).absoluteFilePath());
    }
    updateTitle();
    // Several failures form one message, "Cannot open a: x\nCannot open b: y\n", or go to the
    // caller's list when one is given.
    if (failures)
        *failures << failed;
    else if (!failed.isEmpty())
        platform::ShowMessage(platform::MessageIcon::Error,
                              "Cannot open " + failed.join("\nCannot open ").toStdString() + "\n");
    if (!names.isEmpty()) statusBar()->showMessage("Opened " + names.join(", "), 5000);
    return names;
}

const QString& HostMainWindow::openFilters() {
    // Each format the engine process reads, then all of them at once (the
    // filter the dialog starts with).
    static const QStringList formats = {
        "VTK XML (*.vtu *.vtp *.vts *.vtr *.vti)",
        "VTK parallel and multiblock (*.pvtu *.pvtp *.vtm)",
        "Time series collections (*.pvd *.series)",
        "VTK legacy (*.vtk)",
        "EnSight Gold (*.case)",
        "OpenFOAM cases (*.foam *.OpenFOAM controlDict)",
        "CGNS (*.cgns)",
        "Fluent case and data (*.cas *.dat)",
        "Exodus II (*.exo *.e)",
        "Mesh models (*.obj *.stl *.ply *.3ds *.off *.dae *.fbx *.gltf *.glb *.blend *.x *.3mf *.lwo *.ms3d *.ac "
        "*.ase *.md2 *.md3 *.md5mesh *.irrmesh *.nff *.raw *.smd *.x3d *.ifc *.q3o *.ter)",
        "Scenes and graphic data (*.kvf *.dat)",
    };
    // Built once: the patterns are taken from after each format's last "(", with the ")" dropped.
    // "VTK legacy (*.vtk)" gives "*.vtk". A pattern seen twice, such as "*.dat", is kept once.
    static const QString filters = [] {
        QStringList patterns;
        for (const QString& f : formats)
            for (const QString& p : f.section('(', -1).chopped(1).split(' ', Qt::SkipEmptyParts))
                if (!patterns.contains(p)) patterns << p;
        // The combined filter comes first, so the dialog opens with every known pattern, then the
        // formats, then "All files (*)".
        return "All results and models (" + patterns.join(' ') + ");;" + formats.join(";;") + ";;All files (*)";
    }();
    return filters;
}

QString HostMainWindow::caseFolderTarget(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists("system/controlDict")) return {};
    // The case's marker file when it has one (the readers open a case by
    // it), else the folder itself.
    const QStringList markers = dir.entryList({"*.foam", "*.OpenFOAM"}, QDir::Files, QDir::Name);
    // Sorted by name, so a case holding "a.foam" and "b.OpenFOAM" opens through "a.foam".
    return markers.isEmpty() ? dir.absolutePath() : dir.absoluteFilePath(markers.first());
}

void HostMainWindow::openWithDialog() {
    const QStringList recent = recentFiles();
    // The dialog starts in the folder of the newest recent file, or in Qt's default folder when
    // there is none.
    const QString dir = recent.isEmpty() ? QString() : QFileInfo(recent.first()).absolutePath();
    const QStringList chosen = QFileDialog::getOpenFileNames(this, "Open", dir, openFilters());
    // A case's controlDict stands for its case.
    QStringList paths;
    for (const QString& path : chosen) {
        const QFileInfo file(path);
        // controlDict lives in system/, so ".." from its folder is the case folder. If that folder
        // is not a case, the chosen path is opened as it is.
        const QString target = file.fileName() == "controlDict" ? caseFolderTarget(file.dir().absoluteFilePath(".."))
                                                                 : QString();
        paths << (target.isEmpty() ? path : target);
    }
    if (!paths.isEmpty()) openFiles(paths);
}

void HostMainWindow::openCaseWithDialog() {
    const QStringList recent = recentFiles();
    const QString dir = recent.isEmpty() ? QString() : QFileInfo(recent.first()).absolutePath();
    const QString folder = QFileDialog::getExistingDirectory(this, "Open OpenFOAM Case Folder", dir);
    if (folder.isEmpty()) return;
    const QString target = caseFolderTarget(folder);
    if (target.isEmpty()) {
        platform::ShowMessage(platform::MessageIcon::Error,
                              ("Cannot open " + folder + ": not an OpenFOAM case (no system/controlDict)\n").toStdString());
        return;
    }
    openFiles({target});
}

QStringList HostMainWindow::recentFiles() {
    QSettings settings("QOR", "GuiViewer");
    // Entries beyond kRecentMax in the settings are never shown.
    return settings.value(kRecentKey).toStringList().mid(0, kRecentMax);
}

void HostMainWindow::rememberRecent(const QString& path) {
    QStringList list = recentFiles();
    // Removing the path before prepending moves a reopened file to the front instead of listing it
    // twice.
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
        // Mnemonics run &1 to &9, then &0 for the tenth entry ((9 + 1) % 10). Each action captures
        // its own path by value.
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
    // A missing viewer also ends in the error message below.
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
    // A suffix is added only when there is none, so "x.txt" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty()) path += ".kvf";
    saveSceneTo(path);
}

void HostMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag with no local files is not accepted, so the cursor shows it cannot be dropped.
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void HostMainWindow::dropEvent(QDropEvent* event) {
    // The paths are copied into the lambda below because the event and its mime data are gone once
    // this handler returns.
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop has ended: a message box inside the drop would
    // hold the drag source.
    QTimer::singleShot(0, this, [this, paths] { openFiles(paths); });
}
