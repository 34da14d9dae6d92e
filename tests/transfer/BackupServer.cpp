/*
 * Runs a Python server as a child process and turns its log into request records. The constructor
 * starts the script with a pipe as its standard output and blocks until the port arrives on it, so
 * url() is usable once construction succeeds. After that, the log file is the only thing read back
 * from the server, and requests() parses it afresh on each call. The destructor stops the child
 * before deleting the folder.
 */
#include "tests/transfer/BackupServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Empty fields are kept: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty field,
// so the caller can read the first field without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// The log writes bytes outside printable ASCII (and the backslash) as \xNN.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // All four characters must be there: in "\x41" the last has index 3, and 41 in base 16
        // gives 'A'. A shorter tail is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

BackupServer::BackupServer() {
    char pattern[] = "/tmp/backup-server-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    folder_ = pattern;
    storage_ = folder_ + "/storage";
    log_ = folder_ + "/log";

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<std::string> args{"python3", BACKUP_SERVER_SCRIPT, "--storage", storage_, "--log",
                                  log_};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (rc != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start python3");
    }
    // The first line is the port; the server is listening by the time it is written.
    std::string line;
    char c;
    // Ends at the newline or when the pipe closes. The parent has to close its own write end
    // first, or a child that died early would leave this read waiting forever. An empty line
    // becomes port 0 and throws below.
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ::close(pipeEnds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0)
        throw std::runtime_error("the backup server did not start");
}

BackupServer::~BackupServer() {
    // kill with -1 would signal every process it may reach, hence the guard. Waiting reaps the
    // child and ends its writes before the folder goes.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string BackupServer::url(const std::string& query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/form" + query;
}

std::vector<LoggedRequest> BackupServer::requests() const {
    std::vector<LoggedRequest> requests;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting comes before unescaping, so a tab logged as \x09 stays inside its field. A
        // request line opens a record and the other kinds fill the newest one, so it has to come
        // first; unknown kinds are skipped.
        auto f = SplitTabs(line);
        if (f[0] == "request") {
            requests.emplace_back();
            requests.back().path = Unescape(f.at(3));
        } else if (f[0] == "field") {
            LoggedPart part;
            part.name = Unescape(f.at(1));
            part.value = Unescape(f.at(2));
            requests.back().parts.push_back(part);
        } else if (f[0] == "file") {
            LoggedPart part;
            part.isFile = true;
            part.name = Unescape(f.at(1));
            part.fileName = Unescape(f.at(2));
            part.contentType = Unescape(f.at(3));
            part.size = std::stoull(f.at(4));
            part.crc = static_cast<std::uint32_t>(std::stoul(f.at(5)));
            part.storedPath = Unescape(f.at(6));
            requests.back().parts.push_back(part);
        } else if (f[0] == "body") {
            requests.back().bodyBytes = std::stoull(f.at(1));
            requests.back().firstByte = std::stod(f.at(2));
            requests.back().lastByte = std::stod(f.at(3));
        } else if (f[0] == "outcome") {
            requests.back().outcome = Unescape(f.at(1));
        }
    }
    return requests;
}

int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces leave the port zero, which asks the kernel to choose one; getsockname reads the
    // choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, before the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
