#pragma once
// Tells when the window manager's work areas change (a panel that comes, goes, moves or
// changes its size), on X11 and XWayland. Qt says so only for a single screen: with several,
// it leaves their available areas at their whole size.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

namespace platform::ui {

class WorkAreaWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    // The application's one watch (made on first use; none without an X connection).
    static WorkAreaWatch* instance();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    void changed();

  private:
    WorkAreaWatch();
    std::uint32_t root_ = 0;
    std::uint32_t netWorkArea_ = 0;
};

} // namespace platform::ui
