/*
 * Test double that turns each overridden sequencer call into a line of text and answers it from
 * the public fields of the object. Every override goes through Record, which appends the line and
 * looks up the result code. Reads also fill their outputs from shared script fields such as words,
 * shorts and count, so one setting can feed several operations. Apart from the capture upload, a
 * scripted error code does not hold back the outputs. A test sets the fields first, runs the code
 * under test, then compares calls with the expected text.
 */
#include "RecordingSequencer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vm::vorn::testing {

namespace {

// Separates the values with single spaces, with none at the end: {3, 4, 5} gives "3 4 5". A null
// pointer or a count of zero or less gives an empty string, so setters may pass their arguments on
// unchecked. Bytes print as decimal numbers, because std::to_string promotes them to int: 65 gives
// "65", not a letter.
template <class T>
std::string Join(const T* values, int count) {
    std::string out;
    for (int i = 0; i < count && values; ++i) {
        if (i) out += ' ';
        out += std::to_string(values[i]);
    }
    return out;
}

// Fixed width of eight upper-case digits, so expected strings have one spelling per value. The
// text takes 10 characters and a NUL, which fits the 16-byte buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Lets a caller pass null for an output it does not want. T is deduced from both arguments, so the
// value must have exactly the pointed-to type; that is why the callers write uint8_t{2} or cast
// rather than pass a plain literal.
template <class T>
void Put(T* out, T value) {
    if (out) *out = value;
}

}  // namespace

int16_t RecordingSequencer::Record(const std::string& name, const std::string& arguments) {
    // Logged before the result is looked up, so a call scripted to fail still shows in the list.
    // For example, name "GetPLCTask" with arguments "3" is stored as "GetPLCTask(3)".
    calls.push_back(name + "(" + arguments + ")");
    // find is used rather than operator[], which would insert an entry for each operation that has
    // no scripted result.
    const auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
}

// The value is recorded as its 32-bit pattern, so a negative number appears in two's complement:
// (1, 2, 3, -1) gives "SetDriveParameter(1,2,3,0xFFFFFFFF)".
int16_t RecordingSequencer::SetDriveParameter(int16_t table, int16_t type, int16_t parameter, int32_t value) {
    return Record("SetDriveParameter", std::to_string(table) + "," + std::to_string(type) + "," +
                                           std::to_string(parameter) + "," + Hex(static_cast<uint32_t>(value)));
}

// The argument count is recorded but the arguments themselves are not, so a test cannot check them
// through calls.
int16_t RecordingSequencer::GetAPIValue(int16_t table, int16_t family, int16_t index, int16_t argCount,
                                        const int32_t*, int16_t* type, int16_t* word1, int32_t* values,
                                        int16_t maxValues) {
    const int16_t code = Record("GetAPIValue", std::to_string(table) + "," + std::to_string(family) + "," +
                                                   std::to_string(index) + "," + std::to_string(argCount));
    Put(type, apiType);
    // Reports the full scripted size, even when maxValues clips the copy below: five words with
    // maxValues 3 report 5 and deliver 3.
    Put(word1, static_cast<int16_t>(words.size()));
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), static_cast<std::size_t>(maxValues)), values);
    return code;
}

// The parameters are called l and n here because the header's names, list and count, would hide
// the fields of the same name that supply the answers.
int16_t RecordingSequencer::GetListOf(int16_t l, int16_t parameter, int16_t n, int16_t* values) {
    const int16_t code = Record("GetListOf", std::to_string(l) + "," + std::to_string(parameter) + "," + std::to_string(n));
    // Copies no more than the script holds or the caller asked for, and leaves the rest of the
    // buffer as it was. The count word in list[0] uses up one of the n places. n must not be
    // negative: the cast would make it a huge limit.
    std::copy_n(list.begin(), std::min<std::size_t>(list.size(), static_cast<std::size_t>(n)), values);
    return code;
}

// Count and values are split by a colon, so writing {2, 7, 9} to list 1, parameter 4 gives
// "SetListOf(1,4,3:2 7 9)".
int16_t RecordingSequencer::SetListOf(int16_t l, int16_t parameter, int16_t n, const int16_t* values) {
    return Record("SetListOf", std::to_string(l) + "," + std::to_string(parameter) + "," + std::to_string(n) + ":" +
                                   Join(values, n));
}

int16_t RecordingSequencer::GetNetFloatMultiple(int16_t index, int16_t n, float* values) {
    const int16_t code = Record("GetNetFloatMultiple", std::to_string(index) + "," + std::to_string(n));
    std::copy_n(reals.begin(), std::min<std::size_t>(reals.size(), static_cast<std::size_t>(n)), values);
    return code;
}

// Only the presence of a buffer is recorded, not the floats, which keeps expected strings free of
// decimal formatting.
int16_t RecordingSequencer::SetNetFloatMultiple(int16_t index, int16_t n, const float* values) {
    return Record("SetNetFloatMultiple", std::to_string(index) + "," + std::to_string(n) + ":" +
                                             (values ? "data" : "none"));
}

int16_t RecordingSequencer::GetNetIntegerMultiple(int16_t index, int16_t n, int32_t* values) {
    const int16_t code = Record("GetNetIntegerMultiple", std::to_string(index) + "," + std::to_string(n));
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), static_cast<std::size_t>(n)), values);
    return code;
}

int16_t RecordingSequencer::SetNetIntegerMultiple(int16_t index, int16_t n, const int32_t* values) {
    // Three cases: a null pointer gives "none", a buffer with a positive count gives its values,
    // and a buffer with a count of zero or less gives "data". The last keeps a non-null pointer
    // distinguishable from null when there is nothing to print.
    return Record("SetNetIntegerMultiple", std::to_string(index) + "," + std::to_string(n) + ":" +
                                               (values ? (n > 0 ? Join(values, n) : "data") : "none"));
}

int16_t RecordingSequencer::GetListData(int16_t l, int16_t index, uint8_t* supported, uint8_t* isFloat,
                                        int16_t* enumeration, int16_t* channelMin, int16_t* channelMax,
                                        int16_t* channelType, std::string& label) {
    const int16_t code = Record("GetListData", std::to_string(l) + "," + std::to_string(index));
    Put(supported, uint8_t{2});
    Put(isFloat, uint8_t{0});
    // The array order fixes which entry of shorts feeds which output: shorts[0] is the enumeration
    // and shorts[3] the channel type. A shorter script leaves the remaining outputs untouched.
    int16_t* outputs[] = {enumeration, channelMin, channelMax, channelType};
    for (std::size_t i = 0; i < 4 && i < shorts.size(); ++i) Put(outputs[i], shorts[i]);
    label = text;
    return code;
}

int16_t RecordingSequencer::GetPLCTask(int16_t channel, uint8_t* enable, int16_t* condition1, int16_t* parameter1,
                                       int16_t* op, int16_t* condition2, int16_t* parameter2, int16_t* action,
                                       int16_t* actionParameter) {
    const int16_t code = Record("GetPLCTask", std::to_string(channel));
    // A failing controller may still have written part of the record.
    Put(enable, uint8_t{7});
    // Filled in parameter order from shorts[0] to shorts[6]. With only three entries scripted,
    // condition1, parameter1 and op are written and the other four keep the caller's values, which
    // imitates a partly written record.
    int16_t* outputs[] = {condition1, parameter1, op, condition2, parameter2, action, actionParameter};
    for (std::size_t i = 0; i < 7 && i < shorts.size(); ++i) Put(outputs[i], shorts[i]);
    return code;
}

int16_t RecordingSequencer::GetOptionCardProdInfo(int16_t card, int16_t* type, int16_t* version, char* version1,
                                                  char* serial1, char* version2, char* serial2, int16_t* axes) {
    const int16_t code = Record("GetOptionCardProdInfo", std::to_string(card));
    Put(type, int16_t{3});
    Put(version, int16_t{4});
    // The fields as the controller fills them: no NUL when the text fills the field.
    std::memcpy(version1, text.data(), std::min<std::size_t>(text.size(), 32));
    // The same text serves both fields, cut to each size: 20 characters give version1 all 20 and
    // serial1 the first 12. No NUL is added for shorter text either, so the caller's earlier
    // buffer contents decide what follows it.
    std::memcpy(serial1, text.data(), std::min<std::size_t>(text.size(), 12));
    // Three bytes take in the literal's NUL, so unlike the first pair these two fields arrive
    // terminated. The four text buffers are written without a null check and must be real storage.
    std::memcpy(version2, "v2", 3);
    std::memcpy(serial2, "s2", 3);
    Put(axes, int16_t{2});
    return code;
}

// The unnamed parameters are never written, so their targets keep whatever the caller put there.
// The five outputs that are filled get distinct values, so a mix-up between them shows in a test.
int16_t RecordingSequencer::GetCompRefCalcs(int16_t* paramA, int16_t* paramB, int32_t* aRaw, float* a, float*, float*,
                                            int32_t*, float*, float*, float*, float*, float* cFunction) {
    const int16_t code = Record("GetCompRefCalcs", "");
    Put(paramA, int16_t{11});
    Put(paramB, int16_t{12});
    Put(aRaw, int32_t{13});
    Put(a, 1.5f);
    Put(cFunction, 2.5f);
    return code;
}

int16_t RecordingSequencer::GetCaptureModeParameterObject(int16_t channel, int16_t* bus, int16_t* node, int16_t* index,
                                                          int16_t* subIndex, int16_t* type) {
    const int16_t code = Record("GetCaptureModeParameterObject", std::to_string(channel));
    // Takes the first five entries of shorts in parameter order, stopping early if fewer are
    // scripted.
    int16_t* outputs[] = {bus, node, index, subIndex, type};
    for (std::size_t i = 0; i < 5 && i < shorts.size(); ++i) Put(outputs[i], shorts[i]);
    return code;
}

// Answers with count whatever the channel and selector; these only show up in the recorded call.
// GetSentinelSourceParameter reads the same field, so within one script both give the same value.
int16_t RecordingSequencer::GetSentinelSource(int16_t channel, int16_t selector, int16_t* value) {
    Put(value, count);
    return Record("GetSentinelSource", std::to_string(channel) + "," + std::to_string(selector));
}

int16_t RecordingSequencer::SetSentinelSource(int16_t channel, int16_t selector, int16_t value) {
    return Record("SetSentinelSource", std::to_string(channel) + "," + std::to_string(selector) + "," + std::to_string(value));
}

int16_t RecordingSequencer::GetSentinelSourceParameter(int16_t channel, int16_t selector, int16_t* value) {
    Put(value, count);
    return Record("GetSentinelSourceParameter", std::to_string(channel) + "," + std::to_string(selector));
}

int16_t RecordingSequencer::SetSentinelSourceParameter(int16_t channel, int16_t selector, int16_t value) {
    return Record("SetSentinelSourceParameter",
                  std::to_string(channel) + "," + std::to_string(selector) + "," + std::to_string(value));
}

int16_t RecordingSequencer::GetErrorList(int16_t group, int32_t data, int32_t n, int32_t* values) {
    const int16_t code = Record("GetErrorList", std::to_string(group) + "," + std::to_string(data) + "," + std::to_string(n));
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), static_cast<std::size_t>(n)), values);
    return code;
}

// Replaces the caller's vector with the whole script, with no limit on size; an empty script
// clears it.
int16_t RecordingSequencer::GetActiveEventCodes(int16_t event, std::vector<int16_t>& codes) {
    codes = shorts;
    return Record("GetActiveEventCodes", std::to_string(event));
}

int16_t RecordingSequencer::GetParameterValuesSubset(int16_t subset, int16_t parameter, std::vector<int32_t>& values) {
    values = words;
    return Record("GetParameterValuesSubset", std::to_string(subset) + "," + std::to_string(parameter));
}

int16_t RecordingSequencer::GetLatchSetupMultiple(int16_t deviceType, int16_t channel, int16_t* n, int16_t maxCount,
                                                  int16_t* values) {
    const int16_t code = Record("GetLatchSetupMultiple",
                                std::to_string(deviceType) + "," + std::to_string(channel) + "," + std::to_string(maxCount));
    // count is scripted apart from shorts, so a test can report a number that differs from the
    // values delivered. With count 8, four shorts and maxCount 3, the caller sees 8 and gets three
    // values.
    Put(n, count);
    std::copy_n(shorts.begin(), std::min<std::size_t>(shorts.size(), static_cast<std::size_t>(maxCount)), values);
    return code;
}

int16_t RecordingSequencer::SetLatchSetupMultiple(int16_t deviceType, int16_t channel, int16_t n, const int16_t* values) {
    return Record("SetLatchSetupMultiple",
                  std::to_string(deviceType) + "," + std::to_string(channel) + "," + std::to_string(n) + ":" + Join(values, n));
}

int16_t RecordingSequencer::GetNodeTypeExtended(int16_t bus, int16_t node, int32_t n, int32_t* types) {
    const int16_t code = Record("GetNodeTypeExtended", std::to_string(bus) + "," + std::to_string(node) + "," + std::to_string(n));
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), static_cast<std::size_t>(n)), types);
    return code;
}

int16_t RecordingSequencer::SetNodeTypeExtended(int16_t bus, int16_t node, int16_t n, const int32_t* types) {
    return Record("SetNodeTypeExtended",
                  std::to_string(bus) + "," + std::to_string(node) + "," + std::to_string(n) + ":" + Join(types, n));
}

int16_t RecordingSequencer::GetBufferChars(int16_t capacity, int16_t* length, void* data) {
    const int16_t code = Record("GetBufferChars", std::to_string(capacity));
    // The reported length comes from count and not from the bytes copied, so a test must set both
    // for them to agree.
    Put(length, count);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(capacity)),
                static_cast<uint8_t*>(data));
    return code;
}

int16_t RecordingSequencer::SetBufferChars(int16_t length, const void* data) {
    // Bytes are listed in decimal: the two bytes 0x0A 0xFF are recorded as "SetBufferChars(2:10
    // 255)".
    return Record("SetBufferChars", std::to_string(length) + ":" + Join(static_cast<const uint8_t*>(data), length));
}

int16_t RecordingSequencer::GetBusMessageInfo(int16_t bus, int32_t* time, int16_t* identifier, int16_t* n,
                                              int16_t maxCount, uint8_t* data) {
    const int16_t code = Record("GetBusMessageInfo", std::to_string(bus) + "," + std::to_string(maxCount));
    // Time and identifier are fixed; only the count and the data bytes come from the script.
    Put(time, int32_t{1234});
    Put(identifier, int16_t{0x181});
    Put(n, count);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(maxCount)), data);
    return code;
}

int16_t RecordingSequencer::GetErrorLogEntryRTC(int16_t index, int16_t* axis, int16_t* type, int32_t* code,
                                                int32_t* seconds) {
    // Named result because code is already the output parameter for the logged error.
    const int16_t result = Record("GetErrorLogEntryRTC", std::to_string(index));
    Put(axis, int16_t{1});
    Put(type, int16_t{2});
    Put(code, int32_t{10017});
    // The only scripted output of this entry: the first word, or 0 when words is empty.
    Put(seconds, words.empty() ? 0 : words[0]);
    return result;
}

// The path becomes a std::string when passed to Record, so file must not be null. The same holds
// for the other operations that take a const char* path.
int16_t RecordingSequencer::DoK7ParameterTableCloneSave(const char* file) { return Record("DoK7ParameterTableCloneSave", file); }
int16_t RecordingSequencer::DoK7ParameterTableCloneRestore(const char* file) {
    return Record("DoK7ParameterTableCloneRestore", file);
}
int16_t RecordingSequencer::DoEEPROMUpload(int16_t device, const std::string& file) {
    return Record("DoEEPROMUpload", std::to_string(device) + "," + file);
}
int16_t RecordingSequencer::DoDriveMacroDownload(const char* file) { return Record("DoDriveMacroDownload", file); }
int16_t RecordingSequencer::DoDriveMacroSourceUpload(const char* file, int32_t flags) {
    return Record("DoDriveMacroSourceUpload", std::string(file) + "," + std::to_string(flags));
}
int16_t RecordingSequencer::DoDriveMacroUpload(const char* file) { return Record("DoDriveMacroUpload", file); }
int16_t RecordingSequencer::GetDriveMacroNonEmpty(int32_t flags, uint8_t* nonEmpty) {
    // Narrowed to a byte, so only the low eight bits of count arrive: 3 stays 3, but 256 would
    // read as 0.
    Put(nonEmpty, static_cast<uint8_t>(count));
    return Record("GetDriveMacroNonEmpty", std::to_string(flags));
}

int16_t RecordingSequencer::CheckLanguagePackFile(const char* file, CProgressScope*, uint32_t* checksumStart,
                                                  char* variant) {
    // Fixed answers that a caller can hand on to DownloadLanguagePack. If it does so for file "p",
    // the later call is recorded as "DownloadLanguagePack(p,0x00001234,B)", which proves that both
    // values were carried over.
    Put(checksumStart, uint32_t{0x1234});
    Put(variant, 'B');
    return Record("CheckLanguagePackFile", file);
}

int16_t RecordingSequencer::StartBootloader(int mode, CProgressScope*) {
    return Record("StartBootloader", std::to_string(mode));
}

int16_t RecordingSequencer::DownloadLanguagePack(const char* file, CProgressScope*, uint32_t checksumStart,
                                                 char variant) {
    return Record("DownloadLanguagePack", std::string(file) + "," + Hex(checksumStart) + "," + variant);
}

int16_t RecordingSequencer::GetCaptureNumPoints(int16_t* value) {
    Put(value, capturePoints);
    return Record("GetCaptureNumPoints", "");
}

int16_t RecordingSequencer::DoCaptureChannelUpload(int16_t channel, int16_t size, int16_t* n, float* values) {
    const int16_t code = Record("DoCaptureChannelUpload", std::to_string(channel) + "," + std::to_string(size));
    // The one read that stops on a non-zero code: n and values then keep what the caller had.
    if (code != 0) return code;
    // Here the count is derived from the copy itself, not taken from count: five reals with size 3
    // report 3, and two reals with size 3 report 2.
    Put(n, static_cast<int16_t>(std::min<std::size_t>(reals.size(), static_cast<std::size_t>(size))));
    std::copy_n(reals.begin(), std::min<std::size_t>(reals.size(), static_cast<std::size_t>(size)), values);
    return code;
}

int16_t RecordingSequencer::DoFileDownload(const char* source, const char* destination, int16_t type, CProgressScope*) {
    return Record("DoFileDownload", std::string(source) + "," + destination + "," + std::to_string(type));
}

int16_t RecordingSequencer::GetDiagnosticParameter(int16_t group, int16_t parameter, float* value) {
    // One value serves every group and parameter, so a put to one parameter is read back from any
    // other.
    Put(value, diagnostic);
    return Record("GetDiagnosticParameter", std::to_string(group) + "," + std::to_string(parameter));
}

int16_t RecordingSequencer::SetDiagnosticParameter(int16_t group, int16_t parameter, float value) {
    // The store happens whatever result code is scripted. With echoDiagnostic off, the old value
    // stays, so a read after the put does not return what was written.
    if (echoDiagnostic) diagnostic = value;
    // The cast drops the fraction, so 2.9 is recorded as 2 while diagnostic keeps the full float.
    return Record("SetDiagnosticParameter",
                  std::to_string(group) + "," + std::to_string(parameter) + "," + std::to_string(static_cast<int>(value)));
}

}  // namespace vm::vorn::testing
