#pragma once
// The application layer of the K7 drives: every exchange is one Modbus protocol unit packed into a
// K7Frame and carried by the router to the drive. The layer keeps no state but the router (owned
// by the sequencer); every operation answers a host error code (0 = success) and gives its results
// through out-pointers. Argument ranges are checked before anything is sent.
#include <cstdint>
#include <ctime>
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

// The drive's capture set-up record (class 'E' commands 2 and 3), field by field in record order.
// The two reals travel as their bits.
struct K7CaptureSetup {
    uint32_t duration = 0;
    int16_t channelSource[4] = {};  // 0: the channel records nothing
    uint8_t triggerSource = 0;
    uint8_t triggerChannel = 0;     // counted from 1
    uint32_t triggerValue = 0;      // a 32-bit real
    uint8_t triggerMode = 0;        // plus 5 when the trigger is absolute
    uint32_t preTrigger = 0;        // a 32-bit real: percent of the duration
};

// One channel of the capture buffer: its source and its samples.
struct K7CaptureChannel {
    int32_t value = 0;
    std::vector<int32_t> samples;
};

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

    // Class 'E': capture and error log.
    int16_t ReadCaptureSetup(K7CaptureSetup& record);
    int16_t WriteCaptureSetup(const K7CaptureSetup& record);
    // Channel 1 to 4: rate (samples per second), the unused word, the number of channels with a
    // source and the number of samples; the channel's source and samples fill result.
    int16_t UploadCapture(int channel, K7CaptureChannel& result, int16_t* rate, int16_t* unused, int16_t* count,
                          int16_t* samples);
    int16_t ReadCaptureProgress(uint8_t postTrigger, int16_t* value);
    // Entry 0 to 255; when is the entry's local time in seconds since 1970.
    int16_t ReadErrorLogEntry(int index, int16_t* first, std::time_t* when, int16_t* code);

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
