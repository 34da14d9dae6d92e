#include "CorrimontMenulet/protocol/ReplyReader.h"

#include "CorrimontMenulet/protocol/Utf8.h"

#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace menulet::protocol {
namespace {

// Digit of the first reply line in text, or nullopt.
std::optional<char> findReply(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString("gotoresult:[01]\n"), 0, status));
    if (!pattern)
        return std::nullopt;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->find())
        return std::nullopt;
    // The match is ASCII, so its last but one unit is the digit.
    const int32_t end = matcher->end(status);
    return static_cast<char>(subject.charAt(end - 2));
}

} // namespace

std::optional<std::string> ReplyReader::append(std::string_view bytes) {
    buffer_.append(bytes);
    if (!isAscii(buffer_))
        return std::nullopt;
    if (!found_) {
        if (auto digit = findReply(buffer_)) {
            found_ = true;
            handled_ = *digit == '1';
        }
    }
    return buffer_;
}

} // namespace menulet::protocol
