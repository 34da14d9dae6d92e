#include "CorrimontMenulet/splash/SplashDateText.h"

#include <memory>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace menulet::splash {
namespace {

constexpr char16_t dueTimePattern[] = u"MM/dd/yyyy hh:mma";

// A fresh formatter per use picks up the current default time zone and locale; the
// schedule runs once per timer tick, so the cost does not matter.
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto format =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(dueTimePattern), locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setLenient(false);
    return format;
}

std::optional<UDate> parseWith(const icu::Locale& locale, const icu::UnicodeString& text) {
    auto format = makeFormat(locale);
    if (!format)
        return std::nullopt;
    icu::ParsePosition pos(0);
    UDate date = format->parse(text, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != text.length())
        return std::nullopt;
    return date;
}

icu::Locale fixedLocale() {
    return icu::Locale("en_US_POSIX");
}

} // namespace

std::string formatDueTime(TimePoint time) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    std::string out;
    if (auto format = makeFormat(fixedLocale())) {
        icu::UnicodeString text;
        format->format(static_cast<UDate>(millis.count()), text);
        text.toUTF8String(out);
    }
    return out;
}

std::optional<TimePoint> parseDueTime(std::string_view text) {
    // Also keeps the length within ICU's int32_t.
    if (text.size() > maxDueTimeText)
        return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto date = parseWith(fixedLocale(), unicode);
    const icu::Locale& user = icu::Locale::getDefault();
    if (!date && std::string_view(user.getName()) != fixedLocale().getName())
        date = parseWith(user, unicode);
    if (!date)
        return std::nullopt;
    // ICU reads years the clock cannot hold (9999 is a valid "yyyy"); such a time is held at
    // the clock's end instead of overflowing it: far future stays not due, far past is due.
    using Millis = std::chrono::duration<double, std::milli>;
    if (*date >= Millis(TimePoint::max().time_since_epoch()).count())
        return TimePoint::max();
    if (*date <= Millis(TimePoint::min().time_since_epoch()).count())
        return TimePoint::min();
    auto millis = std::chrono::milliseconds(static_cast<long long>(*date));
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(millis));
}

} // namespace menulet::splash
