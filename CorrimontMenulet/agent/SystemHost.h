#pragma once
// The controller's Host on the real system.

#include "CorrimontMenulet/agent/Host.h"

#include <chrono>

namespace menulet::agent {

class SystemHost : public Host {
  public:
    // How long a child program may take to close its output (the console opener returns at
    // once; a hung one must not freeze the tray). The child's end is never waited for: one
    // still running is reaped later.
    static constexpr std::chrono::milliseconds taskOutputLimit{4000};

    std::string runTask(const std::string& program, const std::vector<std::string>& args) override;
    void createMarker(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string expandTilde(const std::string& path) override;
    void log(const std::string& text) override;
};

} // namespace menulet::agent
