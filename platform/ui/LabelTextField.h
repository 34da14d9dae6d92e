#pragma once
// The balloon's text field: a QLabel from the interface file.

#include "Balloon.h"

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
