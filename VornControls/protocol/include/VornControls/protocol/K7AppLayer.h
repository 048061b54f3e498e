#pragma once
// The application layer of the K7 drives: every exchange is one Modbus protocol unit packed into a
// K7Frame and carried by the router to the drive. The layer keeps no state but the router (owned
// by the sequencer); every operation answers a host error code (0 = success) and gives its results
// through out-pointers. Argument ranges are checked before anything is sent.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VornControls/protocol/K7Frame.h"

namespace vm::vorn {

class CICMRouter;
class CProgressScope;

// The date and time the drive's real-time clock takes.
struct K7ClockTime {
    int year = 2000;
    int month = 1;      // 1 to 12
    int day = 1;
    int dayOfWeek = 1;  // 1 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The results of the compensation-reference calculation, in the drive's order.
struct K7CompRefCalcs {
    int16_t parameterA = 0, parameterB = 0;
    uint32_t rawA = 0, a = 0, aGain = 0, aFunction = 0;
    uint32_t rawB = 0, b = 0, bGain = 0, bFunction = 0;
    uint32_t cOperator = 0, cFunction = 0;
};

// The compensation-reference log.
struct K7CompRefLog {
    int16_t parameterA = 0, parameterB = 0;
    uint32_t maximum = 0, maximumALog = 0, maximumBLog = 0;
    uint32_t minimum = 0, minimumALog = 0, minimumBLog = 0;
};

// A parameter as the drive describes it (class 'C' command 2). The 32-bit values are read by the
// type code (see FormatParameterValue).
struct K7ParameterDescriptor {
    uint16_t number = 0;
    uint8_t reserved[16] = {};
    uint8_t classFlags = 0;  // bit 0 I, bit 1 V, bit 2 S
    uint16_t attribute = 0;
    uint8_t unit = 0;  // 0: no unit; otherwise the number of its text
    uint8_t type = 0;  // value type code
    float scale = 0;
    uint32_t value = 0;
    uint32_t maximum = 0;
    uint32_t defaultValue = 0;
    uint32_t minimum = 0;
};

// One entry of a parameter table: a parameter and its value.
struct K7TableEntry {
    uint16_t parameter = 0;
    uint32_t value = 0;
    bool operator==(const K7TableEntry&) const = default;
};

// The drive's capture set-up record. The 32-bit fields travel as their bits: the trigger value and
// the pre-trigger (a percentage of the duration) are 32-bit reals.
struct K7CaptureSetup {
    uint32_t duration = 0;
    int16_t channelModes[4] = {};
    uint8_t triggerSource = 0;
    uint8_t triggerChannel = 0;
    uint32_t triggerValue = 0;
    uint8_t triggerMode = 0;
    uint32_t preTrigger = 0;
};

// One channel of an uploaded capture: its source and its samples.
struct K7CaptureChannel {
    int16_t value = 0;
    std::vector<int32_t> samples;
};

// What UploadCapture reports beside the channel.
struct K7CaptureInfo {
    int16_t out1 = 0;         // the sample rate in samples per second
    int16_t out2 = 0;
    int16_t channelCount = 0;  // channels with a nonzero source
    int16_t sampleCount = 0;
};

// One entry of the drive's error log; the time is the drive's local time.
struct K7ErrorLogEntry {
    int16_t first = 0;
    K7ClockTime when;
    int16_t code = 0;
};

// Progress of a long layer operation: called with the percent done, answers true when the user asked
// to cancel. Empty: no progress is shown.
using K7ProgressReport = std::function<bool(int percent)>;

// Firmware kinds of ProgramFirmwareFile.
enum K7FirmwareKind : int { kK7DriveFirmware = 0, kK7FirmwareUnchecked = 1, kK7LanguagePack = 2 };

class CK7AppLayer {
public:
    // Command coils of the layer; each acts when 1 is written to it.
    static constexpr uint16_t kCoilClearDriveErrors = 66;
    static constexpr uint16_t kCoilEnterBootloader = 72;
    static constexpr uint16_t kCoilRestartFirmware = 73;
    static constexpr uint16_t kCoilTriggerCapture = 75;
    static constexpr uint16_t kFirstOutputCoil = 97;
    static constexpr uint16_t kDriveEnableSwitch = 10065;
    static constexpr uint16_t kFirstParameterRegister = 41000;
    static constexpr int kMaxRegisterLongs = 60;
    static constexpr int kMaxFlashData = 244;
    static constexpr int kMacroBlockBytes = 200;

    // Flash locations (word addresses).
    static constexpr uint32_t kLanguageAreaFirst = 0x150000;
    static constexpr uint32_t kLanguageAreaLast = 0x17EFFD;
    static constexpr uint32_t kBootloaderDetails = 0x17EFFE;
    static constexpr uint32_t kLanguagePackRecord = 0x17FFF5;
    static constexpr uint32_t kImageChecksum = 0x17FFFE;
    static constexpr uint32_t kSerialNumberRecord = 0x3D7BFC;

    explicit CK7AppLayer(CICMRouter* router) : m_pRouter(router) {}
    virtual ~CK7AppLayer() = default;

    CICMRouter* GetRouter() const { return m_pRouter; }

    // Transport.
    int16_t SendFrame(K7Frame& frame);
    int16_t SendFrameCommand(uint8_t function, uint8_t command, uint16_t waitMs);
    int16_t SendFrameCommandByte(uint8_t function, uint8_t command, uint8_t argument, uint16_t waitMs);

    // Coils, inputs and registers (standard Modbus). A 32-bit register value is two registers,
    // the low 16 bits first, each register big-endian.
    int16_t WriteCoils(int32_t first, uint16_t count, uint8_t bits, bool noReplyOk, uint16_t waitMs);
    int16_t WriteCoil(uint16_t coil, bool on, bool noReplyOk = false, uint16_t waitMs = 0);
    int16_t ReadCoils(uint16_t first, uint16_t count, uint8_t* bits, uint16_t waitMs = 0);
    int16_t ReadCoil(uint16_t coil, bool* on, uint16_t waitMs = 0);
    int16_t ReadDiscreteInputs(uint16_t first, uint16_t count, uint8_t* bits);
    int16_t ReadDiscreteInput(uint16_t address, bool* on);
    int16_t ReadDriveEnableSwitch(bool* on);
    int16_t ReadAnalogInput(int channel, float* value);
    int16_t ReadRegisterLongs(uint16_t address, uint16_t count, int32_t* values);
    int16_t ReadRegisterLong(uint16_t address, int32_t* value);
    int16_t ReadParameters(uint16_t n, uint16_t count, int32_t* values);
    int16_t ReadParameter(uint16_t n, int32_t* value);
    // waitMs 0xFFFF: no extra wait.
    int16_t WriteRegisterLongs(uint16_t address, uint16_t count, const int32_t* values, uint16_t waitMs);
    int16_t WriteRegisterLong(uint16_t address, int32_t value);
    int16_t WriteParameters(uint16_t n, uint16_t count, const int32_t* values);
    int16_t WriteParameter(uint16_t n, int32_t value);
    int16_t WriteOutputs(uint8_t bits);
    int16_t WriteOutput(uint8_t output, bool on);

    // Command coils.
    int16_t ClearDriveErrors();
    int16_t TriggerCapture();
    int16_t EnterBootloader();
    int16_t RestartFirmware();

    // Class 'A': boot block, flash, EEPROM, clock and firmware type.
    int16_t ReadBootWords(uint32_t address, int16_t count, uint16_t* words);
    int16_t EraseFlashBlock(int block);
    int16_t EraseFlash();
    int16_t WriteFlashBuffer(int buffer, int16_t length, const uint8_t* data);
    int16_t ProgramFlashFromBuffer(uint32_t address, uint16_t crc);
    int16_t ReadEEPROMWords(int device, int32_t address, int16_t count, uint32_t* values);
    int16_t ClearFlashBuffer();
    int16_t WriteRealTimeClock(const K7ClockTime& date);
    int16_t QueryFirmwareType(int n, bool* accepted);
    int16_t SelectFirmwareType(bool bootArea, uint8_t type);
    int16_t ComputeChecksum(uint32_t first, uint32_t last, uint32_t* sum, uint32_t start);

    // Class 'B': texts.
    int16_t GetDriveText(uint8_t kind, uint16_t index, std::string& text);
    int16_t GetParameterName(uint16_t parameter, std::string& text) { return GetDriveText(1, parameter, text); }
    int16_t GetDriveErrorText(uint16_t code, std::string& text) { return GetDriveText(4, code, text); }
    int16_t GetParameterHelpText(uint16_t parameter, std::string& text);
    // A parameter's name and description. The help text holds the name before ".~" and the
    // description after it; a help text without the mark is all description, and the name is
    // read on its own.
    int16_t GetParameterNameAndHelp(uint16_t parameter, std::string& name, std::string& description);
    int16_t GetEnumText(uint16_t parameter, uint16_t value, std::string& text);
    int16_t ReadFirmwareVersionText(std::string& text);
    int16_t GetListEntryText(bool flag, int index, std::string& text, int16_t* number);
    int16_t GetUnitText(int unit, std::string& text);

    // Class 'D': memory, capture command and active events.
    int16_t ReadMemoryWord(uint32_t address, uint16_t* value);
    int16_t ReadMemoryLong(uint32_t address, uint32_t* value);
    int16_t SendCaptureCommand(uint8_t command, uint8_t* state);
    int16_t GetActiveEventCodes0(std::vector<int16_t>& codes);
    int16_t GetActiveEventCodes1(std::vector<int16_t>& codes);

    // Class 'E': switches, compensation reference and PLC status.
    int16_t ReadSwitchState(uint16_t switchNumber, int16_t* value, bool* active);
    int16_t ReadCompRefCalcs(K7CompRefCalcs* out);
    int16_t ReadCompRefLog(K7CompRefLog* out);
    int16_t ResetCompRefLog();
    int16_t ReadPLCStatus(uint32_t* status);
    int16_t ReadPLCTaskStatus(uint16_t task, int16_t* status);

    // Class 'C': parameter descriptors, details and tables. Tables are numbered 1 to 4; a table
    // page carries at most 40 entries.
    static constexpr int kTableEntriesPerPage = 40;
    int16_t GetParameterCount(uint16_t* count);
    int16_t GetParameterDescriptor(uint16_t index, K7ParameterDescriptor& descriptor);
    int16_t ReadParameterTableInfo(uint8_t table, uint16_t* count, uint8_t* pages, uint16_t* tableWord);
    // Appends the page's entries.
    int16_t ReadParameterTablePage(uint8_t table, uint8_t page, std::vector<K7TableEntry>& entries);
    int16_t WriteParameterTableHeader(uint8_t table, uint16_t count, uint8_t pages, uint16_t crc);
    int16_t WriteParameterTablePage(uint8_t page, const K7TableEntry* entries, std::size_t count);
    // The current value of a parameter with its three further values, its unit text number and its
    // type byte (0: a real, rounded to the parameter's decimal places). value holds the bits.
    int16_t GetParameterDetails(uint16_t parameter, uint32_t* value, uint32_t* a, uint32_t* b, uint32_t* c,
                                uint8_t* d, uint8_t* isInteger);
    int16_t GetParameterDecimalPlaces(uint16_t parameter, int16_t* places);
    // The same of the parameter's value in table 1 to 4.
    int16_t ReadTableParameter(int table, uint16_t parameter, uint32_t* value, uint32_t* a, uint32_t* b,
                               uint32_t* c, uint8_t* d, uint8_t* isInteger);
    int16_t WriteTableParameter(int table, int type, uint16_t parameter, uint32_t value);

    // Class 'D': parameter subsets.
    int16_t GetParameterListCount(int subset, uint8_t parameter, uint8_t command, uint8_t perPage, uint16_t* count);
    int16_t ReadParameterListPage(int subset, uint8_t parameter, uint8_t command, uint8_t perPage, uint8_t page,
                                  uint16_t* words, int n);
    int16_t ReadParameterNumberSubset(int subset, uint8_t parameter, std::vector<int16_t>& numbers);
    int16_t ReadParameterValueSubset(int subset, uint8_t parameter, std::vector<int32_t>& values);

    // Class 'E': capture, error log and counts.
    int16_t ReadCaptureSetup(K7CaptureSetup& record);
    int16_t WriteCaptureSetup(const K7CaptureSetup& record);
    // Channel 1 to 4: its source and, when it has one, its samples.
    int16_t UploadCapture(int channel, K7CaptureChannel& result, K7CaptureInfo& info);
    int16_t ReadCaptureProgress(uint8_t postTrigger, int16_t* progress);
    int16_t ReadErrorLogEntry(int index, K7ErrorLogEntry& entry);
    int16_t ReadNumberOf(int16_t item, int16_t sub, int16_t* count);

    // Parameter tables as a whole and clone files. Table 0 of a clone means tables 1 to 4.
    int16_t RestoreParameterTable(uint8_t table, const std::vector<K7TableEntry>& entries,
                                  const K7ProgressReport& progress);
    int16_t SaveParameterTableClone(int table, const std::string& path);
    int16_t RestoreParameterTableClone(int table, int destination, const std::string& path);
    // Every parameter the drive describes, one CSV line each.
    int16_t UploadParameterTableCSV(const std::string& path, bool header);

    // A 32-bit value as its type code shows it; the type's name in the CSV.
    static std::string FormatParameterValue(uint8_t type, uint32_t value);
    static std::string ParameterTypeName(uint8_t type);
    // A packed date as "%d %B %Y %H:%M:%S", or the plain number when its fields name no date.
    static std::string FormatPackedDateTime(uint32_t packed);
    // A parameter block text ('B' 7) in title case: the first character (three for "PLC" and "RTC"
    // blocks) and every character after a blank stay, every other letter is lowered.
    static std::string BlockTitleCase(std::string text);

    // Texts.
    static std::string CleanDriveText(const std::string& text);
    int16_t IsBootblockMode(bool* inBootblock);

    // Flash programming and firmware files.
    int16_t ProgramFlash(uint32_t address, uint16_t length, const uint8_t* data);
    int16_t ProgramFirmwareFile(const std::string& path, int kind, bool eraseFirst, CProgressScope* progress,
                                uint32_t checksumStart, char variant, const std::string& packName,
                                uint16_t packRevision);
    int16_t UnpackFirmwareFile(const std::string& path, const std::string& temporary, int kind, char* variant);
    int16_t CheckFirmwareCompatibility(const std::vector<uint8_t>& file, int kind, char* variant);
    int16_t PrepareBootloader(bool enterIfNeeded);
    int16_t CheckLanguagePack(const std::string& path, CProgressScope* progress, uint32_t* checksumStart,
                              char* variant);
    int16_t ProgramLanguagePack(const std::string& path, CProgressScope* progress, uint32_t checksumStart,
                                char variant);
    // The pack name and revision from a file title ("Pack French_12": French, 12); 1161 otherwise.
    static int16_t ParseLanguagePackTitle(const std::string& title, std::string& name, uint16_t& revision);

    // Identity records in flash.
    int16_t ReadBootloaderDetails(std::string& text);
    int16_t StoreBootloaderDetails();
    int16_t GetLanguagePackText(std::string& text);
    int16_t ReadSerialNumberText(std::string& text);

    // EEPROM and drive macros.
    int16_t UploadEEPROM(int device, const std::string& path, int32_t wordCount);
    int16_t DownloadDriveMacro(int number, const std::string& name, const std::vector<uint8_t>& bytes);
    int16_t UploadDriveMacro(int number, std::string& name, std::vector<uint8_t>& bytes);

private:
    int16_t ReadActiveEventCodes(uint8_t command, std::vector<int16_t>& codes);

    CICMRouter* m_pRouter;
};

}  // namespace vm::vorn
