#include "Plinthwise/PostInstall.h"

#include "Plinthwise/JavaRuntime.h"
#include "Plinthwise/Marker.h"
#include "Plinthwise/PrivateTempFile.h"
#include "Plinthwise/Scripts.h"
#include "platform/bundle/ProductPaths.h"
#include "platform/script/Script.h"

namespace plinthwise {
namespace {

const std::string settingsFolder(platform::bundle::product::settings);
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
    ignoringFailure([] { (void)createEmptyMarker(settingsFolder, markerName); });
}

} // namespace plinthwise
