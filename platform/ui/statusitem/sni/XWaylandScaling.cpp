#include "platform/ui/statusitem/sni/XWaylandScaling.h"

#include <cstring>
#include <gio/gio.h>

namespace platform::ui::sni {
namespace {

GSettings* mutterSettings() {
    static GSettings* settings = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, "org.gnome.mutter", TRUE) : nullptr;
        if (!schema)
            return nullptr;
        GSettings* made = g_settings_schema_has_key(schema, "experimental-features")
                              ? g_settings_new_full(schema, nullptr, nullptr)
                              : nullptr;
        g_settings_schema_unref(schema);
        return made;
    }();
    return settings;
}

} // namespace

bool mutterScalesXWaylandNatively() {
    GSettings* settings = mutterSettings();
    if (!settings)
        return false;
    gchar** features = g_settings_get_strv(settings, "experimental-features");
    bool on = false;
    for (gchar** f = features; f && *f; ++f)
        on = on || std::strcmp(*f, "xwayland-native-scaling") == 0;
    g_strfreev(features);
    return on;
}

} // namespace platform::ui::sni
