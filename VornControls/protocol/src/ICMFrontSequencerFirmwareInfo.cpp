// The controller's firmware information record and version text, and the platform text of its
// product description. A controller without a version text gets one composed from the platform
// text and the information record.
#include <cstring>
#include <string>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/PlatformNames.h"

namespace vm::vorn {

namespace firmware_info_detail {

// Turns the controller's firmware record into separate values and into a readable version line.
// Every read of the record goes through ReadFirmwareInfo, and the other methods pick the fields
// they need from it. GetFirmwareVersion prefers the controller's own text and falls back to
// BuildFirmwareVersionText, which joins the platform text with the decoded record.
constexpr KeywordId kKeywordFirmwareInfo = 204;
constexpr KeywordId kKeywordFirmwareVersion = 921;
// Seven number words and 32 bytes of customer text: 28 + 32 = 60 bytes, or 15 words.
constexpr int kFirmwareInfoWords = 15;
constexpr int kCustomerTextBytes = 32;
constexpr int16_t kVersionTextBytes = 256;
constexpr int16_t kCustomerTZ = 17;

// Each text except the first starts with a space so that it can be appended directly. The result
// is null outside 0 to 12, which lets the caller tell an unknown option from option 0, whose text
// is empty.
const char* FieldBusOptionText(int option) {
    static const char* const kTexts[] = {"",
                                         " IO",
                                         " CANopen",
                                         " CANopen IO",
                                         " CANopen ZelvaneCAN IO",
                                         " Profibus",
                                         " DeviceNet",
                                         " CANopen",
                                         " ZelvaneCAN",
                                         " CANopen ZelvaneCAN",
                                         " USB CANopen",
                                         " USB ZelvaneCAN",
                                         " USB"};
    return option >= 0 && option < static_cast<int>(std::size(kTexts)) ? kTexts[option] : nullptr;
}

const char* FeedbackOptionText(int option) { return option == 1 ? " EnDat" : option == 2 ? " Hiperface" : ""; }

}  // namespace firmware_info_detail

using namespace firmware_info_detail;

// The outputs are filled even when the read fails, from a buffer that starts as zeros, so callers
// must check the code before using them. Null pointers skip fields that are not wanted.
int16_t CICMFrontSequencer::ReadFirmwareInfo(uint16_t* flags, uint8_t* beta, int16_t* buildOption, int16_t* word3,
                                             int16_t* word4, int16_t* vmBuild, int32_t* build, std::string& customer) {
    uint8_t reply[4 * kFirmwareInfoWords] = {};
    const int16_t code = GetBufferNoIndex(kKeywordFirmwareInfo, reply, sizeof reply);
    const auto word = [&](int i) { return GetWordLE(reply + 4 * i); };
    if (flags) *flags = static_cast<uint16_t>(word(0));
    if (beta) *beta = word(1) != 0 ? 1 : 0;
    if (buildOption) *buildOption = static_cast<int16_t>(word(2));
    if (word3) *word3 = static_cast<int16_t>(word(3));
    if (word4) *word4 = static_cast<int16_t>(word(4));
    if (vmBuild) *vmBuild = static_cast<int16_t>(word(5));
    if (build) *build = static_cast<int32_t>(word(6));
    const char* text = reinterpret_cast<const char*>(reply + 4 * 7);
    // A customer text that fills all 32 bytes has no NUL, so the length is bounded.
    customer.assign(text, strnlen(text, kCustomerTextBytes));
    return code;
}

// Bit 0 of the flags is the release mark and the high byte is the candidate number: 0x0301 gives 1
// and 3.
int16_t CICMFrontSequencer::GetFirmwareInfo(uint8_t* releaseBuild, int16_t* releaseCandidate, uint8_t* beta,
                                            int16_t* buildOption, std::string& customer) {
    uint16_t flags = 0;
    const int16_t code = ReadFirmwareInfo(&flags, beta, buildOption, nullptr, nullptr, nullptr, nullptr, customer);
    if (releaseBuild) *releaseBuild = static_cast<uint8_t>(flags & 1u);
    if (releaseCandidate) *releaseCandidate = static_cast<int16_t>(flags >> 8);
    return code;
}

int16_t CICMFrontSequencer::GetFirmwareVornVMBuild(int16_t* value) {
    std::string customer;
    return ReadFirmwareInfo(nullptr, nullptr, nullptr, nullptr, nullptr, value, nullptr, customer);
}

int16_t CICMFrontSequencer::GetFirmwareVersion(std::string& text) {
    char reply[kVersionTextBytes] = {};
    const int16_t code = GetBufferNoIndex(kKeywordFirmwareVersion, reply, sizeof reply);
    reply[kVersionTextBytes - 1] = '\0';
    // A failed read is not reported by itself; the caller gets the code of the composed text
    // instead.
    if (code != 0 || reply[0] == '\0') return BuildFirmwareVersionText(text);
    text = reply;
    return 0;
}

// Composes into a local string, so text is unchanged on failure. Build 1234 with flags 0x0200,
// option 0x13, no beta and no customer gives the platform text followed by " Build 1234 WIP
// CANopen IO EnDat RC2".
int16_t CICMFrontSequencer::BuildFirmwareVersionText(std::string& text) {
    uint16_t flags = 0;
    uint8_t beta = 0;
    int16_t option = 0;
    int32_t build = 0;
    std::string customer;
    int16_t code = ReadFirmwareInfo(&flags, &beta, &option, nullptr, nullptr, nullptr, &build, customer);
    if (code != 0) return code;
    std::string composed;
    code = GetPlatformText(composed);
    if (code != 0) return code;

    composed += " Build " + std::to_string(build);
    if ((flags & 1u) == 0) composed += " WIP";
    if (beta) composed += " Beta";
    // The low four bits select the field bus and the next four the feedback. Field bus values 13
    // to 15 have no text, and the message then shows the whole option word.
    if (const char* fieldBus = FieldBusOptionText(option & 0x0F)) {
        composed += fieldBus;
    } else {
        composed += " Unknown build option( Option" + std::to_string(option) + " )";
    }
    composed += FeedbackOptionText((option >> 4) & 0x0F);
    if (!customer.empty()) composed += " " + customer;
    if (flags >= 256) composed += " RC" + std::to_string(flags >> 8);
    text = composed;
    return 0;
}

int16_t CICMFrontSequencer::GetPlatformText(std::string& text) {
    int32_t platform = 0;
    const int16_t code = GetKeyword369(&platform);
    if (code != 0) return code;
    int16_t customer = 0;
    const char* name = nullptr;
    // If the customer number cannot be read, the general platform table is used. For this
    // customer, platforms other than 15 and 16 do not fall back to that table but end up as
    // unknown.
    if (GetCustomerID(&customer) == 0 && customer == kCustomerTZ) {
        name = platform == 15 ? "TZ-410" : platform == 16 ? "TZ-400" : nullptr;
    } else {
        name = host::GetPlatformName(platform);
    }
    text = name && *name ? name : "Unknown platform( ID" + std::to_string(platform) + " )";
    return 0;
}

}  // namespace vm::vorn
