#pragma once
// Helpers for tests that run the agent inside the sandbox: a Qt application offscreen, the
// stand-in local service as a child process, a stand-in console opener that records its
// arguments and the marker files present, and waiting on the event loop.

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

// Makes the (offscreen) QApplication of this process; call once, inside the sandbox.
void startQt();

// Runs the event loop until done() holds or about ms have passed; returns done().
bool spinUntil(const std::function<bool()>& done, int ms = 5000);
void spinFor(int ms);

// The stand-in service on 127.0.0.1:9560 with extra arguments; stopped on destruction.
class Service {
  public:
    // user: run as that user (same group id), through setpriv.
    explicit Service(std::vector<std::string> args, const std::string& eventsText = "",
                     std::optional<uid_t> user = std::nullopt);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    void stop();
    // Its log ("command gotobackup", "tray ...", "stream open", ...).
    std::vector<std::string> log() const;
    bool waitForLog(const std::string& line, int ms = 5000) const;

  private:
    int pid_ = -1;
    std::string logPath_;
};

// /usr/bin/open that appends "args: ...", "marker: PATH" for each /tmp/*.pid and
// "splash: TEXT" when the bundle's splash file exists, to /tmp/open.log.
void installConsoleOpener();
std::vector<std::string> openerLog();

// The real agent binary, offscreen, its standard error in /tmp/agent.err (or on stderrFd
// when given); ended on destruction.
class AgentProcess {
  public:
    struct Options {
        int stderrFd = -1;
        std::string stderrPath = "/tmp/agent.err"; // when stderrFd is -1
        std::vector<std::string> args;
        std::optional<uid_t> user; // another user's agent (same group id), through setpriv
    };
    explicit AgentProcess(int stderrFd = -1);
    explicit AgentProcess(const Options& options);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;
    double cpuSeconds() const; // user + system time so far
    bool running() const;      // started and not ended (nor a zombie)
    int pid() const { return pid_; }
    // Its exit status when it ends within ms (it is reaped then), else nullopt.
    std::optional<int> waitForExit(int ms);

  private:
    int pid_ = -1;
};

// A listening socket on 127.0.0.1:9560 standing for the service; -1 when it cannot be made.
int listenOnServicePort(int backlog);
// Accepts one connection on listener within about ms, running the event loop meanwhile; its
// descriptor (non-blocking, close-on-exec), or -1.
int acceptWithin(int listener, int ms);

std::string readFile(const std::string& path);
std::vector<std::string> lines(const std::string& text);

} // namespace harness
