/*
 * Caps the read at 257 bytes, one over the limit, so that parseDueTime rejects an overlong file by
 * its length.
 */
#include "CorrimontMenulet/splash/SplashFile.h"

#include "CorrimontMenulet/splash/SplashDateText.h"
#include "platform/files/Files.h"

namespace menulet::splash {

std::optional<std::string> readSplashFile(const std::string& path) {
    return platform::files::readAll(path,
                                    {.maxBytes = maxDueTimeText + 1, .followFinalLink = false});
}

} // namespace menulet::splash
