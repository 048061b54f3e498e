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

bool IsValidPackedDate(const PackedDateParts& p) {
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
