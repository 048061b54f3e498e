#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VornControls/protocol/K7AppLayer.h"
#include "VornControls/protocol/ServerICM.h"

namespace vm::vorn {

// The built-in symbol table of the K7 drives, in the compiler's symbol-table form: one line per
// keyword (with the KeywordId under which raw requests reach the same operation) and the
// constants, each line ended by a line feed followed by a carriage return.
std::string_view K7SymbolTable();

// The sequencer of the K7 drive family. A drive is reached only through the server's Modbus link
// (a CICMRouterToServer) and only through the application layer; the operations that make sense for
// a drive are served, every other one answers 1062 "The function is not available on this
// platform" without touching the drive or its arguments. Which is which is generated from
// k7_operations.tsv. Like every sequencer it takes no lock: the control calls it on its thread.
class CICMK7Sequencer : public CICMSequencer {
public:
    // Link kinds: Modbus RTU over a serial port, or USB.
    static constexpr int32_t kSerialLink = 1;
    static constexpr int32_t kUSBLink = 7;

    CICMK7Sequencer(int32_t linkKind, std::unique_ptr<CICMRouter> router);
    ~CICMK7Sequencer() override;

    int32_t GetLinkKind() const { return m_nLinkKind; }
    CK7AppLayer& GetAppLayer() { return m_appLayer; }

    // ---- The argument checks of the drive's properties, made before any drive access in this
    // order: axis (2), channel (4), value (3). A drive is always axis 0.
    static int16_t CheckAxis(int32_t axis) { return axis == 0 ? 0 : 2; }
    static int16_t CheckChannel(bool listed) { return listed ? 0 : 4; }
    static int16_t CheckValue(bool takes) { return takes ? 0 : 3; }
    // The first failing check of the three, or 0.
    static int16_t CheckArguments(int32_t axis, bool channelListed, bool valueTaken);

    // ---- Enumerated parameters: the drive keeps an index into a short list, the API its own
    // codes; table holds the API codes in drive order.
    // Get: the code of the drive's index; an index outside the table answers 224.
    int16_t GetEnumerated(uint16_t parameter, std::span<const int16_t> table, int16_t* value);
    // Set: writes the first index whose code is value; a value not in the table answers 3.
    int16_t SetEnumerated(uint16_t parameter, std::span<const int16_t> table, int32_t value);
    // The code at index in table, or 224 "Unrecognised value read from the drive".
    static int16_t DecodeEnumerated(std::span<const int16_t> table, int32_t index, int16_t* value);

    // ---- Operations of the sequencer itself ----
    int32_t GetSymbolTableForController() override;
    // A raw ICM request (header and data, both VT_ARRAY | VT_I1) translated into the drive's
    // operations; the data array comes back holding the reply.
    int16_t TransmitICMCommand(VARIANT* header, VARIANT* data) override;
    int16_t DoSymbolTableUpload(const char* path, CProgressScope* progress) override;
    int16_t StartBootloader(int mode, CProgressScope* progress) override;
    int16_t DownloadFirmware(const char* fileName, int mode, CProgressScope* progress) override;
    // Texts of drive errors are read once per link and kept.
    int16_t GetDriveErrorString(std::string& text, int16_t nErrorCode) override;
    int16_t CheckLanguagePackFile(const char* fileName, CProgressScope* progress, uint32_t* checksumStart,
                                  char* variant) override;
    int16_t DownloadLanguagePack(const char* fileName, CProgressScope* progress, uint32_t checksumStart,
                                 char variant) override;

    // What the links rely on: the drive's node number (its parameter 1704) and its firmware text,
    // named after the drive type for K7 application firmware.
    int16_t GetNode(int16_t* value) override;
    int16_t SetNode(int16_t value) override;
    int16_t GetFirmwareVersion(std::string& text) override;

    // ---- What the drive is and how it is kept (K7SequencerIdentity.cpp) ----
    // The build number after the first "Build" of the firmware text, -1 without one.
    int16_t GetAAABuild(int32_t* build) override;
    int16_t GetFirmwareVornVMBuild(int16_t* value) override;
    // Always terminated inside the buffer.
    int16_t GetBootloaderDetails(char* buffer, int16_t bufferBytes) override;
    // Never fails: a drive without a keypad leaves the text as it was.
    int16_t GetKeypadFirmwareVersion(std::string& text) override;
    int16_t GetProductSerialNumber(char* ignored, void* reply) override;
    // The build date comes from the serial number ("A0812150123": 15Dec2008).
    int16_t GetDriveUnitProductionData(char* catalog, char* serial, char* buildDate, uint8_t* revision, int32_t* beta,
                                       int32_t* demonstration) override;
    int16_t GetKeyword369(int32_t* value) override;
    int16_t SetRealTimeClock(const CDateTimeValue& value) override;
    int16_t GetErrorLogEntryRTC(int16_t nIndex, int16_t* axis, int16_t* type, int32_t* code,
                                int32_t* timeStamp) override;
    // The drive's own text of an error (types 4 and 15), read afresh every time.
    int16_t GetErrorString(int16_t nType, int32_t nErrorCode, char* buffer, int16_t bufferBytes) override;
    int16_t DoClearErrorLog() override;
    int16_t GetActiveEventCodes(int16_t nEvent, std::vector<int16_t>& codes) override;
    int16_t GetCompRefCalcs(int16_t* pnParamA, int16_t* pnParamB, int32_t* pulARaw, float* pfA, float* pfAGain,
                            float* pfAFunction, int32_t* plBRaw, float* pfB, float* pfBGain, float* pfBFunction,
                            float* pfCOperator, float* pfCFunction) override;
    int16_t GetCompRefLog(int16_t* pnParamA, int16_t* pnParamB, float* pfCRMax, float* pfMaxALog, float* pfMaxBLog,
                          float* pfCRMin, float* pfMinALog, float* pfMinBLog) override;
    int16_t DoCompRefLogReset() override;
    int16_t DoFactoryDefaults() override;
    int16_t DoSystemDefaults() override;
    int16_t DoEEPROMUpload(int16_t nDeviceID, const std::string& file) override;
    // The drive's one serial port is port 1; others answer 130 "Terminal is not defined".
    int16_t GetSerialBaud(int16_t nPort, int32_t* value) override;
    int16_t SetSerialBaud(int16_t nPort, int32_t value) override;
    int16_t GetSerialBaudsSupported(int16_t index, int16_t maxCount, int16_t* count, int32_t* values) override;

    // ---- Capture (K7SequencerCapture.cpp): the properties read the capture set-up record, and a
    // change writes it back whole ----
    int16_t GetCapture(int16_t* value) override;
    int16_t SetCapture(int16_t value) override;
    int16_t GetCaptureStatus(int16_t* value) override;
    int16_t GetCaptureProgress(uint8_t postTrigger, int16_t* value) override;
    int16_t DoCaptureTrigger() override;
    int16_t GetCaptureDuration(int32_t* value) override;
    // The pre-trigger time stays the same; a duration that cannot keep it answers 3.
    int16_t SetCaptureDuration(int32_t value) override;
    // The duration in steps of 125, a part step counting whole.
    int16_t GetCaptureInterval(int16_t* value) override;
    int16_t GetCapturePeriod(int32_t* value) override;
    int16_t GetCapturePreTriggerDuration(int32_t* value) override;
    int16_t SetCapturePreTriggerDuration(int32_t value) override;
    int16_t GetCaptureMode(int16_t nChannel, int16_t* value) override;
    int16_t SetCaptureMode(int16_t nChannel, int16_t value) override;
    int16_t GetCaptureModeParameter(int16_t nAxis, int16_t* value) override;
    int16_t SetCaptureModeParameter(int16_t nAxis, int16_t value) override;
    int16_t GetCaptureTriggerAbsolute(int16_t nTrigger, uint8_t* value) override;
    int16_t SetCaptureTriggerAbsolute(int16_t nTrigger, uint8_t flag) override;
    int16_t GetCaptureTriggerChannel(int16_t nTrigger, int16_t* value) override;
    int16_t SetCaptureTriggerChannel(int16_t nTrigger, int16_t value) override;
    int16_t GetCaptureTriggerMode(int16_t nTrigger, int16_t* value) override;
    int16_t SetCaptureTriggerMode(int16_t nTrigger, int16_t value) override;
    int16_t GetCaptureTriggerSource(int16_t nTrigger, int16_t* value) override;
    int16_t SetCaptureTriggerSource(int16_t nTrigger, int16_t value) override;
    int16_t GetCaptureTriggerValue(int16_t nTrigger, float* value) override;
    int16_t SetCaptureTriggerValue(int16_t nTrigger, float value) override;
    // The captured samples as comma-separated text: a time column in milliseconds and one column
    // per channel with a source, headed by the source's name. The two flags do not apply to a drive.
    int16_t GetCapturedData(const char* path, BOOL extrapolateFollowingError, BOOL extrapolateVelocity,
                            CProgressScope* progress) override;

#include "VornControls/protocol/generated/ICMK7SequencerOperations.inc"

private:
    CK7AppLayer m_appLayer;
    int32_t m_nLinkKind;
    std::unordered_map<int32_t, std::string> m_mapDriveErrorText;
};

}  // namespace vm::vorn
