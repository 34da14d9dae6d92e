#include "PostInstall.h"

#include "JavaRuntime.h"
#include "Marker.h"
#include "PrivateTempFile.h"
#include "Script.h"
#include "Scripts.h"

namespace plinthwise {
namespace {

const char* const settingsFolder = "/Applications/SkelvanePlus.app/Contents/Resources/settings";
const char* const markerName = "osxinstall.pid";

// Each step's result and failures are its own; the next step runs regardless.
template <typename Step> void ignoringFailure(Step step) {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

void runPostInstall() {
    ignoringFailure([] {
        const bool is64 = is64BitRuntime(javaVersionText());
        platform::script::run(is64 ? jarScript64() : jarScript32());
    });
    ignoringFailure([] {
        // Without the file the last two commands fail harmlessly; the others still matter.
        const std::string loginItemFile = writePrivateTempFile(loginItemScript()).value_or("");
        platform::script::run(administratorScript(loginItemFile));
    });
    ignoringFailure([] { createEmptyMarker(settingsFolder, markerName); });
}

} // namespace plinthwise
