#pragma once
// Who holds the other end of a connection on this machine: the user id that owns the peer's
// socket, as the kernel's socket tables ("/proc/net/tcp", "/proc/net/tcp6") tell it. A port on
// the loopback address is open to every local user, so whoever listens there first is only
// the service when the right user owns it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::net {

// The owner of the socket at the far end of fd's connection; nullopt when the tables do not
// say (no such entry any more, no /proc, a peer on another machine). procRoot: where /proc is.
std::optional<uid_t> peerOwner(int fd, const std::string& procRoot = "/proc");

// One end of a connection as the kernel's tables print it: the address as 8 (IPv4) or 32
// (IPv6) hexadecimal digits of the address's 32-bit words in this machine's byte order, the
// port as 4.
struct TableEndpoint {
    std::string address;
    std::uint16_t port = 0;
};

// In one table's text, the owner of the socket whose local end is local and whose remote end
// is remote. What is left of a socket closed on its side (a TIME_WAIT record, in TIME_WAIT or
// FIN_WAIT2) is not found: the kernel shows it as root's whoever owned it.
std::optional<uid_t> ownerInTable(std::string_view table, const TableEndpoint& local,
                                  const TableEndpoint& remote);

} // namespace platform::net
