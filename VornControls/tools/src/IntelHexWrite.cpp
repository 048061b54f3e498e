/*
 * Turns a run of binary records, each led by its data length, into colon-prefixed hex lines and
 * puts them in the target with one replacement; checksum bytes are copied as they stand, not
 * computed.
 */
#include "VornControls/tools/IntelHexWrite.h"

#include "common/host/HostErrors.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

int16_t WriteIntelHexFile(std::vector<uint8_t> records, const std::string& path) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr std::size_t kRecordOverhead = 5;  // length, two address bytes, type, checksum
    std::string text;
    text.reserve(records.size() * 2 + records.size() / 8 + 16);
    int16_t result = 0;
    std::size_t at = 0;
    while (at < records.size()) {
        const std::size_t remaining = records.size() - at;
        // A length byte of 16 makes a record of 21 bytes, so its line is a colon, 42 digits and a
        // newline.
        const std::size_t length = records[at] + kRecordOverhead;
        if (remaining < 4 || length > remaining) {
            // A record cut short ends the loop, but the complete lines before it still go to the
            // file; the caller gets the error code even so.
            result = host::kErrFileReadWrite;
            break;
        }
        text.push_back(':');
        for (std::size_t i = at; i < at + length; ++i) {
            text.push_back(kDigits[records[i] >> 4]);
            text.push_back(kDigits[records[i] & 0x0F]);
        }
        text.push_back('\n');
        at += length;
    }
    if (!sys::ReplaceFileContent(path, text)) return host::kErrFileReadWrite;
    return result;
}

}  // namespace vm::vorn
