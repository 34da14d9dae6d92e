/*
 * Sets or clears a folder's icon attribute through GIO functions reached by a table of pointers,
 * which may be unavailable. Both public edits end in setAttribute(), which checks for a session
 * bus before it touches GIO; setting first turns the picture's path into a URI. GIO's errors are
 * turned into outcomes by failure().
 */
#include "platform/icons/GioFolderIcon.h"

#include "platform/gio/Gio.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace platform::icons {
namespace {

constexpr char kAttribute[] = "metadata::custom-icon";

// The deleter carries the function table because the release function is reached only through it.
struct Unref {
    const gio::Functions* gio;
    void operator()(GFile* file) const { gio->objectUnref(file); }
};

// Takes over error and frees it. The message is copied into the result before clearError(), which
// would leave it dangling. A null error gives Failed with "unknown error".
GioIconEdit failure(const gio::Functions& gio, GError* error) {
    const bool unsupported = gio.errorMatches(error, gio.ioErrorQuark(), G_IO_ERROR_NOT_SUPPORTED);
    GioIconEdit edit{unsupported ? GioIconEdit::NoMetadataStore : GioIconEdit::Failed,
                     error ? error->message : "unknown error"};
    gio.clearError(&error);
    return edit;
}

const GioIconEdit noGio{GioIconEdit::Failed, "GIO cannot be loaded"};

// Sets the attribute, or unsets it when value is null.
GioIconEdit setAttribute(const std::string& folderPath, const char* value) {
    if (!sessionBusAvailable())
        return {GioIconEdit::NoSessionBus, "no session bus"};
    const gio::Functions* gio = gio::functions();
    if (!gio)
        return noGio;
    std::unique_ptr<GFile, Unref> folder(gio->fileNewForPath(folderPath.c_str()), Unref{gio});
    GError* error = nullptr;
    // A null value with the type INVALID is GIO's way of unsetting an attribute, so clearing needs
    // a different call from setting a string.
    const gboolean done =
        value ? gio->fileSetAttributeString(folder.get(), kAttribute, value, G_FILE_QUERY_INFO_NONE,
                                            nullptr, &error)
              : gio->fileSetAttribute(folder.get(), kAttribute, G_FILE_ATTRIBUTE_TYPE_INVALID,
                                      nullptr, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (!done)
        return failure(*gio, error);
    return {GioIconEdit::Done, {}};
}

} // namespace

bool sessionBusAvailable() {
    // An address that is set but empty counts as none, and the socket is tried next.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GioIconEdit setGioFolderIcon(const std::string& folderPath, const std::string& picturePath) {
    // GIO is needed here for the URI, before setAttribute() looks for a bus. With neither present,
    // setting therefore reports Failed, while clearing reports NoSessionBus.
    const gio::Functions* gio = gio::functions();
    if (!gio)
        return noGio;
    GError* error = nullptr;
    gchar* uri = gio->filenameToUri(picturePath.c_str(), nullptr, &error);
    if (!uri)
        return failure(*gio, error);
    const GioIconEdit edit = setAttribute(folderPath, uri);
    // The URI belongs to this function and must be freed by GIO's own free, after setAttribute()
    // has finished with it.
    gio->free(uri);
    return edit;
}

GioIconEdit clearGioFolderIcon(const std::string& folderPath) {
    return setAttribute(folderPath, nullptr);
}

} // namespace platform::icons
