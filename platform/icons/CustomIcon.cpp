#include "platform/icons/CustomIcon.h"

#include "platform/bytes/BigEndian.h"
#include "platform/files/UniqueFd.h"
#include "platform/icons/AppleDouble.h"
#include "platform/icons/ResourceFork.h"
#include "platform/icons/SidecarFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::icons {
namespace {

namespace fs = std::filesystem;
using namespace finder_flags;

// The real location of the item, so that the sidecar sits beside the folder itself
// (trailing slashes, "." and symbolic links resolved).
std::optional<std::string> canonicalPath(const std::string& path) {
    // The error code overload reports a path that cannot be resolved as nullopt instead of
    // throwing.
    std::error_code ec;
    auto real = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return real.string();
}

// Marks the folder as having a custom icon in the sidecar beside it: a new sidecar when there
// is none, else only its flags change.
bool markCustomIcon(const std::string& folder, const struct stat& folderStatus) {
    const auto path = sidecarPathFor(folder);
    if (!path)
        return false;
    const auto content = readSidecar(*path);
    if (content.missing) {
        FinderInfo info;
        info.setFlags(kHasCustomIcon);
        const auto bytes = AppleDouble::make(info, std::nullopt);
        return bytes && createSidecar(*path, *bytes, folderStatus);
    }
    if (!content.file)
        return false;
    AppleDouble file = *content.file;
    auto info = file.finderInfo();
    if (!info)
        return false;
    info->setFlags(static_cast<std::uint16_t>((info->flags() | kHasCustomIcon) & ~kHasBeenInited));
    if (!file.setFinderInfo(*info))
        return false;
    return rewriteSidecar(*path, content.file->bytes(), file.bytes());
}

} // namespace

bool setFolderIcon(const IconFamily& family, const std::string& folderPath) {
    struct stat folderStatus {};
    if (::stat(folderPath.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode))
        return false;
    const auto folder = canonicalPath(folderPath);
    if (!folder)
        return false;
    const std::string base = *folder == "/" ? "" : *folder;
    const std::string iconFile = base + "/" + kIconFileName;
    const std::string iconSidecar = base + "/._" + kIconFileName;

    // An old icon file goes, with its sidecar (the Mac removes both together).
    if (::unlink(iconFile.c_str()) != 0 && errno != ENOENT)
        return false;
    if (!removeFileIfPresent(iconSidecar))
        return false;

    platform::files::UniqueFd fd(
        ::open(iconFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return false;
    struct stat iconStatus {};
    const bool created = ::fstat(fd.get(), &iconStatus) == 0;
    if (!fd.close() || !created)
        return false;

    ResourceFork fork;
    fork.put({be::fourCC("icns"), kCustomIconResourceId, std::nullopt, 0, family.bytes()});
    const auto forkBytes = fork.serialize();
    if (!forkBytes)
        return false;
    const auto sidecar = AppleDouble::make(
        FinderInfo::forFile(be::fourCC("icon"), be::fourCC("MACS"), kIsInvisible), *forkBytes);
    if (!sidecar || !createSidecar(iconSidecar, *sidecar, iconStatus))
        return false;

    return markCustomIcon(*folder, folderStatus);
}

bool removeCustomIcon(const std::string& itemPath) {
    struct stat itemStatus {};
    if (::stat(itemPath.c_str(), &itemStatus) != 0)
        return false;
    const auto item = canonicalPath(itemPath);
    if (!item)
        return false;
    const auto path = sidecarPathFor(*item);
    if (!path)
        return false;
    const bool isFolder = S_ISDIR(itemStatus.st_mode);

    const auto content = readSidecar(*path);
    if (!content.missing) {
        if (!content.file)
            return false;
        AppleDouble file = *content.file;
        if (const auto forkBytes = file.resourceFork(); forkBytes && !isFolder) {
            auto fork = ResourceFork::parse(*forkBytes);
            if (!fork)
                return false;
            if (fork->erase(be::fourCC("icns"), kCustomIconResourceId)) {
                const auto rewritten = fork->serialize();
                if (!rewritten || !file.setResourceFork(*rewritten))
                    return false;
            }
        }
        if (auto info = file.finderInfo()) {
            info->setFlags(
                static_cast<std::uint16_t>(info->flags() & ~(kHasCustomIcon | kHasBeenInited)));
            // A layout that refuses the information keeps the flags; the fork's edit still goes.
            (void)file.setFinderInfo(*info);
        }
        const bool done = file.holdsNothing()
                              ? removeFileIfPresent(*path)
                              : rewriteSidecar(*path, content.file->bytes(), file.bytes());
        if (!done)
            return false;
    }

    if (!isFolder)
        return true;
    const std::string base = *item == "/" ? "" : *item;
    const bool iconGone = removeFileIfPresent(base + "/" + kIconFileName);
    return removeFileIfPresent(base + "/._" + kIconFileName) && iconGone;
}

} // namespace platform::icons
