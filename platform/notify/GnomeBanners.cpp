/*
 * Wraps one GSettings object and passes its change signal on to a callback. The object is created
 * only when both the schema and the key exist; otherwise the pointer stays null and both queries
 * answer false.
 */
#include "platform/notify/GnomeBanners.h"

#include <gio/gio.h>

namespace platform::notify {

namespace {
constexpr const char* schemaId = "org.gnome.desktop.notifications";
constexpr const char* key = "show-banners";
} // namespace

struct GnomeBanners::Settings {
    GSettings* settings = nullptr;
    gulong handler = 0;
    ~Settings() {
        if (!settings)
            return;
        // Disconnected before the reference is dropped: were the object still held elsewhere, its
        // signal would call into a destroyed GnomeBanners.
        g_signal_handler_disconnect(settings, handler);
        g_object_unref(settings);
    }
};

GnomeBanners::GnomeBanners(std::function<void()> changed)
    : settings_(std::make_unique<Settings>()), changed_(std::move(changed)) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looked up first because GLib aborts the program when settings are created for a schema that
    // is not installed or a missing key is read.
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema)
        return;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    if (hasKey)
        settings_->settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    if (!settings_->settings)
        return;
    settings_->handler =
        g_signal_connect(settings_->settings, "changed::show-banners",
                         G_CALLBACK(+[](GSettings*, gchar*, gpointer self) {
                             if (auto& handler = static_cast<GnomeBanners*>(self)->changed_)
                                 handler();
                         }),
                         this);
    // GSettings sends changes only for keys read since.
    g_settings_get_boolean(settings_->settings, key);
}

GnomeBanners::~GnomeBanners() = default;

bool GnomeBanners::present() const {
    return settings_->settings != nullptr;
}

bool GnomeBanners::bannersOff() const {
    return settings_->settings && !g_settings_get_boolean(settings_->settings, key);
}

} // namespace platform::notify
