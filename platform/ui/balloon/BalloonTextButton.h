#pragma once
// What a balloon that waits for an answer offers assistive technology for its text: a push
// button over the content, named with the text, whose press does what a click on the text
// does. Nothing to see and no mouse of its own: clicks go through to the balloon as before.

#include <QAbstractButton>

namespace platform::ui {

class BalloonTextButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit BalloonTextButton(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform::ui
