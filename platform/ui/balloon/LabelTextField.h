#pragma once
// The balloon's text field: a QLabel from the interface file. The text is broken into lines
// here, so that a long message wraps inside the label's width (a long path too) and stops
// with an ellipsis before the balloon grows too tall; the view holding the label grows with
// the lines it is given.

#include "platform/ui/balloon/Balloon.h"

#include <QLabel>
#include <QPointer>

namespace platform::ui {

class LabelTextField : public TextField {
  public:
    explicit LabelTextField(QLabel* label) : label_(label) {}
    void setTextColor(Color color) override;
    void setText(const std::string& text) override;

  private:
    QPointer<QLabel> label_;
};

} // namespace platform::ui
