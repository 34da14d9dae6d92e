#pragma once
// The close button of a closable balloon's title bar: a white ring with a cross, drawn to
// match the balloon's border, since the balloon has no window-manager frame of its own.

#include <QAbstractButton>

namespace platform::ui {

class BalloonCloseButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit BalloonCloseButton(QWidget* parent);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform::ui
