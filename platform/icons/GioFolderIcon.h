#pragma once
// A folder's custom icon in GIO's metadata store ("metadata::custom-icon", a file URI of a
// picture), which GNOME Files, Nemo and Caja show. The store is a daemon reached over the
// session bus; without one the attribute cannot be set, and nothing is tried.

#include <string>

namespace platform::icons {

struct [[nodiscard]] GioIconEdit {
    enum Outcome {
        Done,
        NoSessionBus,    // no session bus address and no bus socket in the runtime folder
        NoMetadataStore, // GIO runs without the metadata store (no daemon for it)
        Failed,
    };
    Outcome outcome;
    std::string detail; // for a log line
};

// Whether a session bus can be reached without starting one: an address in the environment
// or the bus socket in the user's runtime folder. GIO would otherwise try to launch a bus.
bool sessionBusAvailable();

GioIconEdit setGioFolderIcon(const std::string& folderPath, const std::string& picturePath);
GioIconEdit clearGioFolderIcon(const std::string& folderPath);

} // namespace platform::icons
