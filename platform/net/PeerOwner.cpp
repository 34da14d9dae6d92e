#include "platform/net/PeerOwner.h"

#include "platform/files/Files.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace platform::net {
namespace {

// A socket closed on its side lives on as a small TIME_WAIT record (in the state TIME_WAIT or
// FIN_WAIT2), which the kernel shows with the timer 3 and as root's whoever owned it.
constexpr std::string_view timeWait = "06";
constexpr std::string_view timeWaitTimer = "03:";

std::string words(const void* address, std::size_t size) {
    std::string out;
    for (std::size_t at = 0; at < size; at += 4) {
        std::uint32_t word;
        std::memcpy(&word, static_cast<const char*>(address) + at, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", word);
        out += hex;
    }
    return out;
}

// The address as the IPv4 table prints it, or as the IPv6 one does (where an IPv4 address
// is mapped: a listener on both families takes IPv4 connections too).
struct Forms {
    std::optional<TableEndpoint> v4, v6;
};

Forms forms(const sockaddr_storage& a) {
    Forms out;
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        in6_addr mapped{};
        mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
        std::memcpy(&mapped.s6_addr[12], &in.sin_addr, 4);
        out.v4 = TableEndpoint{words(&in.sin_addr, 4), ntohs(in.sin_port)};
        out.v6 = TableEndpoint{words(&mapped, 16), ntohs(in.sin_port)};
    } else if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        out.v6 = TableEndpoint{words(&in6.sin6_addr, 16), ntohs(in6.sin6_port)};
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
            out.v4 = TableEndpoint{words(&in6.sin6_addr.s6_addr[12], 4), ntohs(in6.sin6_port)};
    }
    return out;
}

bool sameEnd(std::string_view field, const TableEndpoint& end) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || field.substr(0, colon) != end.address)
        return false;
    unsigned port = 0;
    const auto digits = field.substr(colon + 1);
    const auto [last, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), port, 16);
    return error == std::errc() && last == digits.data() + digits.size() && port == end.port;
}

} // namespace

std::optional<uid_t> ownerInTable(std::string_view table, const TableEndpoint& local,
                                  const TableEndpoint& remote) {
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    while (!table.empty()) {
        const auto end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size() && fields.size() < 8;) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string_view::npos)
                break;
            const auto stop = std::min(line.find(' ', at), line.size());
            fields.push_back(line.substr(at, stop - at));
            at = stop;
        }
        if (fields.size() < 8 || !sameEnd(fields[1], local) || !sameEnd(fields[2], remote) ||
            fields[3] == timeWait || fields[5].starts_with(timeWaitTimer))
            continue;
        uid_t uid = 0;
        const auto [last, error] =
            std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
        if (error == std::errc() && last == fields[7].data() + fields[7].size())
            return uid;
    }
    return std::nullopt;
}

std::optional<uid_t> peerOwner(int fd, const std::string& procRoot) {
    sockaddr_storage ours{}, theirs{};
    socklen_t oursLen = sizeof ours, theirsLen = sizeof theirs;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &oursLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsLen) != 0)
        return std::nullopt;
    // The peer's socket: its local end is our remote one and the other way round.
    const Forms here = forms(ours), there = forms(theirs);
    if (here.v4 && there.v4)
        if (auto table = files::readAll(procRoot + "/net/tcp"))
            if (auto uid = ownerInTable(*table, *there.v4, *here.v4))
                return uid;
    if (here.v6 && there.v6)
        if (auto table = files::readAll(procRoot + "/net/tcp6"))
            return ownerInTable(*table, *there.v6, *here.v6);
    return std::nullopt;
}

} // namespace platform::net
