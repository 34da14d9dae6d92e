#pragma once
// The CRC-32 of a file, the same value zlib's crc32 gives.

#include <cstdint>
#include <string>

namespace haulquill {

// Covers the file's length as measured when it is opened; 0 when it cannot be opened (the
// empty file's checksum is 0 too).
std::uint32_t Crc32(const std::string& fileName);

// The same over a file already open for reading; a pipe or device is read to its end.
std::uint32_t Crc32(int fd);

} // namespace haulquill
