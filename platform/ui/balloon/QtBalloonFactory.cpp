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

} // namespace

std::unique_ptr<Balloon> QtBalloonFactory::make(std::optional<Rect> itemFrame, double distance,
                                                bool closable, BalloonDelegate& delegate) {
    if (!content_)
        return nullptr;
    BalloonWindow* window = nullptr;
    if (!itemFrame)
        window = new BalloonWindow(content_, std::nullopt, distance, closable);
    else if (itemFrame->width == 1 && itemFrame->height == 1)
        // A tray host that keeps the icon's place to itself gives the point it was clicked
        // at as a frame of one point: it says on which side the panel is, not where the
        // icon's edges are.
        window = new BalloonWindow(content_, BalloonPanelClick{QPointF(itemFrame->x, itemFrame->y)},
                                   distance, closable);
    else
        window = new BalloonWindow(content_,
                                   BalloonItemFrame{QRectF(itemFrame->x, itemFrame->y,
                                                           itemFrame->width, itemFrame->height)},
                                   distance, closable);
    return std::make_unique<QtBalloon>(window, delegate);
}

} // namespace platform::ui
