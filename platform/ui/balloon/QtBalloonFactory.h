#pragma once
// Balloons for the controller, made of BalloonWindow around the interface file's content view.

#include "platform/ui/balloon/Balloon.h"
#include "platform/ui/statusitem/StatusItem.h"

#include <QPointer>
#include <QWidget>

namespace platform::ui {

class QtBalloonFactory : public BalloonFactory {
  public:
    // item: where an open balloon looks again for the item when the screens change (see
    // BalloonWindow::followItem); it outlives the factory's balloons.
    explicit QtBalloonFactory(QWidget* content, const StatusItem* item = nullptr)
        : content_(content), item_(item) {}
    std::unique_ptr<Balloon> make(std::optional<Rect> itemFrame, double distance, bool closable,
                                  BalloonDelegate& delegate) override;

  private:
    QPointer<QWidget> content_;
    const StatusItem* item_;
};

} // namespace platform::ui
