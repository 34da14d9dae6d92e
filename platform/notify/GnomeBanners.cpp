/*
 * Follows one boolean GSettings key and reports when it is false. The constructor finds the
 * schema, opens the settings object and connects the change signal; if a lookup fails on the way,
 * the settings pointer stays null and both queries answer false. The queries read the key anew, so
 * the change callback carries no value.
 */
#include "platform/notify/GnomeBanners.h"

#include "platform/gio/Gio.h"

namespace platform::notify {

namespace {
constexpr const char* schemaId = "org.gnome.desktop.notifications";
constexpr const char* key = "show-banners";
} // namespace

struct GnomeBanners::Settings {
    const gio::Functions* gio = gio::functions();
    GSettings* settings = nullptr;
    gulong handler = 0;
    ~Settings() {
        // A null settings object may also mean that gio is null, so neither is touched then.
        if (!settings)
            return;
        gio->signalHandlerDisconnect(settings, handler);
        gio->objectUnref(settings);
    }
};

GnomeBanners::GnomeBanners(std::function<void()> changed)
    : settings_(std::make_unique<Settings>()), changed_(std::move(changed)) {
    const gio::Functions* gio = settings_->gio;
    if (!gio)
        return;
    // GSettings aborts the process on an unknown schema or key, so both are looked up before use.
    GSettingsSchemaSource* source = gio->settingsSchemaSourceGetDefault();
    GSettingsSchema* schema =
        source ? gio->settingsSchemaSourceLookup(source, schemaId, TRUE) : nullptr;
    if (!schema)
        return;
    const bool hasKey = gio->settingsSchemaHasKey(schema, key);
    if (hasKey)
        settings_->settings = gio->settingsNewFull(schema, nullptr, nullptr);
    gio->settingsSchemaUnref(schema);
    if (!settings_->settings)
        return;
    // The raw this stays valid: the class cannot be copied, and destroying Settings disconnects
    // the handler.
    settings_->handler =
        gio->signalConnectData(settings_->settings, "changed::show-banners",
                               G_CALLBACK(+[](GSettings*, gchar*, gpointer self) {
                                   if (auto& handler = static_cast<GnomeBanners*>(self)->changed_)
                                       handler();
                               }),
                               this, nullptr, GConnectFlags(0));
    // GSettings sends changes only for keys read since.
    gio->settingsGetBoolean(settings_->settings, key);
}

GnomeBanners::~GnomeBanners() = default;

bool GnomeBanners::present() const {
    return settings_->settings != nullptr;
}

bool GnomeBanners::bannersOff() const {
    return settings_->settings && !settings_->gio->settingsGetBoolean(settings_->settings, key);
}

} // namespace platform::notify
