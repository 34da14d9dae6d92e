/*
 * Maps the command line by fixed position into one record of copied strings, with the speed cap
 * parsed on the way. Quotes stay on until the caller strips them from the fields it chooses.
 */
#include "transfer/TransferArguments.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace haulquill {

TransferArguments FillTransferArguments(int argumentCount, const char* const* arguments) {
    TransferArguments record;
    record.argumentCount = argumentCount;
    // Positions 1 to 11 are read unchecked, so the caller must rule out shorter command lines
    // first.
    record.transaction = arguments[11];
    record.url = arguments[10];
    record.key = arguments[1];
    record.pid = arguments[2];
    record.username = arguments[3];
    record.fileName = arguments[4];
    record.path = arguments[5];
    record.pcDescription = arguments[6];
    record.lastModified = arguments[7];
    record.fileSize = arguments[8];
    record.sendSpeedLimit = ParseSendSpeedLimit(arguments[9]);
    // Position 12 is the part number in a 14-position call but the output path in a 13-position
    // one.
    if (argumentCount == 14) {
        record.partNo = arguments[12];
        record.partCount = arguments[13];
    }
    if (argumentCount == 13)
        record.outputArgument = arguments[12];
    return record;
}

std::int64_t ParseSendSpeedLimit(const char* text) {
    // Hand-rolled rather than strtol: a 32-bit value that saturates instead of overflowing,
    // whatever the width of long.
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // One past highest, so "-2147483648" still negates to exactly lowest.
        if (value > highest + 1)
            value = highest + 1; // stays past the range however many digits follow
    }
    value = negative ? -value : value;
    if (value < lowest)
        value = lowest;
    if (value > highest)
        value = highest;
    // Truncates toward zero: "8000" gives 1000, but "7" gives 0, meaning no cap.
    return value / 8;
}

bool StripEnclosingQuotes(std::string& value) {
    // The size test keeps a lone quote from matching as both ends.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return false;
    value = value.substr(1, value.size() - 2);
    return true;
}

} // namespace haulquill
