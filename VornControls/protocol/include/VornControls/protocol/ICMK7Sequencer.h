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
    // Parameter 46 as a packed date, or parameters 46 to 51 as the clock's fields.
    int16_t GetRealTimeClock(CDateTimeValue* value) override;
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
    // ---- API definitions, values and parameter tables. The API addresses drive parameter n as
    // family 1000 + n / 100, index n mod 100, or as family -1 with index n.
    static int16_t ParameterOfAddress(int16_t family, int16_t index, uint16_t* parameter);
    // The API data type of a value from its unit text number and the drive's type byte.
    static int16_t APIDataTypeOf(uint8_t unit, uint8_t driveType, int16_t* dataType);
    int16_t DoAPIDefinitionTableUpload(const char* path, CProgressScope* progress) override;
    int16_t GetAPIValue(int16_t table, int16_t family, int16_t index, int16_t argCount, const int32_t* args,
                        int16_t* type, int16_t* word1, int32_t* values, int16_t maxValues) override;
    int16_t SetAPIValue(int16_t table, int16_t family, int16_t index, int16_t argCount, const int32_t* args,
                        int16_t valueType, int16_t valueCount, const int32_t* values) override;
    int16_t GetAPIValueEx(int16_t nTable, int16_t nFamily, int16_t nIndex, VARIANT* vArgs, VARIANT* pvCurrentValue,
                          VARIANT* pvMin, VARIANT* pvMax, VARIANT* pvDefault, BSTR* psUnits,
                          int16_t* pnDataType) override;
    int16_t DoAPIValueTableDownload(int16_t nTable, const char* lpszFile, CProgressThread** progress) override;
    int16_t DoAPIValueTableUploadCSV(int16_t nTable, const char* sFilename) override;
    int16_t GetDiagnosticIndexedString(int16_t nChannel, int16_t nIndex, std::string& text) override;
    int16_t SetDriveParameter(int16_t nTable, int16_t nDataType, int16_t nParameter, int32_t value) override;
    int16_t GetDriveParameterFloat(int16_t nTable, int16_t nParameter, float* value) override;
    int16_t SetDriveParameterFloat(int16_t nTable, int16_t nParameter, float value) override;
    int16_t GetDriveParameterInteger(int16_t nTable, int16_t nParameter, int32_t* value) override;
    int16_t SetDriveParameterInteger(int16_t nTable, int16_t nParameter, int32_t value) override;
    int16_t DoK7ParameterTableCloneRestore(const char* sFilename) override;
    int16_t DoK7ParameterTableCloneSave(const char* sFilename) override;
    int16_t GetLanguage(std::string& text) override;
    int16_t GetLanguagePack(std::string& text) override;
    int16_t GetListOf(int16_t list, int16_t parameter, int16_t count, int16_t* values) override;
    int16_t GetNumberOf(int16_t nItem, int16_t* value) override;
    int16_t GetNumberOfExtended(int16_t nItem, int16_t nParameter, int16_t* value) override;
    int16_t GetParameterListString(int16_t nParameter, int16_t nEnumeration, std::string& text) override;
    int16_t GetParameterNumberSubset(int16_t nSubset, std::vector<int16_t>& numbers) override;
    int16_t GetParameterTableVersion(int32_t* value) override;
    int16_t GetParameterValuesSubset(int16_t nSubset, int16_t nParameter, std::vector<int32_t>& values) override;

#include "VornControls/protocol/generated/ICMK7SequencerOperations.inc"

private:
    CK7AppLayer m_appLayer;
    int32_t m_nLinkKind;
    std::unordered_map<int32_t, std::string> m_mapDriveErrorText;
};

}  // namespace vm::vorn
