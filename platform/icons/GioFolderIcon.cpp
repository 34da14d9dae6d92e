/*
 * Sets or clears a folder's custom icon as a GIO metadata attribute. Both public functions end in
 * setAttribute, which first looks for a session bus and then makes the GIO call; failure turns
 * GLib errors into outcomes, telling a missing metadata store from other errors.
 */
#include "platform/icons/GioFolderIcon.h"

#include <cstdlib>
#include <gio/gio.h>
#include <memory>
#include <sys/stat.h>

namespace platform::icons {
namespace {

constexpr char kAttribute[] = "metadata::custom-icon";

// Lets unique_ptr give back the reference that g_file_new_for_path hands to its caller.
struct Unref {
    void operator()(GFile* file) const { g_object_unref(file); }
};

// Takes over the error and frees it, after the message has been copied into the result. A null
// error is allowed and gives Failed.
GioIconEdit failure(GError* error) {
    const bool unsupported = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    GioIconEdit edit{unsupported ? GioIconEdit::NoMetadataStore : GioIconEdit::Failed,
                     error ? error->message : "unknown error"};
    g_clear_error(&error);
    return edit;
}

// Sets the attribute, or unsets it when value is null.
GioIconEdit setAttribute(const std::string& folderPath, const char* value) {
    if (!sessionBusAvailable())
        return {GioIconEdit::NoSessionBus, "no session bus"};
    std::unique_ptr<GFile, Unref> folder(g_file_new_for_path(folderPath.c_str()));
    GError* error = nullptr;
    // An invalid type with a null value is GIO's way of unsetting an attribute.
    const gboolean done =
        value ? g_file_set_attribute_string(folder.get(), kAttribute, value, G_FILE_QUERY_INFO_NONE,
                                            nullptr, &error)
              : g_file_set_attribute(folder.get(), kAttribute, G_FILE_ATTRIBUTE_TYPE_INVALID,
                                     nullptr, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (!done)
        return failure(error);
    return {GioIconEdit::Done, {}};
}

} // namespace

bool sessionBusAvailable() {
    // A non-empty address is taken at its word, with no connection tried. Otherwise the usual
    // socket is looked for: "/run/user/1000" leads to "/run/user/1000/bus".
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GioIconEdit setGioFolderIcon(const std::string& folderPath, const std::string& picturePath) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(picturePath.c_str(), nullptr, &error);
    if (!uri)
        return failure(error);
    const GioIconEdit edit = setAttribute(folderPath, uri);
    g_free(uri);
    return edit;
}

GioIconEdit clearGioFolderIcon(const std::string& folderPath) {
    return setAttribute(folderPath, nullptr);
}

} // namespace platform::icons
