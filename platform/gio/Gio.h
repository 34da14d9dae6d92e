#pragma once
// GIO, loaded when first asked for rather than with the program: the agent needs it only on
// GNOME (its do-not-disturb setting) and the verb run only for folder icons, and loaded at
// every start it and its libraries cost the agent over a megabyte of memory. Call through
// the functions here, never GIO's own names, which would make the program load it at start.

#include <gio/gio.h>

namespace platform::gio {

struct Functions {
    // GObject and GLib, reached through GIO's own dependencies.
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_signal_connect_data) signalConnectData;
    decltype(&::g_signal_handler_disconnect) signalHandlerDisconnect;
    decltype(&::g_free) free;
    decltype(&::g_clear_error) clearError;
    decltype(&::g_error_matches) errorMatches;
    decltype(&::g_filename_to_uri) filenameToUri;
    // GIO.
    decltype(&::g_io_error_quark) ioErrorQuark;
    decltype(&::g_file_new_for_path) fileNewForPath;
    decltype(&::g_file_set_attribute) fileSetAttribute;
    decltype(&::g_file_set_attribute_string) fileSetAttributeString;
    decltype(&::g_settings_schema_source_get_default) settingsSchemaSourceGetDefault;
    decltype(&::g_settings_schema_source_lookup) settingsSchemaSourceLookup;
    decltype(&::g_settings_schema_has_key) settingsSchemaHasKey;
    decltype(&::g_settings_schema_unref) settingsSchemaUnref;
    decltype(&::g_settings_new_full) settingsNewFull;
    decltype(&::g_settings_get_boolean) settingsGetBoolean;
    decltype(&::g_settings_get_strv) settingsGetStrv;
    decltype(&::g_strfreev) strfreev;
};

// GIO's functions, loaded on the first call and kept; nullptr where the library or one of
// them cannot be found.
const Functions* functions();

} // namespace platform::gio
