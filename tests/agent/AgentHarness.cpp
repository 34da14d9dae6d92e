#include "tests/agent/AgentHarness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace harness {

void startQt() {
    // Qt reads the platform name while the application is constructed, so it must be set before
    // that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they have to live as long as it does; the
    // application itself is never deleted.
    static int argc = 1;
    static char name[] = "CorrimontMenulet";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    (void)app;
}

bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so it is tried at least once even with ms at 0.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

int acceptWithin(int listener, int ms) {
    int accepted = -1;
    spinUntil(
        [&] {
            accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return accepted >= 0;
        },
        ms);
    return accepted;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that is missing or cannot be opened gives an empty string, which running() and log()
    // rely on.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

namespace {

std::vector<std::string> asUser(std::optional<uid_t> user) {
    if (!user)
        return {};
    // setpriv replaces itself with the program after "--", so the spawned pid is the program's own
    // and signals reach it directly.
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(*user),
            "--regid=" + std::to_string(*user), "--clear-groups", "--"};
}

} // namespace

Service::Service(std::vector<std::string> args, const std::string& eventsText,
                 std::optional<uid_t> user)
    : logPath_("/tmp/service.log") {
    std::vector<std::string> argv = asUser(user);
    argv.insert(argv.end(), {"/usr/bin/python3", LOCAL_SERVICE, "--log", logPath_});
    if (!eventsText.empty()) {
        std::ofstream("/tmp/events.txt") << eventsText;
        argv.insert(argv.end(), {"--events", "/tmp/events.txt"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into argv's strings, so argv must not change from here until the spawn.
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe's write end, which carries its ready line.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With this copy left open, the read below would never see the end of the pipe if the child
    // died before printing.
    close(fds[1]);
    // It prints "listening on ..." once it accepts connections.
    std::string first;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        first += c;
    close(fds[0]);
}

Service::~Service() {
    stop();
}

void Service::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Forgets the reaped pid, so the destructor after an explicit stop() does not signal a process
    // that has since taken the number.
    pid_ = -1;
}

std::vector<std::string> Service::log() const {
    return lines(readFile(logPath_));
}

bool Service::waitForLog(const std::string& line, int ms) const {
    return spinUntil(
        [&] {
            // The whole log is read again on each try and lines must match in full; a line written
            // before the call counts too.
            for (const auto& l : log())
                if (l == line)
                    return true;
            return false;
        },
        ms);
}

namespace {

AgentProcess::Options onStderr(int fd) {
    AgentProcess::Options options;
    options.stderrFd = fd;
    return options;
}

} // namespace

AgentProcess::AgentProcess(int stderrFd) : AgentProcess(onStderr(stderrFd)) {}

AgentProcess::AgentProcess(const Options& options) {
    // The agent gets just these three variables, so nothing of the test's own session, such as a
    // display or bus address, reaches it.
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=/root", "PATH=/usr/bin:/bin"};
    std::vector<char*> cenv;
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::vector<std::string> argv = asUser(options.user);
    argv.push_back(MENULET_BINARY);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the child before setpriv does, so the error file is opened with the
    // test's rights even when the agent runs as another user.
    if (options.stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, options.stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, options.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
}

std::optional<int> AgentProcess::waitForExit(int ms) {
    // Sleeps between tries without running the Qt event loop. Once the child has been reaped, a
    // further call returns nullopt at once.
    for (int waited = 0; pid_ > 0 && waited <= ms; waited += 10) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Death by a signal is reported as a shell does it: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

AgentProcess::~AgentProcess() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

double AgentProcess::cpuSeconds() const {
    // Fields 14 and 15 of /proc/PID/stat, after the parenthesised name.
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    // The name may itself hold spaces and parentheses, so the last ")" is sought; two characters
    // on begins field 3. The process must not have been reaped yet, as substr throws on an empty
    // stat.
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i >= 14)
            ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool AgentProcess::running() const {
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    const auto close = stat.rfind(')');
    // The state letter follows ") ". An ended child stays a zombie, Z, until it is waited for;
    // after that there is no stat to read and the answer is false.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void installConsoleOpener() {
    // Without marker files the shell leaves the pattern as it stands, and the -e test drops it.
    // The last echo goes to the caller's output, not to the log.
    std::ofstream("/usr/bin/open")
        << "#!/bin/sh\n"
           "{ echo \"args: $*\"\n"
           "  for f in /tmp/*.pid; do [ -e \"$f\" ] && echo \"marker: $f\"; done\n"
           "  s=/Applications/SkelvanePlus.app/Contents/Resources/settings/splash\n"
           "  [ -e \"$s\" ] && echo \"splash: $(cat \"$s\")\"\n"
           "} >> /tmp/open.log\n"
           "echo started\n";
    // The temporary stream was closed at the end of its statement, so the script is complete
    // before it becomes executable.
    chmod("/usr/bin/open", 0755);
}

std::vector<std::string> openerLog() {
    return lines(readFile("/tmp/open.log"));
}

int listenOnServicePort(int backlog) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9560);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind fails while something else listens on the port, so a running Service makes this
    // return -1.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, backlog) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

} // namespace harness
