#pragma once
#include <cstdint>

#include "platform/com/ComTypes.h"

namespace vm::host {

// A date and time packed into 32 bits: the year less 2000 in bits 26-31, the month in 22-25, the
// day in 17-21, the hour in 12-16, the minute in 6-11 and the second in 0-5.
struct PackedDateParts {
    int year = 2000;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

PackedDateParts UnpackDate(uint32_t packed);

// The packed word of the parts. False, with *packed untouched, for a year outside 2000 to 2063 (the
// six bits of its field hold no other year) and for a month, day, hour, minute or second outside
// its field's range (1-12, 1-31, 0-23, 0-59, 0-59).
bool PackDate(const PackedDateParts& parts, uint32_t* packed);

// True when the parts name a real calendar date and time of day (a packed word of zeros does not).
bool IsValidPackedDate(const PackedDateParts& parts);

// The automation date of the parts; false (date untouched) when the calendar has no such date, as
// for 30 February.
bool PackedDateToDate(const PackedDateParts& parts, DATE* date);

}  // namespace vm::host
