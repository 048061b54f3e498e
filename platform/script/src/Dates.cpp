/*
 * Date arithmetic for scripts on automation dates. Texts and calendar parts are converted by the
 * component layer, while steps and differences are computed here. Steps in months work on calendar
 * parts. Steps in days or smaller units go through ToLinear to a plain count of seconds and back
 * through FromLinear, because a date before day 0 cannot be added to as a number. The functions
 * with a bool result return false on unusable input and hold no state between calls.
 */
#include "Dates.h"

#include <cctype>
#include <cmath>
#include <ctime>

#include "platform/com/Bstr.h"

namespace vm::script::detail {

namespace {

// 1 January 100 and 31 December 9999 as day numbers.
constexpr std::int64_t kFirstDay = -657434;
constexpr std::int64_t kLastDay = 2958465;

// C++ division rounds toward zero, which would put the hours just before day 0 into day 0.
// Rounding down keeps them in the day before: -64800 / 86400 gives 0, FloorDiv gives -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A date as seconds counted straight through from day 0, and back: before day 0 the fraction of
// an automation date counts forward from its day's midnight, so the value itself is no plain
// count of days there.
std::int64_t ToLinear(double date) {
  // The integer part names the day and the size of the fraction the time in it, on both sides of
  // day 0. For -1.25 that is day -1 and 21600 seconds, so the result is -86400 + 21600 = -64800.
  const double whole = std::trunc(date);
  std::int64_t days = static_cast<std::int64_t>(whole);
  std::int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += date >= 0 ? 1 : -1;
  }
  return days * 86400 + seconds;  // day -1 at 06:00 lies 18 hours before day 0
}

bool FromLinear(std::int64_t linear, double& out) {
  const std::int64_t days = FloorDiv(linear, 86400);
  const std::int64_t seconds = linear - days * 86400;
  if (days < kFirstDay || days > kLastDay) return false;
  const double fraction = static_cast<double>(seconds) / 86400.0;
  // Before day 0 the fraction is subtracted, since it grows away from zero there. -64800 gives day
  // -1 and 21600 seconds, written as -1 - 0.25 = -1.25.
  out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

// `month` must be 1 to 12, as it indexes the table. A century is a leap year when 400 divides it:
// 2000 has 29 days in February, 1900 has 28.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// `out` is written only on success, so a caller's value survives a text that is no date.
bool ParseDateText(std::string_view text, double& out) {
  const vm::com::Variant source(text);
  vm::com::Variant date;
  if (FAILED(VariantChangeType(&date, &source, 0, VT_DATE))) return false;
  out = date.date;
  return true;
}

std::string FormatDate(double date) {
  vm::com::Variant text;
  const vm::com::Variant source = vm::com::Variant::Date(date);
  if (FAILED(VariantChangeType(&text, &source, 0, VT_BSTR))) return {};
  return std::string(vm::com::BstrView(text.bstrVal));
}

bool PartsOfDate(double date, vm::com::DateParts& parts) { return vm::com::PartsFromDate(date, &parts); }

bool AddToDate(std::string_view interval0, double count, double date, double& out) {
  const std::string interval = Lowered(interval0);
  // The bound keeps the products below within 64 bits: the largest, 1e9 weeks, is about 6e14
  // seconds. It also rejects NaN and infinities before the cast, which would be undefined for
  // them.
  if (!std::isfinite(count) || std::fabs(count) > 1e9) return false;
  const std::int64_t n = static_cast<std::int64_t>(std::trunc(count));
  if (interval == "yyyy" || interval == "q" || interval == "m") {
    const std::int64_t months = interval == "yyyy" ? n * 12 : (interval == "q" ? n * 3 : n);
    vm::com::DateParts p;
    if (!PartsOfDate(date, p)) return false;
    // Months are counted from year 0 with January as 0, so a carry over the year end needs no
    // special case. 31 January 2024 plus one month is 24288 + 0 + 1 = 24289, which gives year 2024
    // and month 2, and the day is then cut to 29.
    const std::int64_t total = static_cast<std::int64_t>(p.year) * 12 + (p.month - 1) + months;
    const std::int64_t year = FloorDiv(total, 12);
    if (year < 100 || year > 9999) return false;
    p.year = static_cast<int>(year);
    p.month = static_cast<int>(total - year * 12) + 1;
    if (p.day > DaysInMonth(p.year, p.month)) p.day = DaysInMonth(p.year, p.month);
    return vm::com::DateFromParts(p, &out);
  }
  std::int64_t seconds;
  if (interval == "y" || interval == "d" || interval == "w") seconds = n * 86400;
  else if (interval == "ww") seconds = n * 7 * 86400;
  else if (interval == "h") seconds = n * 3600;
  else if (interval == "n") seconds = n * 60;
  else if (interval == "s") seconds = n;
  else return false;
  return FromLinear(ToLinear(date) + seconds, out);
}

bool DateDifference(std::string_view interval0, double from, double to, std::int64_t& out) {
  const std::string interval = Lowered(interval0);
  vm::com::DateParts a, b;
  if (!PartsOfDate(from, a) || !PartsOfDate(to, b)) return false;
  // Counting boundaries means comparing the floored units of both ends, not dividing the elapsed
  // time. From 10:59 to 11:01 is one hour, although two minutes passed. "w" is different: it
  // counts full spans of seven days.
  const std::int64_t la = ToLinear(from);
  const std::int64_t lb = ToLinear(to);
  const std::int64_t da = FloorDiv(la, 86400);
  const std::int64_t db = FloorDiv(lb, 86400);
  if (interval == "yyyy") out = b.year - a.year;
  else if (interval == "q") out = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
  else if (interval == "m") out = (b.year * 12 + b.month) - (a.year * 12 + a.month);
  else if (interval == "y" || interval == "d") out = db - da;
  else if (interval == "w") out = (db - da) / 7;
  else if (interval == "ww") out = FloorDiv(db + 6, 7) - FloorDiv(da + 6, 7);  // weeks begin on Sunday; day 0 is a Saturday
  else if (interval == "h") out = FloorDiv(lb, 3600) - FloorDiv(la, 3600);
  else if (interval == "n") out = FloorDiv(lb, 60) - FloorDiv(la, 60);
  else if (interval == "s") out = lb - la;
  else return false;
  return true;
}

double DateOfCalendarSeconds(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  vm::com::DateParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  // localtime_r may report second 60, which is brought down to 59 to remain a time of the same
  // minute.
  p.second = local.tm_sec < 60 ? local.tm_sec : 59;  // a leap second
  double out = 0;
  vm::com::DateFromParts(p, &out);
  return out;
}

}  // namespace vm::script::detail
