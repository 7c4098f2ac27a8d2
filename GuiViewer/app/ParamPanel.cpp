/*
 * A ParamWgt holding a point field, a checkable Pick button and a label for the last pick. Pick
 * starts point picking through the registered PickHandler, and a second press reverts it. The
 * handler fills the field through setPoint and the label through showPicked. setPickingState keeps
 * the button's check in step with the picking state.
 */
#include "GuiViewer/app/ParamPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

#include "GuiViewer/src/PickHandler.h"

ParamPanel::ParamPanel(QWidget* parent) : ParamWgt(parent) {
    setObjectName("Parameter Panel");
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Point", this));
    field_ = new QLineEdit(this);
    field_->setObjectName("Point");
    field_->setPlaceholderText("x, y, z");
    row->addWidget(field_, 1);
    pick_ = new QPushButton("Pick", this);
    pick_->setObjectName("Pick");
    pick_->setCheckable(true);
    pick_->setToolTip("Take the point from a pick in the viewer");
    row->addWidget(pick_);
    column->addLayout(row);
    picked_ = new QLabel(this);
    picked_->setObjectName("Picked");
    picked_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(picked_);
    column->addStretch(1);
    connect(pick_, &QPushButton::clicked, this, &ParamPanel::pickClicked);
}

std::vector<float> ParamPanel::point() const {
    // Runs of commas and blanks separate the numbers, so "1, 2 3" gives three parts and "1,,2"
    // only two, which is refused.
    const QStringList parts = field_->text().split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts);
    if (parts.size() != 3) return {};
    std::vector<float> out;
    for (const QString& p : parts) {
        bool ok = false;
        const float v = p.toFloat(&ok);
        // A part that fails to parse or is not finite empties the whole result.
        if (!ok || !std::isfinite(v)) return {};
        out.push_back(v);
    }
    return out;
}

void ParamPanel::setPoint(const std::vector<float>& xyz) {
    if (xyz.size() != 3) return;
    // Six significant digits; pointChanged is emitted only here, not when the user types.
    field_->setText(QString("%1, %2, %3").arg(xyz[0], 0, 'g', 6).arg(xyz[1], 0, 'g', 6).arg(xyz[2], 0, 'g', 6));
    emit pointChanged(xyz[0], xyz[1], xyz[2]);
}

void ParamPanel::setPickingState(bool on) {
    ParamWgt::setPickingState(on);
    pick_->setChecked(on);
}

void ParamPanel::pickClicked() {
    PickHandler* handler = PickHandler::registeredHandler();
    if (!handler) {
        // The click has already checked the button, so without a handler it is unchecked again.
        setPickingState(false);
        return;
    }
    if (isPicking()) {
        handler->revertPickMode();  // a second press cancels
        return;
    }
    handler->notifyPointPicking(this, true);
    // The button stays checked only if the handler took this widget as its picking widget.
    setPickingState(handler->pickingWidget() == this);
}

void ParamPanel::showPicked(const QString& text) { picked_->setText(text); }
