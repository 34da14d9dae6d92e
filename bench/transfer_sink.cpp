// A loopback HTTP endpoint that never sets the pace, for timing the transfer tool against the
// curl command line: a POST to /upload has its body read into one preallocated buffer and
// dropped, a POST to /download is answered with FILE's bytes straight from the page cache
// (sendfile). One connection at a time; every answer closes its connection.
// Usage: transfer_sink FILE   (prints the port it listens on, then serves until killed)

#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The value of a header (case-insensitive name) in the header block, or empty.
std::string Header(const std::string& head, const char* name) {
    std::string lower = head;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string key = std::string("\r\n") + name + ":";
    const auto at = lower.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = head.find_first_not_of(' ', at + key.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

// The one buffer every upload's bytes land in, at a page boundary: the kernel's copy into a
// buffer a few bytes past one (where a vector's would be) is several times slower on some
// CPUs, and the sink must never set the pace.
alignas(4096) std::array<char, 1 << 20> buffer;

void Serve(int client, const std::string& file) {
    // The request head; whatever body bytes came with it count toward the body.
    std::string head;
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        head.append(buffer.data(), static_cast<std::size_t>(n));
    }
    std::uint64_t have = head.size() - end - 4;
    head.resize(end + 2);
    const std::uint64_t length = std::strtoull(Header(head, "content-length").c_str(), nullptr, 10);
    if (!Header(head, "expect").empty() && !SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n"))
        return;
    while (have < length) {
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        have += static_cast<std::uint64_t>(n);
    }

    if (head.rfind("POST /download", 0) == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0)
            std::exit(1);
        if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(info.st_size) +
                                "\r\nConnection: close\r\n\r\n")) {
            off_t offset = 0;
            while (offset<info.st_size&& ::sendfile(
                       client, fd, &offset, static_cast<std::size_t>(info.st_size - offset))> 0) {
            }
        }
        ::close(fd);
    } else {
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("transfer_sink");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Serve(client, argv[1]);
        ::shutdown(client, SHUT_WR);
        // Drain until the client closes, so it sees the whole answer before any reset.
        while (::recv(client, buffer.data(), buffer.size(), 0) > 0) {
        }
        ::close(client);
    }
}
