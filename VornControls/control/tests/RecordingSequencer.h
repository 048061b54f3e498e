#pragma once
// A sequencer that records the operations the control's members call, with their arguments, and
// answers from a script: a result code per operation (0 when none is set) and the values the
// reads give. Operations it does not override go to a recording router, as a classic controller
// would take them.
#include <map>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/testing/RecordingRouter.h"

namespace vm::vorn::testing {

// Nothing here resets itself between calls. A test that checks several steps on one object has to
// clear calls, or allow for the earlier entries.
class RecordingSequencer : public CICMFrontSequencer {
public:
    // The router is created in place and passed straight to the base class; this class keeps no
    // pointer to it. Operations that are not overridden therefore leave no entry in calls.
    RecordingSequencer() : CICMFrontSequencer(std::make_unique<RecordingRouter>()) {}

    // One entry per overridden call, in call order, in the form Name(arguments). Arguments are
    // separated by commas without spaces, and written arrays follow a colon.
    std::vector<std::string> calls;
    // The key must match the method name exactly, for example "SetListOf". A misspelt key raises
    // no error: the operation simply goes on returning 0.
    std::map<std::string, int16_t> results;  // by operation name

    // Read values.
    std::vector<int16_t> list;      // GetListOf: the words from word 0 (the count) on
    // GetAPIValue also answers from here and reports the size as its word count, and
    // GetErrorLogEntryRTC takes its seconds from the first entry.
    std::vector<int32_t> words;     // GetErrorList, GetNodeTypeExtended, net integers, subsets
    std::vector<float> reals;       // net floats, captured values
    // For record fields the position matters: entries go to the int16_t outputs in parameter
    // order, and missing ones leave the caller's variable unchanged.
    std::vector<int16_t> shorts;    // GetLatchSetupMultiple, active event codes, record fields
    std::vector<uint8_t> bytes;     // GetBufferChars, GetBusMessageInfo
    // Independent of the vector sizes, so a test can make the reported number disagree with the
    // data. It is also the value of the two sentinel reads and, cut to a byte, the answer of
    // GetDriveMacroNonEmpty.
    int16_t count = 0;              // the count a read reports
    // Kept apart from count so that the number of points can be scripted without changing the
    // other reads.
    int16_t capturePoints = 0;
    std::string text;               // GetListData label; option card fields (each up to its size)
    // Handed out unchanged as the type output of GetAPIValue.
    int16_t apiType = 1;
    float diagnostic = 0;           // what GetDiagnosticParameter gives back; the put stores here
    // Set to false to act as a controller that accepts a put but keeps its old value; diagnostic
    // then changes only when the test sets it.
    bool echoDiagnostic = true;

    int16_t SetDriveParameter(int16_t table, int16_t type, int16_t parameter, int32_t value) override;
    int16_t GetAPIValue(int16_t table, int16_t family, int16_t index, int16_t argCount, const int32_t* args,
                        int16_t* type, int16_t* word1, int32_t* values, int16_t maxValues) override;
    // The parameter names list and count match fields of this class. The definitions rename them
    // to l and n, since otherwise the parameter would hide the scripted field.
    int16_t GetListOf(int16_t list, int16_t parameter, int16_t count, int16_t* values) override;
    int16_t SetListOf(int16_t list, int16_t parameter, int16_t count, const int16_t* values) override;
    int16_t GetNetFloatMultiple(int16_t index, int16_t count, float* values) override;
    int16_t SetNetFloatMultiple(int16_t index, int16_t count, const float* values) override;
    int16_t GetNetIntegerMultiple(int16_t index, int16_t count, int32_t* values) override;
    int16_t SetNetIntegerMultiple(int16_t index, int16_t count, const int32_t* values) override;
    int16_t GetListData(int16_t list, int16_t index, uint8_t* supported, uint8_t* isFloat, int16_t* enumeration,
                        int16_t* channelMin, int16_t* channelMax, int16_t* channelType, std::string& label) override;
    int16_t GetPLCTask(int16_t channel, uint8_t* enable, int16_t* condition1, int16_t* parameter1, int16_t* op,
                       int16_t* condition2, int16_t* parameter2, int16_t* action, int16_t* actionParameter) override;
    // The buffers need room for 32 bytes in version1, 12 in serial1 and 3 each in version2 and
    // serial2.
    int16_t GetOptionCardProdInfo(int16_t card, int16_t* type, int16_t* version, char* version1, char* serial1,
                                  char* version2, char* serial2, int16_t* axes) override;
    int16_t GetCompRefCalcs(int16_t* paramA, int16_t* paramB, int32_t* aRaw, float* a, float* aGain, float* aFunction,
                            int32_t* bRaw, float* b, float* bGain, float* bFunction, float* cOperator,
                            float* cFunction) override;
    int16_t GetCaptureModeParameterObject(int16_t channel, int16_t* bus, int16_t* node, int16_t* index,
                                          int16_t* subIndex, int16_t* type) override;
    int16_t GetSentinelSource(int16_t channel, int16_t selector, int16_t* value) override;
    int16_t SetSentinelSource(int16_t channel, int16_t selector, int16_t value) override;
    int16_t GetSentinelSourceParameter(int16_t channel, int16_t selector, int16_t* value) override;
    int16_t SetSentinelSourceParameter(int16_t channel, int16_t selector, int16_t value) override;
    int16_t GetErrorList(int16_t group, int32_t data, int32_t count, int32_t* values) override;
    // This read and GetParameterValuesSubset take a vector and replace its contents, so no
    // capacity is passed.
    int16_t GetActiveEventCodes(int16_t event, std::vector<int16_t>& codes) override;
    int16_t GetParameterValuesSubset(int16_t subset, int16_t parameter, std::vector<int32_t>& values) override;
    int16_t GetLatchSetupMultiple(int16_t deviceType, int16_t channel, int16_t* count, int16_t maxCount,
                                  int16_t* values) override;
    int16_t SetLatchSetupMultiple(int16_t deviceType, int16_t channel, int16_t count, const int16_t* values) override;
    int16_t GetNodeTypeExtended(int16_t bus, int16_t node, int32_t count, int32_t* types) override;
    int16_t SetNodeTypeExtended(int16_t bus, int16_t node, int16_t count, const int32_t* types) override;
    int16_t GetBufferChars(int16_t capacity, int16_t* length, void* data) override;
    int16_t SetBufferChars(int16_t length, const void* data) override;
    int16_t GetBusMessageInfo(int16_t bus, int32_t* time, int16_t* identifier, int16_t* count, int16_t maxCount,
                              uint8_t* data) override;
    int16_t GetErrorLogEntryRTC(int16_t index, int16_t* axis, int16_t* type, int32_t* code, int32_t* seconds) override;
    int16_t DoK7ParameterTableCloneSave(const char* file) override;
    int16_t DoK7ParameterTableCloneRestore(const char* file) override;
    int16_t DoEEPROMUpload(int16_t device, const std::string& file) override;
    int16_t DoDriveMacroDownload(const char* file) override;
    int16_t DoDriveMacroSourceUpload(const char* file, int32_t flags) override;
    int16_t DoDriveMacroUpload(const char* file) override;
    int16_t GetDriveMacroNonEmpty(int32_t flags, uint8_t* nonEmpty) override;
    int16_t CheckLanguagePackFile(const char* file, CProgressScope* progress, uint32_t* checksumStart,
                                  char* variant) override;
    int16_t StartBootloader(int mode, CProgressScope* progress) override;
    int16_t DownloadLanguagePack(const char* file, CProgressScope* progress, uint32_t checksumStart,
                                 char variant) override;
    int16_t GetCaptureNumPoints(int16_t* value) override;
    // On a non-zero scripted result neither count nor values is written, so a test can check that
    // the caller does not rely on them.
    int16_t DoCaptureChannelUpload(int16_t channel, int16_t size, int16_t* count, float* values) override;
    int16_t DoFileDownload(const char* source, const char* destination, int16_t type, CProgressScope* progress) override;
    int16_t GetDiagnosticParameter(int16_t group, int16_t parameter, float* value) override;
    int16_t SetDiagnosticParameter(int16_t group, int16_t parameter, float value) override;

private:
    // Shared last step of the overrides: logs the call and returns its scripted code. A new
    // override should pass its own method name, since that is the key tests use in results.
    int16_t Record(const std::string& name, const std::string& arguments);
};

}  // namespace vm::vorn::testing
