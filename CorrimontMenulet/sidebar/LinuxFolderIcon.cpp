/*
 * Sets and clears a folder's icon in two separate places, GIO's metadata and the .directory file,
 * and lists or unlists the Mac icon file in .hidden. Each platform call hands back an edit record
 * that goes straight to a log helper; callers get no result, and a reported failure in one step
 * does not keep the next from running. No state is kept between calls: what the folder holds on
 * disk decides.
 */
#include "CorrimontMenulet/sidebar/LinuxFolderIcon.h"

#include "platform/files/Files.h"
#include "platform/icons/CustomIcon.h"
#include "platform/icons/DirectoryIcon.h"
#include "platform/icons/GioFolderIcon.h"
#include "platform/icons/HiddenList.h"
#include "platform/log/Log.h"

namespace menulet::sidebar {

namespace {

using platform::icons::DirectoryIconEdit;
using platform::icons::GioIconEdit;

void logGio(const GioIconEdit& edit) {
    switch (edit.outcome) {
    case GioIconEdit::Done:
        break;
    case GioIconEdit::NoSessionBus:
        platform::log::line("no session bus: folder icon in GIO's metadata skipped");
        break;
    case GioIconEdit::NoMetadataStore:
        platform::log::line("no GIO metadata store (" + edit.detail +
                            "): folder icon in GIO's metadata skipped");
        break;
    case GioIconEdit::Failed:
        platform::log::line("folder icon in GIO's metadata: " + edit.detail);
        break;
    }
}

// Shared by the .directory and .hidden edits. Outcomes other than LeftAlone and Failed log
// nothing.
void logFolderFile(const platform::icons::FolderFileEdit& edit, const std::string& leftAlone,
                   const std::string& failed) {
    using platform::icons::FolderFileEdit;
    if (edit.outcome == FolderFileEdit::LeftAlone)
        platform::log::line(leftAlone + ": " + edit.detail);
    else if (edit.outcome == FolderFileEdit::Failed)
        platform::log::line(failed + ": " + edit.detail);
}

void logDirectory(const DirectoryIconEdit& edit) {
    logFolderFile(edit, "folder icon for KDE not set", "folder icon for KDE");
}

bool holdsMacIconFile(const std::string& folderPath) {
    return platform::files::exists(
        platform::icons::fileInFolder(folderPath, platform::icons::kIconFileName));
}

void logHidden(const platform::icons::FolderFileEdit& edit) {
    logFolderFile(edit, ".hidden left unchanged", "Icon file in .hidden");
}

} // namespace

void setLinuxFolderIcon(const std::string& folderPath, const std::string& picturePath) {
    if (!platform::files::isDirectory(folderPath))
        return;
    logGio(platform::icons::setGioFolderIcon(folderPath, picturePath));
    logDirectory(platform::icons::setDirectoryIcon(folderPath, picturePath));
}

void clearLinuxFolderIcon(const std::string& folderPath) {
    if (!platform::files::isDirectory(folderPath))
        return;
    logGio(platform::icons::clearGioFolderIcon(folderPath));
    logDirectory(platform::icons::removeDirectoryIcon(folderPath));
}

void hideMacIconFile(const std::string& folderPath) {
    // The icon file must already be written when this runs, as in addNookdirToPlaces; otherwise
    // nothing is listed.
    if (holdsMacIconFile(folderPath))
        logHidden(platform::icons::hideInFolder(folderPath, platform::icons::kIconFileName));
}

void unhideMacIconFile(const std::string& folderPath) {
    // The line stays while the icon file does, or file managers would show it again, so the custom
    // icon is removed first. The folder check matters because a missing folder holds no icon file
    // either.
    if (platform::files::isDirectory(folderPath) && !holdsMacIconFile(folderPath))
        logHidden(platform::icons::unhideInFolder(folderPath, platform::icons::kIconFileName));
}

} // namespace menulet::sidebar
