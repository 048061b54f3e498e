// What a K7 drive is and how it is kept: its firmware texts and build numbers, serial number and
// production date, real-time clock, error log and active events, defaults, EEPROM and serial port.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include "VornControls/protocol/ICMK7Sequencer.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedDate.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace k7_identity {

constexpr uint16_t kKeypadParameter = 82;
constexpr uint16_t kSerialBaudParameter = 1701;
constexpr int16_t kDriveSerialPort = 1;
constexpr int16_t kErrTerminalNotDefined = 130;

constexpr uint16_t kCoilDefaultsSource = 14;
constexpr uint16_t kCoilClearErrorLog = 67;
constexpr uint16_t kCoilSystemDefaults = 68;
constexpr uint16_t kCoilFactoryDefaults = 69;
constexpr uint16_t kClearErrorLogWaitMs = 5000;
constexpr uint16_t kFactoryDefaultsWaitMs = 10000;

// The first build whose firmware runs the program virtual machine; the build number reported for it.
constexpr int32_t kFirstVornVMBuild = 107;
constexpr int16_t kVornVMBuild = 1000;
constexpr int32_t kKeyword369 = 30;

constexpr std::size_t kSerialNumberLength = 11;
constexpr std::size_t kMaxSerialNumberCopy = 65;
constexpr int16_t kProductionSerialBytes = 12;
constexpr std::size_t kBuildDateChars = 9;

// The error log: 256 entries; an entry with bit 4 of its flags set is an event, any other a drive
// error. GetErrorString takes the same two types.
constexpr int16_t kLastErrorLogEntry = 255;

// The clock: parameter 46 holds a packed date (type byte 6), or the year of the six clock fields.
constexpr uint16_t kClockParameter = 46;
constexpr uint8_t kPackedDateType = 6;
constexpr uint16_t kClockFields = 6;
constexpr int32_t kFirstClockYear = 1971;
constexpr int32_t kLastClockYear = 2037;
constexpr int16_t kErrorLogEventFlag = 0x10;
constexpr int16_t kErrorTypeEvent = 4;
constexpr int16_t kErrorTypeDrive = 15;

constexpr int32_t kSerialBauds[] = {9600, 19200, 38400, 56000, 115200};

constexpr int kDaysInWeek = 7;

int TwoDigits(const char* text) {
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// The day of the week of an automation date, 1 for Sunday (day 0, 30 December 1899, was a Saturday).
int DayOfWeek(DATE date) {
    const auto days = static_cast<long long>(std::floor(date));
    return static_cast<int>(((days + 6) % kDaysInWeek + kDaysInWeek) % kDaysInWeek) + 1;
}

// A 32-bit real of the drive as its bits arrived, for a caller's place.
struct RealPlace {
    float* out;
    uint32_t bits;
};

// A compensation-reference record (calculations or log) into the caller's places: the two
// parameters it is about, then its reals; a place the caller did not give is passed over.
template <class Record>
void StoreCompRef(const Record& record, int16_t* parameterA, int16_t* parameterB,
                  std::initializer_list<RealPlace> reals) {
    if (parameterA) *parameterA = record.parameterA;
    if (parameterB) *parameterB = record.parameterB;
    for (const RealPlace& real : reals) {
        if (real.out) *real.out = std::bit_cast<float>(real.bits);
    }
}

// A text into a caller's buffer, cut to fit and always terminated inside it, so a caller that
// reads up to the NUL stays inside it.
void CopyToBuffer(const std::string& text, char* buffer, int16_t bufferBytes) {
    if (!buffer || bufferBytes <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(bufferBytes) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A time of the drive's clock fields (the month counted from 0, as the drive counts it) as the C
// library takes a local time: out-of-range fields carry over when it is made a time.
std::tm DriveLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return local;
}

}  // namespace k7_identity

// ---- Identity ----

int16_t CICMK7Sequencer::GetAAABuild(int32_t* build) {
    std::string text;
    if (int16_t code = GetFirmwareVersion(text); code != 0) return code;
    const std::size_t at = text.find("Build");
    int32_t number = -1;
    if (at != std::string::npos) {
        // The character after the word (a blank) is passed over whatever it is.
        const std::size_t digits = std::min(at + 6, text.size());
        const long read = std::strtol(text.c_str() + digits, nullptr, 10);
        number = static_cast<int32_t>(std::clamp<long>(read, INT32_MIN, INT32_MAX));
    }
    if (build) *build = number;
    return 0;
}

int16_t CICMK7Sequencer::GetFirmwareVornVMBuild(int16_t* value) {
    int32_t build = 0;
    if (int16_t code = GetAAABuild(&build); code != 0) return code;
    if (build < k7_identity::kFirstVornVMBuild) return host::kErrNotAvailableOnPlatform;
    if (value) *value = k7_identity::kVornVMBuild;
    return 0;
}

int16_t CICMK7Sequencer::GetBootloaderDetails(char* buffer, int16_t bufferBytes) {
    std::string text;
    if (int16_t code = m_appLayer.ReadBootloaderDetails(text); code != 0) return code;
    k7_identity::CopyToBuffer(text, buffer, bufferBytes);
    return 0;
}

// The keypad reports its firmware through the text of the value of parameter 82; a drive
// without a keypad has nothing to say, which is not an error.
int16_t CICMK7Sequencer::GetKeypadFirmwareVersion(std::string& text) {
    int32_t value = 0;
    if (m_appLayer.ReadParameter(k7_identity::kKeypadParameter, &value) != 0) return 0;
    std::string read;
    if (m_appLayer.GetEnumText(k7_identity::kKeypadParameter, static_cast<uint16_t>(value), read) != 0) return 0;
    const std::size_t first = read.find_first_not_of(' ');
    const std::size_t last = read.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : read.substr(first, last - first + 1);
    return 0;
}

// The reply a serial-number read gives: the number of bytes copied (a 32-bit word) and the text
// with its terminator.
int16_t CICMK7Sequencer::GetProductSerialNumber(char*, void* reply) {
    std::string text;
    if (int16_t code = m_appLayer.ReadSerialNumberText(text); code != 0) return code;
    const std::size_t n = std::min(text.size() + 1, k7_identity::kMaxSerialNumberCopy);
    if (reply) {
        auto* bytes = static_cast<uint8_t*>(reply);
        host::PutWordLE(bytes, static_cast<uint32_t>(n));
        std::memcpy(bytes + 4, text.c_str(), n);
    }
    return 0;
}

int16_t CICMK7Sequencer::GetDriveUnitProductionData(char* catalog, char* serial, char* buildDate, uint8_t* revision,
                                                    int32_t* beta, int32_t* demonstration) {
    if (catalog) catalog[0] = '\0';
    if (revision) *revision = 0;
    if (beta) *beta = 0;
    if (demonstration) *demonstration = 0;
    char number[k7_identity::kProductionSerialBytes + 1] = {};
    if (int16_t code = GetProductSerialNumberText(number, k7_identity::kProductionSerialBytes); code != 0) return code;
    if (serial) std::memcpy(serial, number, sizeof number);
    // The serial number carries the production date: a letter, then year, month and day.
    if (std::strlen(number) != k7_identity::kSerialNumberLength || !buildDate) return 0;
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int year = k7_identity::TwoDigits(number + 1);
    const int month = k7_identity::TwoDigits(number + 3);
    const int day = k7_identity::TwoDigits(number + 5);
    // A number that holds no date gives no date rather than a wrong one.
    if (year < 0 || month < 1 || month > 12 || day < 0) return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02d%s%04d", day, kMonths[month - 1], 2000 + year);
    const std::size_t n = std::min(std::strlen(text), k7_identity::kBuildDateChars);
    std::memcpy(buildDate, text, n);
    buildDate[n] = '\0';
    return 0;
}

int16_t CICMK7Sequencer::GetKeyword369(int32_t* value) {
    if (value) *value = k7_identity::kKeyword369;
    return 0;
}

// ---- Clock ----

// The clock is parameter 46. A drive that keeps it as a packed date gives the date in one value;
// an older one keeps year, month (from 0), day, hour, minute and second in parameters 46 to 51.
int16_t CICMK7Sequencer::GetRealTimeClock(CDateTimeValue* value) {
    uint32_t word = 0, a = 0, b = 0, c = 0;
    uint8_t units = 0, type = 0;
    if (int16_t code = m_appLayer.GetParameterDetails(k7_identity::kClockParameter, &word, &a, &b, &c, &units, &type);
        code != 0)
        return code;
    DATE date = 0.0;
    if (type == k7_identity::kPackedDateType) {
        // A packed date that names no real date gives the date 0.
        const host::PackedDateParts parts = host::UnpackDate(word);
        if (!host::IsValidPackedDate(parts) || !host::PackedDateToDate(parts, &date)) date = 0.0;
    } else {
        int32_t fields[k7_identity::kClockFields] = {};
        if (int16_t code = m_appLayer.ReadParameters(k7_identity::kClockParameter, k7_identity::kClockFields, fields);
            code != 0)
            return code;
        std::tm local = k7_identity::DriveLocalTime(
            std::clamp(fields[0], k7_identity::kFirstClockYear, k7_identity::kLastClockYear), fields[1], fields[2],
            fields[3], fields[4], fields[5]);
        const std::time_t seconds = std::mktime(&local);
        std::tm normal{};
        com::DateParts parts;
        if (seconds == static_cast<std::time_t>(-1) || !localtime_r(&seconds, &normal)) return host::kErrDataOutOfRange;
        parts.year = normal.tm_year + 1900;
        parts.month = normal.tm_mon + 1;
        parts.day = normal.tm_mday;
        parts.hour = normal.tm_hour;
        parts.minute = normal.tm_min;
        parts.second = normal.tm_sec;
        if (!com::DateFromParts(parts, &date)) return host::kErrDataOutOfRange;
    }
    if (value) {
        value->date = date;
        value->status = 0;
    }
    return 0;
}

int16_t CICMK7Sequencer::SetRealTimeClock(const CDateTimeValue& value) {
    com::DateParts parts;
    if (!com::PartsFromDate(value.date, &parts)) return host::kErrDataOutOfRange;
    K7ClockTime time;
    time.year = parts.year;
    time.month = parts.month;
    time.day = parts.day;
    time.dayOfWeek = k7_identity::DayOfWeek(value.date);
    time.hour = parts.hour;
    time.minute = parts.minute;
    time.second = parts.second;
    return m_appLayer.WriteRealTimeClock(time);
}

// ---- Error log and events ----

int16_t CICMK7Sequencer::GetErrorString(int16_t nType, int32_t nErrorCode, char* buffer, int16_t bufferBytes) {
    if (nType != k7_identity::kErrorTypeEvent && nType != k7_identity::kErrorTypeDrive) return host::kErrDataOutOfRange;
    std::string text;
    if (int16_t code = m_appLayer.GetDriveErrorText(static_cast<uint16_t>(nErrorCode), text); code != 0) return code;
    k7_identity::CopyToBuffer(text, buffer, bufferBytes);
    return 0;
}

int16_t CICMK7Sequencer::GetErrorLogEntryRTC(int16_t nIndex, int16_t* axis, int16_t* type, int32_t* code,
                                             int32_t* timeStamp) {
    if (axis) *axis = 0;
    if (nIndex < 0 || nIndex > k7_identity::kLastErrorLogEntry) return host::kErrDataOutOfRange;
    K7ErrorLogEntry entry;
    if (int16_t result = m_appLayer.ReadErrorLogEntry(nIndex, entry); result != 0) return result;
    if (code) *code = entry.code;
    if (type) {
        const bool event = (entry.first & k7_identity::kErrorLogEventFlag) != 0;
        *type = entry.code == 0 ? 0 : event ? k7_identity::kErrorTypeEvent : k7_identity::kErrorTypeDrive;
    }
    if (timeStamp) {
        // The drive's local time; it counts its months from 0, as its clock does.
        std::tm local = k7_identity::DriveLocalTime(entry.when.year, entry.when.month, entry.when.day,
                                                    entry.when.hour, entry.when.minute, entry.when.second);
        *timeStamp = static_cast<int32_t>(std::mktime(&local));
    }
    return 0;
}

int16_t CICMK7Sequencer::DoClearErrorLog() {
    // The log clears on the rising edge of its coil.
    m_appLayer.WriteCoil(k7_identity::kCoilClearErrorLog, false);
    return m_appLayer.WriteCoil(k7_identity::kCoilClearErrorLog, true, false, k7_identity::kClearErrorLogWaitMs);
}

int16_t CICMK7Sequencer::GetActiveEventCodes(int16_t nEvent, std::vector<int16_t>& codes) {
    switch (nEvent) {
        case 0: return m_appLayer.GetActiveEventCodes0(codes);
        case 1: return m_appLayer.GetActiveEventCodes1(codes);
        default: return host::kErrDataOutOfRange;
    }
}

// The compensation reference values are the drive's 32-bit reals and counts, handed on as they come.
int16_t CICMK7Sequencer::GetCompRefCalcs(int16_t* pnParamA, int16_t* pnParamB, int32_t* pulARaw, float* pfA,
                                         float* pfAGain, float* pfAFunction, int32_t* plBRaw, float* pfB,
                                         float* pfBGain, float* pfBFunction, float* pfCOperator,
                                         float* pfCFunction) {
    K7CompRefCalcs calcs;
    if (int16_t code = m_appLayer.ReadCompRefCalcs(&calcs); code != 0) return code;
    k7_identity::StoreCompRef(calcs, pnParamA, pnParamB,
                              {{pfA, calcs.a},
                               {pfAGain, calcs.aGain},
                               {pfAFunction, calcs.aFunction},
                               {pfB, calcs.b},
                               {pfBGain, calcs.bGain},
                               {pfBFunction, calcs.bFunction},
                               {pfCOperator, calcs.cOperator},
                               {pfCFunction, calcs.cFunction}});
    if (pulARaw) *pulARaw = static_cast<int32_t>(calcs.rawA);
    if (plBRaw) *plBRaw = static_cast<int32_t>(calcs.rawB);
    return 0;
}

int16_t CICMK7Sequencer::GetCompRefLog(int16_t* pnParamA, int16_t* pnParamB, float* pfCRMax, float* pfMaxALog,
                                       float* pfMaxBLog, float* pfCRMin, float* pfMinALog, float* pfMinBLog) {
    K7CompRefLog log;
    if (int16_t code = m_appLayer.ReadCompRefLog(&log); code != 0) return code;
    k7_identity::StoreCompRef(log, pnParamA, pnParamB,
                              {{pfCRMax, log.maximum},
                               {pfMaxALog, log.maximumALog},
                               {pfMaxBLog, log.maximumBLog},
                               {pfCRMin, log.minimum},
                               {pfMinALog, log.minimumALog},
                               {pfMinBLog, log.minimumBLog}});
    return 0;
}

int16_t CICMK7Sequencer::DoCompRefLogReset() { return m_appLayer.ResetCompRefLog(); }

// ---- Maintenance ----

int16_t CICMK7Sequencer::DoFactoryDefaults() {
    if (int16_t code = m_appLayer.WriteCoil(k7_identity::kCoilDefaultsSource, true); code != 0) return code;
    return m_appLayer.WriteCoil(k7_identity::kCoilFactoryDefaults, true, false, k7_identity::kFactoryDefaultsWaitMs);
}

int16_t CICMK7Sequencer::DoSystemDefaults() {
    if (int16_t code = m_appLayer.WriteCoil(k7_identity::kCoilDefaultsSource, true); code != 0) return code;
    return m_appLayer.WriteCoil(k7_identity::kCoilSystemDefaults, true);
}

int16_t CICMK7Sequencer::DoEEPROMUpload(int16_t nDeviceID, const std::string& file) {
    int32_t bytes = 0;
    switch (nDeviceID) {
        case 1: bytes = 2048; break;
        case 2:
        case 3:
        case 4: bytes = 512; break;
        default: return host::kErrSpiDeviceInvalid;
    }
    return m_appLayer.UploadEEPROM(nDeviceID, file, bytes / static_cast<int32_t>(sizeof(uint32_t)));
}

// ---- Serial port of the drive ----

int16_t CICMK7Sequencer::GetSerialBaud(int16_t nPort, int32_t* value) {
    if (nPort != k7_identity::kDriveSerialPort) return k7_identity::kErrTerminalNotDefined;
    int32_t index = 0;
    if (int16_t code = m_appLayer.ReadParameter(k7_identity::kSerialBaudParameter, &index); code != 0) return code;
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(k7_identity::kSerialBauds)) return host::kErrCodeUnrecognised;
    if (value) *value = k7_identity::kSerialBauds[index];
    return 0;
}

int16_t CICMK7Sequencer::SetSerialBaud(int16_t nPort, int32_t value) {
    if (nPort != k7_identity::kDriveSerialPort) return k7_identity::kErrTerminalNotDefined;
    const auto* found = std::find(std::begin(k7_identity::kSerialBauds), std::end(k7_identity::kSerialBauds), value);
    if (found == std::end(k7_identity::kSerialBauds)) return host::kErrDataOutOfRange;
    const int16_t code =
        m_appLayer.WriteParameter(k7_identity::kSerialBaudParameter, static_cast<int32_t>(found - std::begin(k7_identity::kSerialBauds)));
    // The drive changes its rate before it answers, so the answer is often lost or spoilt.
    switch (code) {
        case host::kErrInvalidProtocol:
        case host::kErrPacketTooSmall:
        case host::kErrModbusProtocol:
        case host::kErrModbusPacketSize:
        case host::kErrModbusReceiveTimeout: return 0;
        default: return code;
    }
}

int16_t CICMK7Sequencer::GetSerialBaudsSupported(int16_t index, int16_t maxCount, int16_t* count, int32_t* values) {
    if (index != k7_identity::kDriveSerialPort) return k7_identity::kErrTerminalNotDefined;
    const auto n = static_cast<int16_t>(std::clamp<int>(maxCount, 0, static_cast<int>(std::size(k7_identity::kSerialBauds))));
    if (values) std::copy_n(k7_identity::kSerialBauds, n, values);
    if (count) *count = n;
    return 0;
}

}  // namespace vm::vorn
