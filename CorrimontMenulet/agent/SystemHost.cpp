#include "CorrimontMenulet/agent/SystemHost.h"

#include "CorrimontMenulet/agent/MarkerFile.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/process/ChildProcess.h"

namespace menulet::agent {

std::string SystemHost::runTask(const std::string& program, const std::vector<std::string>& args) {
    platform::process::Options options;
    options.outputTimeout = taskOutputLimit;
    // The run loop waits for the output only: an opener that closes its output and stays
    // on (a console that never daemonises properly) must not hold the tray.
    options.waitForExit = false;
    return platform::process::run(program, args, options).output;
}

void SystemHost::createMarker(const std::string& path) {
    touchMarkerFile(path);
}

bool SystemHost::exists(const std::string& path) {
    return platform::files::exists(path);
}

std::string SystemHost::expandTilde(const std::string& path) {
    return platform::files::expandTilde(path);
}

void SystemHost::log(const std::string& text) {
    platform::log::line(text);
}

} // namespace menulet::agent
