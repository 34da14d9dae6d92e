// The splash file's date: any text either is refused or reads as a time that writes back as
// 7-bit ASCII and reads again as the same time, in whichever locale the user runs.
#include "CorrimontMenulet/splash/SplashDateText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace splash = menulet::splash;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "splash_date: %s\n", what);
    std::abort();
}

const char* const locales[] = {"en_US", "de_DE", "ar_EG", "ja_JP", "fa_IR", "th_TH_TRADITIONAL"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving time: its gaps and repeated hours are part of the input.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    return 0;
}

// Input: one byte choosing the user's locale, then the file's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locales[data[0] % std::size(locales)]), status);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto due = splash::parseDueTime(text);
    // Dates beyond the clock's range are held at its ends; those are never written back.
    if (!due || *due == splash::TimePoint::max() || *due == splash::TimePoint::min())
        return 0;
    const std::string written = splash::formatDueTime(*due);
    for (char c : written)
        if (static_cast<unsigned char>(c) >= 0x80)
            fail("a due time was written outside 7-bit ASCII");
    const auto reread = splash::parseDueTime(written);
    if (!reread)
        fail("a written due time does not read back");
    if (*reread != *due)
        fail("a due time changed when written and read back");
    return 0;
}
