#pragma once
// The splash file's one line: a due time as "MM/dd/yyyy hh:mma" in the system time zone.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace menulet::splash {

using TimePoint = std::chrono::system_clock::time_point;

// Far longer than any date in the pattern; a longer text is no date.
inline constexpr std::size_t maxDueTimeText = 256;

// Always 7-bit ASCII ("06/15/2026 09:05PM"): written with a fixed English locale, whatever
// the user's, so the file can hold it and the next read gets it back. Seconds are dropped.
std::string formatDueTime(TimePoint time);

// The whole text in the pattern, tried with the fixed English locale first and then with the
// user's default locale (files written by older versions in the user's language still
// count). A trailing line end is allowed; nullopt when the text is not such a date. A date
// beyond the clock's range gives the clock's first or last time.
std::optional<TimePoint> parseDueTime(std::string_view text);

} // namespace menulet::splash
