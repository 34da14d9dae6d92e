/*
 * Looks for xwayland-native-scaling in mutter's experimental-features list, through the gio
 * function table. The settings object is made once and kept for the life of the process, while the
 * list itself is read afresh on each call.
 */
#include "platform/ui/statusitem/sni/XWaylandScaling.h"

#include "platform/gio/Gio.h"

#include <cstring>

namespace platform::ui::sni {
namespace {

GSettings* mutterSettings(const gio::Functions& g) {
    static GSettings* settings = [&g]() -> GSettings* {
        GSettingsSchemaSource* source = g.settingsSchemaSourceGetDefault();
        GSettingsSchema* schema =
            source ? g.settingsSchemaSourceLookup(source, "org.gnome.mutter", TRUE) : nullptr;
        // GSettings ends the process when a schema or key is not installed, so both are looked up
        // first. A null outcome is kept too.
        if (!schema)
            return nullptr;
        GSettings* made = g.settingsSchemaHasKey(schema, "experimental-features")
                              ? g.settingsNewFull(schema, nullptr, nullptr)
                              : nullptr;
        g.settingsSchemaUnref(schema);
        return made;
    }();
    return settings;
}

} // namespace

bool mutterScalesXWaylandNatively() {
    // GIO is loaded only here, on the first click GNOME's shell passes under XWayland.
    const gio::Functions* g = gio::functions();
    GSettings* settings = g ? mutterSettings(*g) : nullptr;
    if (!settings)
        return false;
    gchar** features = g->settingsGetStrv(settings, "experimental-features");
    bool on = false;
    for (gchar** f = features; f && *f; ++f)
        on = on || std::strcmp(*f, "xwayland-native-scaling") == 0;
    g->strfreev(features);
    return on;
}

} // namespace platform::ui::sni
