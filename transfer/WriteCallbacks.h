#pragma once
// libcurl write callbacks: the upload collects the reply in memory, the download writes it
// straight to its output file.

#include <cstddef>
#include <string>

namespace haulquill {

// The upload reply collected so far.
struct ResponseBuffer {
    std::string memory;
};

// Appends the chunk to the ResponseBuffer behind userData. Always takes the whole chunk: the
// collector never makes libcurl abort the transfer.
std::size_t WriteMemoryCallback(char* contents, std::size_t size, std::size_t count,
                                void* userData);

// Writes the chunk to the PendingOutputFile behind userData; returns the number of items
// written, so a short write ends the transfer with an error.
std::size_t WriteCallback(char* contents, std::size_t size, std::size_t count, void* userData);

} // namespace haulquill
