/*
 * Compares two paths byte for byte first and only then by canonical decomposition, so an "é" held
 * as one code point equals "e" with a combining accent. A path that cannot be decomposed equals
 * nothing but its own bytes.
 */
#include "CorrimontMenulet/sidebar/SamePath.h"

#include <optional>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace menulet::sidebar {

namespace {

std::optional<icu::UnicodeString> decomposed(const std::string& utf8) {
    // Strict conversion: a lenient one would turn every invalid byte into U+FFFD and make
    // different paths look equal.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    // Measuring without a buffer reports overflow for valid non-empty text, so that status is the
    // good outcome here.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    // ICU calls do nothing when handed a failed status, and the overflow counts as one.
    status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto result = nfd->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

} // namespace

bool samePath(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    const auto da = decomposed(a);
    const auto db = decomposed(b);
    return da && db && *da == *db;
}

} // namespace menulet::sidebar
