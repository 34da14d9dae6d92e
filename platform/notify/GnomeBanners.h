#pragma once
// GNOME's do-not-disturb: the setting org.gnome.desktop.notifications show-banners, read with
// GSettings and followed as it changes (GLib's main loop, which Qt's event loop runs).

#include <functional>
#include <memory>

namespace platform::notify {

class GnomeBanners {
  public:
    // changed: called after each change of the setting.
    explicit GnomeBanners(std::function<void()> changed);
    ~GnomeBanners();
    GnomeBanners(const GnomeBanners&) = delete;
    GnomeBanners& operator=(const GnomeBanners&) = delete;

    // False when the schema is not installed.
    bool present() const;
    // Banners are off: do-not-disturb is on.
    bool bannersOff() const;

  private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
    std::function<void()> changed_;
};

} // namespace platform::notify
