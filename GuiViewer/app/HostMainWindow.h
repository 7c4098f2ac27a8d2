#pragma once
// guiviewer's main window: the host workspace with the viewer window in it,
// the engine process's object tree in a dock, a dock for a parameter panel,
// the status bar, and the menu bar with "File" (open, recent files, save
// scene, print, save image, quit) and the viewer window's own menu.  Files
// dropped on the window are opened.  Other parts of the program attach to
// the accessors (a pick handler to the viewer window and the status bar, a
// panel to the parameter dock, menu entries to the menus).
#include <QStringList>

#include "GuiViewer/src/host/AppWindowBase.h"

class EngineProcess;
class HostPicking;
class LabelMarkerPanel;
class QAction;
class QLabel;
class QSlider;
class QToolBar;
class QDockWidget;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class TreeView;
class ViewerWindow;
class vkoViewer;
class QSpinBox;
class QProgressDialog;
class QComboBox;
class QLineEdit;
class QTimer;

class HostMainWindow : public AppWindowBase {
    Q_OBJECT
public:
    // The viewer window talks to this engine process, which must outlive the
    // main window.  Throws a text when the viewer cannot be created.
    explicit HostMainWindow(EngineProcess* engine, QWidget* parent = nullptr);
    ~HostMainWindow() override;

    EngineProcess* engineProcess() const { return engine_; }
    ViewerWindow* viewerWindow() const { return viewerWindow_; }
    vkoViewer* viewer() const;
    TreeView* treeView() const { return tree_; }
    QDockWidget* treeDock() const { return treeDock_; }
    // Empty and hidden until a panel is set.
    QDockWidget* parameterDock() const { return parameterDock_; }
    void setParameterPanel(QWidget* panel, const QString& title = "Parameters");
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* viewerMenu() const { return viewerMenu_; }
    QAction* openAction() const { return open_; }
    QMenu* recentMenu() const { return recent_; }
    QAction* saveSceneAction() const { return saveScene_; }
    QAction* printAction() const { return print_; }
    QAction* saveImageAction() const { return saveImage_; }
    QAction* quitAction() const { return quit_; }
    // The panel of the viewer window's "Label and Marker Visibility" tool.
    LabelMarkerPanel* labelPanel() const { return labels_; }
    // The pick handler, the viewer's context menus and the parameter panel.
    HostPicking* picking() const { return picking_; }

    // The time steps of the result series opened last: a tool bar below
    // the viewer, hidden until a result with more than one step is opened,
    // holding the slider over the steps and a label "Step k of n" with the
    // step's time or file name.
    QToolBar* timeBar() const { return timeBar_; }
    QSlider* timeSlider() const { return timeSlider_; }
    QLabel* timeLabel() const { return timeLabel_; }
    // Play/Pause (checked while playing) steps through the series at the
    // rate of the "steps per second" box; at the last step it starts again
    // from the first when Loop is checked, else it stops there.
    QAction* playAction() const { return play_; }
    // The "Colouring" tool bar, shown while results are open: the field
    // (each point and cell field, a vector's magnitude and components), the
    // range (this step, all steps, or typed low and high), the colour map
    // and the legend.  A change colours the results of the objects selected
    // in the tree, or all results, at once.
    QToolBar* colouringBar() const { return colouringBar_; }
    QComboBox* fieldChoice() const { return field_; }
    QComboBox* rangeChoice() const { return range_; }
    QLineEdit* rangeLow() const { return low_; }
    QLineEdit* rangeHigh() const { return high_; }
    QComboBox* colourMapChoice() const { return colourMap_; }
    QAction* legendAction() const { return legend_; }
    QAction* loopAction() const { return loop_; }
    QSpinBox* stepRate() const { return rate_; }

    // As the user would choose them: layout index 0..7, and the maximized
    // viewport (below 1: none).
    void chooseLayout(int index);
    void chooseMaximized(int n);
    // The axis direction (viewaxes::Direction) up the screen in the start
    // view, the reset and the views along the axes, as the "Up Axis" menu
    // under "Viewer" chooses it (-1: "Default", the viewer's own views).
    void chooseUpAxis(int direction);
    QMenu* upAxisMenu() const { return upAxis_; }

    // Opens files as File > Open does: scene and graphic data files (".kvf",
    // ".dat") in the viewer, every other file through the engine process.
    // A file that cannot be read is skipped and reported with its reason:
    // into failures ("<path>: <reason>") when given, else as a message.
    // Gives the names of what was opened (domains and scene files).
    QStringList openFiles(const QStringList& paths, QStringList* failures = nullptr);
    // The files opened last, newest first (at most ten, kept across runs).
    static QStringList recentFiles();
    // The Open dialog's name filters: "All results and models" first, then
    // one per format, then all files.
    static const QString& openFilters();
    // What opens an OpenFOAM case folder (one with system/controlDict): its
    // .foam or .OpenFOAM file, else the folder; empty for another folder.
    static QString caseFolderTarget(const QString& folder);
    QAction* openCaseAction() const { return openCase_; }
    // Writes the viewer's scene; false (reported) on failure.
    bool saveSceneTo(const QString& path);

public slots:
    // "Open...": the file dialog, then openFiles.
    void openWithDialog();
    // "Open Case Folder...": a folder holding an OpenFOAM case.
    void openCaseWithDialog();
    // "Save Scene...": the file dialog, then saveSceneTo.
    void saveScene();
    // "Print...": the print dialog, then one page of what the viewer shows.
    void printView();
    // "Save Image...": the output settings, then the file.
    void saveImage();
    // The tree and the viewer window read the engine process's state again.
    void readBack();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rememberRecent(const QString& path);
    void fillRecentMenu();
    void updateTitle();
    // The slider and label follow the engine process's series.
    void showSeries();
    void updateTimeLabel();
    // The slider moved: the viewer shows that step, or the slider goes back
    // with a message when it cannot be read.
    void chooseStep(int step);
    void setPlaying(bool on);
    // The field list follows the results open.
    void updateColouringBar();
    // The choices of the bar go to the engine process.
    void applyColouring();
    void playNextStep();

    EngineProcess* engine_;
    QStringList opened_;  // file names, in the order opened
    QAction* open_ = nullptr;
    QAction* openCase_ = nullptr;
    QMenu* recent_ = nullptr;
    QAction* saveScene_ = nullptr;
    ViewerWindow* viewerWindow_ = nullptr;
    TreeView* tree_ = nullptr;
    QDockWidget* treeDock_ = nullptr;
    QDockWidget* parameterDock_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* viewerMenu_ = nullptr;
    QAction* print_ = nullptr;
    QAction* saveImage_ = nullptr;
    QAction* quit_ = nullptr;
    bool readBackQueued_ = false;
    HostPicking* picking_ = nullptr;  // owned
    LabelMarkerPanel* labels_ = nullptr;
    QToolBar* timeBar_ = nullptr;
    QSlider* timeSlider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QMenu* upAxis_ = nullptr;
    QAction* play_ = nullptr;
    QAction* loop_ = nullptr;
    QSpinBox* rate_ = nullptr;
    QTimer* playTimer_ = nullptr;
    QProgressDialog* readProgress_ = nullptr;  // while a long read runs
    QToolBar* colouringBar_ = nullptr;
    QComboBox* field_ = nullptr;
    QComboBox* range_ = nullptr;
    QLineEdit* low_ = nullptr;
    QLineEdit* high_ = nullptr;
    QComboBox* colourMap_ = nullptr;
    QAction* legend_ = nullptr;
};
