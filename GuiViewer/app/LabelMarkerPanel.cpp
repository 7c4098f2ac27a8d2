/*
 * Shows the viewer objects that carry labels or texts, or draw markers, as a checkable list.
 * refresh rebuilds the list from the viewer's objectsById with the list's signals blocked. After
 * that, each check change, one by one or through Show All and Hide All, reaches changed. changed
 * looks the object up by the name stored in its item, sets its visibility and redraws. The list is
 * a snapshot: objects added later appear only after refresh or open.
 */
#include "GuiViewer/app/LabelMarkerPanel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "GuiViewer/src/ViewerWindow.h"
#include "scene/GraphicData.h"
#include "scene/vkoGraphicObj.h"
#include "viewer/vkoViewer.h"

namespace {

// "Label" or "Marker" for an object that has such items, else empty.
QString KindOf(const vkoGraphicObj& o) {
    // Nameless objects and names beginning with a tab, such as the pick handler's picked-faces
    // object, are never listed.
    if (o.objectname.empty() || o.objectname[0] == '\t') return {};
    // Labels win: an object with both labels and markers is listed as a label.
    if (o.data && (o.data->label || o.data->texts)) return "Label";
    if ((o.data && o.data->primitive.type >= 0) || o.vertices) return "Marker";
    return {};
}

}  // namespace

LabelMarkerPanel::LabelMarkerPanel(ViewerWindow* window, QWidget* parent)
    : QDialog(parent, Qt::Tool), window_(window) {
    setObjectName("Label and Marker Visibility");
    setWindowTitle("Labels and Markers");
    auto* column = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("Labels and Markers");
    column->addWidget(list_, 1);
    empty_ = new QLabel("The scene has no labels or markers.", this);
    column->addWidget(empty_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* all = buttons->addButton("Show All", QDialogButtonBox::ActionRole);
    QPushButton* none = buttons->addButton("Hide All", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    column->addWidget(buttons);
    // Each setCheckState fires itemChanged, so every item's object is updated and the viewer
    // redraws once per item.
    auto setAll = [this](Qt::CheckState state) {
        for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(state);
    };
    connect(all, &QPushButton::clicked, this, [setAll] { setAll(Qt::Checked); });
    connect(none, &QPushButton::clicked, this, [setAll] { setAll(Qt::Unchecked); });
    // Close only hides the dialog, so open can show the same panel again.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(list_, &QListWidget::itemChanged, this, &LabelMarkerPanel::changed);
    resize(300, 240);
}

void LabelMarkerPanel::refresh() {
    // Blocked so that setting the check states while filling does not feed back into the viewer.
    const QSignalBlocker block(list_);
    list_->clear();
    if (vkoViewer* v = window_ ? window_->getViewer() : nullptr)
        for (const auto& [id, object] : v->objectsById) {
            const QString kind = KindOf(*object);
            if (kind.isEmpty()) continue;
            auto* item = new QListWidgetItem(QString("%1 (%2)").arg(QString::fromStdString(object->objectname), kind),
                                             list_);
            // The bare object name is kept apart from the shown text, which has the kind appended,
            // for the lookup in changed.
            item->setData(Qt::UserRole, QString::fromStdString(object->objectname));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(object->visibility ? Qt::Checked : Qt::Unchecked);
        }
    empty_->setVisible(list_->count() == 0);
}

void LabelMarkerPanel::open() {
    refresh();
    show();
    raise();
    activateWindow();
}

void LabelMarkerPanel::changed(QListWidgetItem* item) {
    vkoViewer* v = window_ ? window_->getViewer() : nullptr;
    if (!v) return;
    // An object removed since the last refresh is not found, and the change is ignored.
    vkoGraphicObj* object = v->FindGraphic(item->data(Qt::UserRole).toString().toStdString().c_str());
    if (!object) return;
    v->SetGraphicProperty(PROP_VISIBILITY, item->checkState() == Qt::Checked ? 1.0f : 0.0f, object);
    v->Redraw();
}
