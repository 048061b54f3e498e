/*
 * Converts between a 32-bit packed date and separate fields, and from the fields to a DATE. From
 * the top bit down the word holds the year since 2000 (6 bits), month (4), day (5), hour (5),
 * minute (6) and second (6). Unpacking checks nothing, so IsValidPackedDate decides whether the
 * fields form a real date.
 */
#include "common/host/PackedDate.h"

#include "platform/com/Variant.h"

namespace vm::host {

PackedDateParts UnpackDate(uint32_t packed) {
    PackedDateParts p;
    p.year = 2000 + static_cast<int>(packed >> 26);
    p.month = static_cast<int>((packed >> 22) & 0x0F);
    p.day = static_cast<int>((packed >> 17) & 0x1F);
    p.hour = static_cast<int>((packed >> 12) & 0x1F);
    p.minute = static_cast<int>((packed >> 6) & 0x3F);
    p.second = static_cast<int>(packed & 0x3F);
    return p;
}

// A day up to 31 is accepted in every month, so 30 February packs. Year 2024, month 3, day 5 at
// 06:07:08 gives 0x60CA61C8.
bool PackDate(const PackedDateParts& p, uint32_t* packed) {
    if (p.year < 2000 || p.year > 2063 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour < 0 ||
        p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    *packed = static_cast<uint32_t>(p.year - 2000) << 26 | static_cast<uint32_t>(p.month) << 22 |
              static_cast<uint32_t>(p.day) << 17 | static_cast<uint32_t>(p.hour) << 12 |
              static_cast<uint32_t>(p.minute) << 6 | static_cast<uint32_t>(p.second);
    return true;
}

bool IsValidPackedDate(const PackedDateParts& p) {
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This test must come before the table is indexed: a packed 0 unpacks to month 0.
    if (p.month < 1 || p.month > 12) return false;
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    const int days = kDaysInMonth[p.month - 1] + (p.month == 2 && leap ? 1 : 0);
    if (p.day < 1 || p.day > days) return false;
    return p.hour < 24 && p.minute < 60 && p.second < 60;
}

bool PackedDateToDate(const PackedDateParts& p, DATE* date) {
    vm::com::DateParts parts;
    parts.year = p.year;
    parts.month = p.month;
    parts.day = p.day;
    parts.hour = p.hour;
    parts.minute = p.minute;
    parts.second = p.second;
    return vm::com::DateFromParts(parts, date);
}

}  // namespace vm::host
