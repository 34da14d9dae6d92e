#pragma once
// Balloons for the controller, made of BalloonWindow around the interface file's content view.

#include "platform/ui/balloon/Balloon.h"

#include <QPointer>
#include <QWidget>

namespace platform::ui {

class QtBalloonFactory : public BalloonFactory {
  public:
    explicit QtBalloonFactory(QWidget* content) : content_(content) {}
    std::unique_ptr<Balloon> make(std::optional<Rect> itemFrame, double distance, bool closable,
                                  BalloonDelegate& delegate) override;

  private:
    QPointer<QWidget> content_;
};

} // namespace platform::ui
