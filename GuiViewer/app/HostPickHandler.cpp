/*
 * Turns the viewer's pick callbacks into status-bar text, object-tree selection and points for the
 * parameter panel. Object picks go through snap, which may move the point to the nearest engine
 * mesh node and append a field value. They then go to fillPanel, which hands a waiting point pick
 * to a ParamPanel; otherwise they select the picked paths in the tree. Face picks collect into
 * shownFaces_, which is redrawn as a highlight under kPickedFacesName and summarised per object.
 * The info_ label, when a status bar was given, receives every message through show.
 */
#include "GuiViewer/app/HostPickHandler.h"

#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>

#include <algorithm>
#include <map>

#include "GuiViewer/app/ParamPanel.h"
#include "GuiViewer/src/ViewerWindow.h"
#include "GuiViewer/src/host/EngineProcess.h"
#include "GuiViewer/src/host/QStringUtils.h"
#include "GuiViewer/src/host/TreeView.h"
#include "viewer/vkoViewer.h"

namespace {

// Empty for a point that is not three floats or is the handler's "no point"; else four significant
// digits, so (1.23456, 0, 10) gives " at (1.235, 0, 10)".
QString PointText(const std::vector<float>& p) {
    if (p.size() != 3 || p == PickHandler::noPoint()) return QString();
    return QString(" at (%1, %2, %3)").arg(p[0], 0, 'g', 4).arg(p[1], 0, 'g', 4).arg(p[2], 0, 'g', 4);
}

QString Describe(const PickData& d) {
    // Objects without a path fall back to their viewer name; else type "Mesh", name "wing" and
    // domain "A" read "mesh wing (domain A)".
    if (d.path.isEmpty()) return d.viewerName;
    return QString("%1 %2 (domain %3)").arg(d.type.toLower(), d.name, d.domain);
}

}  // namespace

HostPickHandler::HostPickHandler(ViewerWindow* window, QStatusBar* statusBar, TreeView* tree, EngineProcess* engine)
    : PickHandler(window), statusBar_(statusBar), tree_(tree), engine_(engine) {
    // Without a status bar no label is made, and show then does nothing.
    if (statusBar_) {
        info_ = new QLabel(statusBar_);
        info_->setObjectName("Pick Info");
        statusBar_->addPermanentWidget(info_, 1);
    }
}

HostPickHandler::~HostPickHandler() = default;

void HostPickHandler::setPanel(ParamPanel* panel) { panel_ = panel; }

QString HostPickHandler::snap(const PickData& object, std::vector<float>& position) const {
    if (position.size() != 3 || position == noPoint()) return QString();
    ViewerWindow* window = getViewerWindow();
    int node = -1;
    float xyz[3];
    // The value of the field colouring a result, with its name: at the
    // node when snapping, else over the face under the point (in the
    // Cartesian frame only: other frames move the points).
    const bool cartesian = object.viewerName.section(':', -1) == "Cartesian";
    // The original surface point, kept before position may be moved onto a node; the field value
    // is always looked up at this point.
    const std::vector<float> picked = position;
    auto withValue = [&](const QString& text, bool atNode) {
        double value = 0;
        QString field;
        // Any of these failing leaves the text without a value rather than failing the pick.
        if (!cartesian || !engine_ ||
            !engine_->resultValue("/DOMAIN:" + object.domain, picked.data(), atNode, value, field))
            return text;
        return text + QString(", %1 = %2").arg(field).arg(value, 0, 'g', 5);
    };
    // Snapping needs the window's snap setting, an engine and a node found by it; otherwise the
    // surface point is reported.
    if (window && window->isSnapToNode() && engine_ &&
        engine_->nearestNode("/DOMAIN:" + object.domain, position.data(), node, xyz,
                             object.viewerName.section(':', -1))) {
        position.assign(xyz, xyz + 3);
        // mid(4) drops " at ", so node 12 reads "node 12 (1, 2, 3)".
        return withValue(QString("node %1 %2").arg(node).arg(PointText(position).mid(4)), true);
    }
    // mid(3) keeps the leading blank: "surface point (1, 2, 3)".
    return withValue("surface point" + PointText(position).mid(3), false);
}

void HostPickHandler::show(const QString& text) {
    if (info_) info_->setText(text);
}

bool HostPickHandler::fillPanel(ParamWgt* widget, const std::vector<float>& position, QString what) {
    auto* panel = qobject_cast<ParamPanel*>(widget);
    if (!panel) return false;
    // An invalid point still returns true below, so a pick meant for the panel never reaches tree
    // selection.
    if (position.size() == 3 && position != noPoint()) {
        panel->setPoint(position);
        if (what.isEmpty()) {
            show("Point" + PointText(position));
        } else {
            // what is taken by value so its first letter can be raised here: "node 12 (...)" shows
            // as "Node 12 (...)".
            what[0] = what[0].toUpper();
            show(what);
        }
        // Once the pick that reports is over: going back to viewing rebinds
        // the mouse, which is better not done inside the mouse's own event.
        QMetaObject::invokeMethod(this, [this] { revertPickMode(); }, Qt::QueuedConnection);
    }
    return true;
}

void HostPickHandler::objectsSelected(const std::list<PickData>& objects, ParamWgt* widget,
                                      const std::vector<float>& position, bool next, bool area) {
    // A copy, because snap may move the point onto a node.
    std::vector<float> at = position;
    // Area picks and empty picks are not snapped, so where stays empty for them.
    const QString where = area || objects.empty() ? QString() : snap(objects.front(), at);
    // The panel shows every snapped single pick, whether or not it is waiting for a point.
    if (!where.isEmpty() && panel_) {
        QString text = where;
        text[0] = text[0].toUpper();
        panel_->showPicked(text);
    }
    // A point pick for the panel ends here, with no tree selection and no signal.
    if (fillPanel(widget, at, where)) return;
    QStringList paths;
    for (const PickData& d : objects)
        if (!d.path.isEmpty()) paths << d.path;
    // Only single picks report the objects under the pointer.
    if (!area) emit objectsUnderPointer(paths);

    // A single pick selects the nearest object, an area pick all of them;
    // a pick with "next" adds to the selection.
    QStringList chosen = area ? paths : paths.mid(0, 1);
    if (tree_) {
        // With next, paths already selected in the tree are put in front of the new choice,
        // without duplicates.
        if (next)
            for (const qor::PDLPath& p : tree_->selection())
                if (!chosen.contains(p.getFullPath())) chosen.prepend(p.getFullPath());
        tree_->select(chosen);
    }
    QString text;
    if (area) {
        // The count includes objects without a path, which the tree selection leaves out.
        text = QString("Picked %1 object(s)").arg(objects.size());
        if (!objects.empty()) text += ": " + Describe(objects.front()) + (objects.size() > 1 ? ", ..." : "");
    } else {
        text = "Picked " + Describe(objects.front()) + (where.isEmpty() ? QString() : " at " + where);
        if (objects.size() > 1) text += QString(", %1 more under the pointer").arg(objects.size() - 1);
    }
    show(text);
}

const char* const HostPickHandler::kPickedFacesName = "\tPICKED FACES";

void HostPickHandler::clearPickedFaces() {
    shownFaces_.clear();
    if (ViewerWindow* window = getViewerWindow()) window->clearHighlightedMeshFaces(kPickedFacesName);
}

void HostPickHandler::facesSelected(const std::vector<PickRecord>& faces, ParamWgt* widget,
                                    const std::vector<float>& position, bool next, bool) {
    // A pending point pick takes the face pick's point instead.
    if (fillPanel(widget, position)) return;
    // The picked faces in yellow over the surface; "next" adds to them.
    if (!next) shownFaces_.clear();
    // Faces already shown (same object id and element) are not added twice.
    for (const PickRecord& r : faces)
        if (std::none_of(shownFaces_.begin(), shownFaces_.end(), [&r](const PickRecord& s) {
                return s.objectId == r.objectId && s.element == r.element;
            }))
            shownFaces_.push_back(r);
    if (ViewerWindow* window = getViewerWindow()) {
        // The whole highlight is cleared and appended again, so it always matches shownFaces_.
        window->clearHighlightedMeshFaces(kPickedFacesName);
        if (!shownFaces_.empty())
            window->appendHighlightedMeshFaces(kPickedFacesName, 1.0f, 0.85f, 0.0f, 0, int(shownFaces_.size()),
                                               shownFaces_.data());
        if (vkoViewer* v = window->getViewer()) v->Redraw();
    }
    // The summary covers only this pick's faces, grouped by the object's short name (or its viewer
    // name without a path), in name order.
    std::map<QString, QStringList> byObject;
    for (const PickRecord& r : faces) {
        const QString name = getPickRecordName(r);
        const QString path = getPathFromViewerName(name);
        byObject[path.isEmpty() ? name : QStringUtils::getNameFromPath(path)] << QString::number(r.element);
    }
    if (byObject.empty()) {
        show("No faces picked");
        return;
    }
    QStringList parts;
    for (auto& [object, list] : byObject) {
        const int n = int(list.size());
        // n is counted before trimming: ten faces on "wing" read "10 of wing (1 2 3 4 5 6 7 8
        // ...)".
        if (list.size() > 8) list = list.mid(0, 8) << "...";
        parts << QString("%1 of %2 (%3)").arg(n).arg(object, list.join(' '));
    }
    show(QString("Picked %1 face(s): ").arg(faces.size()) + parts.join("; ") + PointText(position));
}

void HostPickHandler::blankSelected(ParamWgt* widget) {
    if (widget) return;  // point picking goes on until a point is picked
    // Clicking empty space drops both the face highlight and the tree selection.
    clearPickedFaces();
    if (tree_) tree_->select({});
    show("Nothing picked");
}

void HostPickHandler::objectCreate(const std::list<PickData>& objects, const std::vector<float>& position) {
    show("Create on " + Describe(objects.front()) + PointText(position));
}

// The translation is shown as given, with four significant digits per component.
void HostPickHandler::objectMoved(const PickData& object, const float t[3]) {
    show(QString("Moved %1 to (%2, %3, %4)").arg(Describe(object)).arg(t[0], 0, 'g', 4).arg(t[1], 0, 'g', 4).arg(t[2], 0, 'g', 4));
}
