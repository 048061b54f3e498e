#include "platform/com/Variant.h"

#include <cmath>

// Automation dates count days from 30 December 1899; for a negative date the integer part
// is the day and the fraction, taken without its sign, the time of day.
namespace {

constexpr long kDateMin = -657434;   // 1 January 100
constexpr long kDateMax = 2958465;   // 31 December 9999

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int* year, int* month, int* day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(y + (*month <= 2));
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

const long long kEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

namespace vm::com {

bool DateFromParts(const DateParts& p, DATE* date) {
  if (!date) return false;
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
    return false;
  const long long days = DaysFromCivil(p.year, p.month, p.day) - kEpochDays;
  const double fraction = (p.hour * 3600.0 + p.minute * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

bool PartsFromDate(DATE date, DateParts* p) {
  if (!p || !std::isfinite(date) || date < kDateMin - 1 || date >= kDateMax + 1.0) return false;
  long long days = static_cast<long long>(date);  // toward zero
  double fraction = std::fabs(date - static_cast<double>(days));
  long long ms = std::llround(fraction * 86400000.0);
  if (ms >= 86400000) {  // rounding carried into the next day, away from the epoch's side
    ms -= 86400000;
    days += date >= 0 ? 1 : -1;
  }
  CivilFromDays(days + kEpochDays, &p->year, &p->month, &p->day);
  p->hour = static_cast<int>(ms / 3600000);
  p->minute = static_cast<int>(ms / 60000 % 60);
  p->second = static_cast<int>(ms / 1000 % 60);
  p->millisecond = static_cast<int>(ms % 1000);
  return p->year >= 100 && p->year <= 9999;
}

}  // namespace vm::com
