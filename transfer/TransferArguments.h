#pragma once
// The tool's positional arguments as one record, filled once by main and read by the two
// requests. Text fields take any length whole. The fields' names, FillTransferArguments and
// StripEnclosingQuotes are the product's own, kept as they are.

#include <cstdint>
#include <optional>
#include <string>

namespace haulquill {

struct TransferArguments {
    int argumentCount = 0; // positions including the program's own path
    std::string key;
    std::string pid;
    std::string username;
    std::string fileName;
    std::string path;
    std::string pcDescription;
    std::string lastModified;
    std::string fileSize;
    std::int64_t sendSpeedLimit = 0; // bytes per second, 0 for no cap
    std::string url;
    std::string transaction;
    std::string partNo = "0";
    std::string partCount = "0";
    // Position 12 of a 13-position call, kept for the download request, which echoes it and
    // makes it the output path.
    std::optional<std::string> outputArgument;
    std::string outputPath;
};

// Fills the record from a command line of 12, 13 or 14 positions (quotes not yet removed).
TransferArguments FillTransferArguments(int argumentCount, const char* const* arguments);

// The upload speed cap from position 9: the leading decimal integer (white space and one
// sign allowed, no digits gives 0) as a 32-bit value, saturated at its range, divided by 8.
std::int64_t ParseSendSpeedLimit(const char* text);

// Removes one pair of enclosing double quotes; returns whether it did.
bool StripEnclosingQuotes(std::string& value);

} // namespace haulquill
