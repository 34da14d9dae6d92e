// The transfer tool's command line: every position lands whole in its field of the record,
// the optional positions only for the counts that carry them, the speed cap is read as a
// saturated 32-bit integer divided by 8, and quote stripping removes exactly one enclosing
// pair.
#include "transfer/TransferArguments.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using haulquill::FillTransferArguments;
using haulquill::ParseSendSpeedLimit;
using haulquill::StripEnclosingQuotes;
using haulquill::TransferArguments;

namespace {

// Aborting, rather than returning an error, is what makes libFuzzer report the input as a crash
// and save it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "transfer_arguments: %s\n", what);
    std::abort();
}

// The speed cap read the long way: the whole number first, then held to 32 bits.
std::int64_t expectedSpeedLimit(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    // At most one sign is taken: in "+-5" the digit scan stops at once on the '-', and the value
    // is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    std::string number = text.substr(i, digits - i);
    // Leading zeros would spoil the length comparison below. For "000" nothing is found, so npos
    // erases the whole string, and the empty number counts as 0.
    number.erase(0, number.find_first_not_of('0'));
    // Without leading zeros, a longer number is larger and equal lengths compare as text, so stoll
    // only ever sees ten digits or fewer and cannot throw out_of_range.
    const std::string limit = negative ? "2147483648" : "2147483647";
    std::int64_t value;
    if (number.size() > limit.size() || (number.size() == limit.size() && number > limit))
        value = negative ? -2147483648LL : 2147483647LL;
    else
        value = (negative ? -1 : 1) * (number.empty() ? 0 : std::stoll(number));
    // The division comes after the clamp and truncates toward zero: "99999999999" is held to
    // 2147483647 and gives 268435455, while "-9" gives -1.
    return value / 8;
}

void checkStrip(const std::string& value) {
    std::string copy = value;
    // The size test keeps a lone quote, which is both front and back, from counting as a pair.
    const bool enclosed = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (StripEnclosingQuotes(copy) != enclosed)
        fail("quote stripping misjudged whether the value is enclosed");
    if (copy != (enclosed ? value.substr(1, value.size() - 2) : value))
        fail("quote stripping changed more than one enclosing pair");
}

} // namespace

// Input: the positions after the program's path, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The program's name takes index 0, so indexes here match those of argv.
    std::vector<std::string> positions{"Haulquill"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            positions.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The last piece is added even when empty, so k NUL bytes make k + 2 positions and only inputs
    // with 10 to 12 of them pass the count check below.
    positions.push_back(current);

    // This runs before the count check, so inputs with too few or too many positions still
    // exercise both helpers.
    for (const auto& p : positions) {
        if (ParseSendSpeedLimit(p.c_str()) != expectedSpeedLimit(p))
            fail("the speed cap is misread");
        checkStrip(p);
    }

    const int count = static_cast<int>(positions.size());
    if (count < 12 || count > 14)
        return 0;
    std::vector<const char*> argv;
    for (const auto& p : positions)
        argv.push_back(p.c_str());
    // The pointers borrow from positions, which must not change while argv is in use.
    argv.push_back(nullptr);
    const TransferArguments record = FillTransferArguments(count, argv.data());
    const std::string* fields[] = {&record.key,          &record.pid,     &record.username,
                                   &record.fileName,     &record.path,    &record.pcDescription,
                                   &record.lastModified, &record.fileSize};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        if (*fields[i] != positions[i + 1])
            fail("a text position did not land whole in its field");
    if (record.argumentCount != count || record.url != positions[10] ||
        record.transaction != positions[11] ||
        record.sendSpeedLimit != expectedSpeedLimit(positions[9]))
        fail("the address, transaction or speed cap is not the record's");
    if (record.partNo != (count == 14 ? positions[12] : "0") ||
        record.partCount != (count == 14 ? positions[13] : "0"))
        fail("part numbers taken from the wrong count of positions");
    // Index 12 has two meanings: the output with 13 positions, the part number with 14.
    if (record.outputArgument != (count == 13 ? std::optional(positions[12]) : std::nullopt))
        fail("the output position taken from the wrong count of positions");
    return 0;
}
