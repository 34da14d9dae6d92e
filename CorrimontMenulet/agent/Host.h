#pragma once
// What the controller needs of the system besides the network and the screen: child
// programs, marker files, file existence and the system log.

#include <string>
#include <vector>

namespace menulet::agent {

class Host {
  public:
    virtual ~Host() = default;

    // Runs program with args (no shell) and returns its standard output, read to its end or
    // until the wait limit; raises std::runtime_error when it cannot be started.
    virtual std::string runTask(const std::string& program,
                                const std::vector<std::string>& args) = 0;
    // An empty file at path, or a new modification time for an existing one; never raises.
    virtual void createMarker(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual std::string expandTilde(const std::string& path) = 0;
    virtual void log(const std::string& text) = 0;
};

} // namespace menulet::agent
