#pragma once
// guiviewer's "Label and Marker Visibility" panel: every object of the
// viewer that carries labels or texts, or draws markers (glyphs or
// vertex points), with a check box that shows or hides it in the viewer.
#include <QDialog>
#include <QPointer>

class QLabel;
class QListWidget;
class QListWidgetItem;
class ViewerWindow;

class LabelMarkerPanel : public QDialog {
    Q_OBJECT
public:
    // A tool window of parent; shown by the viewer window's label control.
    LabelMarkerPanel(ViewerWindow* window, QWidget* parent);

    QListWidget* list() const { return list_; }
    // The viewer's objects are listed again, checked as they are shown.
    void refresh();
    // Lists the objects and shows the panel.
    void open();

private:
    void changed(QListWidgetItem* item);

    QPointer<ViewerWindow> window_;
    QListWidget* list_;
    QLabel* empty_;
};
