#pragma once
// The date arithmetic of the language on automation dates (days since 30 December 1899, the time
// of day as the fraction; before that day the fraction counts forward from the day's midnight).
// Parts, texts and the calendar come from the component layer, so a date reads and writes the
// same in a script as in a VARIANT handed to a component.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Variant.h"

namespace vm::script::detail {

// Reads a date text as the component layer does ("yyyy-mm-dd", "m/d/yyyy", a time "h:mm[:ss]"
// with an optional AM/PM, or a date and a time). False when the text is no valid date.
bool ParseDateText(std::string_view text, double& out);
// The text of a date as the component layer writes it.
std::string FormatDate(double date);
// The calendar parts of a date; false outside the years 100 to 9999.
bool PartsOfDate(double date, vm::com::DateParts& parts);

// DateAdd: `count` (whole) units of `interval` ("yyyy", "q", "m", "y", "d", "w", "ww", "h", "n",
// "s") added; a step in months keeps the day, cut to the last day of a shorter month. False for an
// unknown interval or a result outside the years 100 to 9999.
bool AddToDate(std::string_view interval, double count, double date, double& out);
// DateDiff: the number of `interval` boundaries crossed from `from` to `to`; false for an unknown
// interval or a date outside the years 100 to 9999.
bool DateDifference(std::string_view interval, double from, double to, std::int64_t& out);

// The local date and time of a calendar time in seconds since 1970 (UTC).
double DateOfCalendarSeconds(std::int64_t seconds);

}  // namespace vm::script::detail
