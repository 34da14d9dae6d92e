#include "platform/ui/balloon/QtBalloonFactory.h"

#include "platform/ui/balloon/BalloonWindow.h"

namespace platform::ui {
namespace {

class QtBalloon : public Balloon {
  public:
    QtBalloon(BalloonWindow* window, BalloonDelegate& delegate) : window_(window) {
        connections_[0] = QObject::connect(window, &BalloonWindow::mouseDown,
                                           [&delegate] { delegate.mouseDown(); });
        connections_[1] = QObject::connect(window, &BalloonWindow::willClose, [this, &delegate] {
            closing_ = true; // the window deletes itself
            delegate.balloonWillClose();
        });
    }
    ~QtBalloon() override {
        if (!window_ || closing_)
            return;
        // Only this balloon's own connections: Qt keeps some of its own on the window (its
        // accessibility cache forgets the window through destroyed()).
        for (const auto& connection : connections_)
            QObject::disconnect(connection);
        window_->hide();
        // Later: the window may be in the middle of delivering its own mouse press.
        window_->deleteLater();
    }
    QtBalloon(const QtBalloon&) = delete;
    QtBalloon& operator=(const QtBalloon&) = delete;

    Color borderColor() const override {
        const QColor c = window_ ? window_->borderColor() : QColor(Qt::white);
        return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    }
    void makeKeyAndOrderFront() override {
        if (window_)
            window_->makeKeyAndOrderFront();
    }
    void hide() override {
        if (window_)
            window_->hide();
    }

  private:
    QPointer<BalloonWindow> window_;
    QMetaObject::Connection connections_[2];
    bool closing_ = false;
};

// What a frame from the status item says: nothing (a zero or absent frame); a point a tray
// host that keeps the icon's place to itself was clicked at, which it gives as a frame of one
// point (it says on which side the panel is, not where the icon's edges are); or the icon's
// frame.
BalloonAnchor anchorFor(std::optional<Rect> frame) {
    if (!frame || frame->isZero())
        return {};
    if (frame->width == 1 && frame->height == 1)
        return {std::nullopt, QPointF(frame->x, frame->y)};
    return {QRectF(frame->x, frame->y, frame->width, frame->height), std::nullopt};
}

} // namespace

std::unique_ptr<Balloon> QtBalloonFactory::make(std::optional<Rect> itemFrame, double distance,
                                                bool closable, BalloonDelegate& delegate) {
    if (!content_)
        return nullptr;
    auto* window = new BalloonWindow(content_, anchorFor(itemFrame), distance, closable);
    if (item_)
        window->followItem([item = item_] { return anchorFor(item->frame()); });
    return std::make_unique<QtBalloon>(window, delegate);
}

} // namespace platform::ui
