// The controller's motion program: program commands, its extended status, the program file and
// whether the firmware runs programs at all; and a wait on the host.
#include <cstring>
#include <vector>

#include "FileTransfer.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/ObjectTable.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace program_detail {

// Program commands the sequencer sends itself.
constexpr int16_t kCommandRun = 0;
constexpr int16_t kCommandBreak = 1;
constexpr int16_t kCommandMakeCurrent = 3;
constexpr int16_t kCommandMakeCurrentByName = 8;
// The component type of the program file in a controller's file system.
constexpr int16_t kProgramFileType = 1;
// The firmware information: 15 words, the flags at word 6; bit 8 set when programs are not run.
constexpr uint16_t kFirmwareInfoBytes = 60;
constexpr int kFirmwareInfoFlagsWord = 6;
constexpr uint32_t kFlagNoVorn = 0x100;

// {command, count, values}: the words of a program command or of an extended-status request.
// Empty when the count is negative, the values are missing, or the request is too large.
std::vector<uint8_t> CommandWords(int16_t command, int16_t count, const int32_t* values) {
    if (count < 0 || (count > 0 && values == nullptr)) return {};
    const std::size_t words = static_cast<std::size_t>(count) + 2;
    if (4 * words > 0xFFFF) return {};
    std::vector<uint8_t> request(4 * words, 0);
    PutWordLE(request.data(), SignExtend16(command));
    PutWordLE(request.data() + 4, SignExtend16(count));
    for (int16_t i = 0; i < count; ++i) PutWordLE(request.data() + 8 + 4 * i, static_cast<uint32_t>(values[i]));
    return request;
}

}  // namespace program_detail

int16_t CICMFrontSequencer::DoVornCommand(int16_t command, int16_t count, const int32_t* values) {
    std::vector<uint8_t> request = program_detail::CommandWords(command, count, values);
    if (request.empty()) return host::kErrArraySizeOrPointer;
    ICMFrontStruct header;
    header.nKeywordId = transfer::kKeywordVornCommand;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    return Transact(&header, 0);
}

int16_t CICMFrontSequencer::DoVornRun() {
    const int32_t values[1] = {0};
    return DoVornCommand(program_detail::kCommandRun, 1, values);
}

int16_t CICMFrontSequencer::DoVornBreak() { return DoVornCommand(program_detail::kCommandBreak, 0, nullptr); }

int16_t CICMFrontSequencer::GetVornExtendedStatus(int16_t command, int16_t count, const int32_t* values,
                                                  int32_t* result) {
    std::vector<uint8_t> request = program_detail::CommandWords(command, count, values);
    if (request.empty()) return host::kErrArraySizeOrPointer;
    uint8_t reply[4] = {};
    ICMFrontStruct header;
    header.nKeywordId = transfer::kKeywordVornExtendedStatus;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    header.nReplyBytes = sizeof reply;
    header.pReply = reply;
    const int16_t code = Transact(&header, 0);
    if (code == host::kErrSuccess && result) *result = static_cast<int32_t>(GetWordLE(reply));
    return code;
}

int16_t CICMFrontSequencer::DoVornFileDownload(const char* path, CProgressScope* progress) {
    const int16_t code = DownloadObject(kObjectKindProgram, 0, path, progress);
    if (code != host::kErrFunctionNotAvailable) return code;
    // No program memory: the program goes into the file system.
    return DoFileDownload(path, m_strProgramFile.c_str(), program_detail::kProgramFileType, progress);
}

int16_t CICMFrontSequencer::DoVornFileUpload(const char* path, CProgressScope* progress) {
    const int16_t code = UploadObject(kObjectKindProgram, 0, path, progress);
    if (code != host::kErrFunctionNotAvailable) return code;
    return DoFileUpload(m_strProgramFile.c_str(), path, program_detail::kProgramFileType, progress);
}

int16_t CICMFrontSequencer::DoVornFileDownloadFollowUp() {
    const int32_t values[1] = {0};
    const int16_t code = DoVornCommand(program_detail::kCommandMakeCurrent, 1, values);
    if (code != host::kErrVornCommandInvalid) return code;
    // Firmware with a file system names the program file instead.
    return DoVornCommandEx(program_detail::kCommandMakeCurrentByName, m_strProgramFile.c_str());
}

int16_t CICMFrontSequencer::DoWait(int32_t lTime) {
    if (lTime < 0) return host::kErrParameterNegative;
    sys::SleepMs(static_cast<uint32_t>(lTime));
    return host::kErrSuccess;
}

int16_t CICMFrontSequencer::GetSupportsVorn(int16_t* flag) {
    uint8_t reply[program_detail::kFirmwareInfoBytes] = {};
    const int16_t code = GetBufferNoIndex(transfer::kKeywordFirmwareInfo, reply, sizeof reply);
    const uint32_t flags = GetWordLE(reply + 4 * program_detail::kFirmwareInfoFlagsWord);
    if (flag) *flag = (flags & program_detail::kFlagNoVorn) == 0 ? 1 : 0;
    return code;
}

}  // namespace vm::vorn
