/*
 * Passes colour and text on to a QLabel it does not own; the QPointer turns null once that label
 * is destroyed, and from then on both setters do nothing.
 */
#include "LabelTextField.h"

#include <QLabel>

namespace platform::ui {

void LabelTextField::setTextColor(Color color) {
    if (!label_)
        return;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(float(color.red), float(color.green),
                                                            float(color.blue), float(color.alpha)));
    label_->setPalette(palette);
}

void LabelTextField::setText(const std::string& text) {
    if (label_)
        label_->setText(QString::fromStdString(text)); // plain text: no markup from the service
}

} // namespace platform::ui
