#include "platform/gio/Gio.h"

#include <dlfcn.h>

namespace platform::gio {

namespace {

template <class F> bool find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const Functions* load() {
    void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static Functions f;
    const bool all =
        find(library, "g_object_unref", f.objectUnref) &&
        find(library, "g_signal_connect_data", f.signalConnectData) &&
        find(library, "g_signal_handler_disconnect", f.signalHandlerDisconnect) &&
        find(library, "g_free", f.free) && find(library, "g_clear_error", f.clearError) &&
        find(library, "g_error_matches", f.errorMatches) &&
        find(library, "g_filename_to_uri", f.filenameToUri) &&
        find(library, "g_io_error_quark", f.ioErrorQuark) &&
        find(library, "g_file_new_for_path", f.fileNewForPath) &&
        find(library, "g_file_set_attribute", f.fileSetAttribute) &&
        find(library, "g_file_set_attribute_string", f.fileSetAttributeString) &&
        find(library, "g_settings_schema_source_get_default", f.settingsSchemaSourceGetDefault) &&
        find(library, "g_settings_schema_source_lookup", f.settingsSchemaSourceLookup) &&
        find(library, "g_settings_schema_has_key", f.settingsSchemaHasKey) &&
        find(library, "g_settings_schema_unref", f.settingsSchemaUnref) &&
        find(library, "g_settings_new_full", f.settingsNewFull) &&
        find(library, "g_settings_get_boolean", f.settingsGetBoolean) &&
        find(library, "g_settings_get_strv", f.settingsGetStrv) &&
        find(library, "g_strfreev", f.strfreev);
    // Kept loaded: GLib's types, once registered, stay.
    return all ? &f : nullptr;
}

} // namespace

const Functions* functions() {
    static const Functions* const loaded = load();
    return loaded;
}

} // namespace platform::gio
