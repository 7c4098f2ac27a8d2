#pragma once
// guiviewer's pick handler: what the user picks shows in the status bar,
// picked objects become the object tree's selection, and a point picked
// for the parameter panel goes into its point field.  With snapping to
// nodes on, a pick reports the picked object's mesh node nearest to the
// picked point (its index and position) instead of the surface point.
#include <QPointer>
#include <QStringList>

#include "GuiViewer/src/PickHandler.h"

class EngineProcess;
class ParamPanel;
class QLabel;
class QStatusBar;
class TreeView;

class HostPickHandler : public PickHandler {
    Q_OBJECT
public:
    // The status bar gets a permanent label named "Pick Info".
    // The engine process, when given, supplies the mesh nodes to snap to.
    HostPickHandler(ViewerWindow* window, QStatusBar* statusBar, TreeView* tree, EngineProcess* engine = nullptr);
    ~HostPickHandler() override;

    QLabel* infoLabel() const { return info_; }
    // The panel that shows each pick (none: no panel).
    void setPanel(ParamPanel* panel);
    // Hides the picked faces.
    void clearPickedFaces() override;
    // Picked objects may be dragged in the viewer (picking mode).
    void enableDragging(bool on) { setDraggingEnabled(on); }
    // The engine object that shows picked faces (internal to the viewer:
    // drawn, never listed or picked).
    static const char* const kPickedFacesName;

signals:
    // The paths of every object under the pointer at a single pick, nearest
    // first (objects without a path are left out).
    void objectsUnderPointer(const QStringList& paths);

protected:
    void objectsSelected(const std::list<PickData>& objects, ParamWgt* widget, const std::vector<float>& position,
                         bool next, bool area) override;
    void facesSelected(const std::vector<PickRecord>& faces, ParamWgt* widget, const std::vector<float>& position,
                       bool next, bool area) override;
    void blankSelected(ParamWgt* widget) override;
    void objectCreate(const std::list<PickData>& objects, const std::vector<float>& position) override;
    void objectMoved(const PickData& object, const float translation[3]) override;

private:
    void show(const QString& text);
    // With snapping on: moves position to the nearest node of the object's
    // mesh and gives the text that names the node; else the surface point's.
    QString snap(const PickData& object, std::vector<float>& position) const;
    // Gives a point picked for the parameter panel to it and ends picking;
    // false when the pick was not for a panel.
    // what names the point in the status bar (default "Point at (...)").
    bool fillPanel(ParamWgt* widget, const std::vector<float>& position, QString what = QString());

    QPointer<QStatusBar> statusBar_;
    QPointer<TreeView> tree_;
    QPointer<QLabel> info_;
    QPointer<ParamPanel> panel_;
    std::vector<PickRecord> shownFaces_;  // the faces the face highlight shows
    EngineProcess* engine_;
};
