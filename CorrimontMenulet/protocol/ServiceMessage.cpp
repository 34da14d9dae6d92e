#include "CorrimontMenulet/protocol/ServiceMessage.h"

#include "CorrimontMenulet/protocol/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace menulet::protocol {
namespace {

constexpr std::string_view displayWord = "display_message";
constexpr std::string_view updateWord = "[SERVICE]updateAvailable";
constexpr std::string_view cloudWord = "qsn_cloud:";

// strtol's reading (blanks, sign, digits; 0 without digits), held to the 32-bit range.
long readInt32(const std::string& text) {
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<long>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

} // namespace

ServiceMessage classify(std::string_view line) {
    if (line.starts_with(displayWord)) {
        // The word and the one character after it, whatever it is, are dropped.
        const std::string_view rest = line.substr(displayWord.size());
        if (rest.empty())
            return message::Ignored{};
        return message::ShowText{std::string(rest.substr(codePointLength(rest)))};
    }
    if (line.starts_with(updateWord))
        return message::UpdateAvailable{};
    if (line.starts_with(cloudWord)) {
        const std::string_view value = line.substr(cloudWord.size());
        if (value.find(':') != std::string_view::npos)
            return message::Ignored{};
        return message::NookdirOffer{readInt32(std::string(value)) != 0};
    }
    return message::Ignored{};
}

} // namespace menulet::protocol
