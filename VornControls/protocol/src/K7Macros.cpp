/*
 * Turns a macro's byte code into steps and moves macros to and from the bytes of a macro file.
 * Decode walks the code by the length of each instruction, while the file functions treat the code
 * as plain bytes apart from its length and last byte. FileHeader and Record build what a writer
 * puts out; FileReader takes it back from an open stream whose position is its only state, so
 * ReadHeader has to run before the first ReadRecord.
 */
#include "K7Macros.h"

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::k7_macro {

// Steps gather in a local list that is moved out at the end mark, so on failure the caller's
// vector keeps what it had. Empty code skips the loop and fails.
int16_t Decode(std::span<const uint8_t> code, std::vector<Step>* steps) {
    std::vector<Step> out;
    std::size_t i = 0;
    while (i < code.size()) {
        const std::size_t left = code.size() - i;
        Step step;
        step.opcode = code[i];
        switch (step.opcode) {
            case kEnd:
                if (left != 1) return host::kErrInvalidProtocol;
                out.push_back(step);
                *steps = std::move(out);
                return 0;
            case kAssignInteger:
            case kAssignReal:
                // Checked before the operands are read: with 7 bytes left, the value's last byte,
                // code[i + 7], would lie past the span.
                if (left < 8) return host::kErrInvalidProtocol;
                step.table = code[i + 1];
                step.parameter = host::GetHalfBE(&code[i + 2]);
                step.value = host::GetWordBE(&code[i + 4]);
                i += 8;
                break;
            case kSpeedUnits:
                if (left < 2) return host::kErrInvalidProtocol;
                step.value = code[i + 1];
                i += 2;
                break;
            default: return host::kErrInvalidProtocol;
        }
        out.push_back(step);
    }
    // Every macro ends with its end mark.
    return host::kErrInvalidProtocol;
}

std::vector<uint8_t> FileHeader() {
    std::vector<uint8_t> bytes(kFileHeaderBytes);
    host::PutWordLE(&bytes[0], kFileMagic);
    host::PutWordLE(&bytes[4], 0);
    return bytes;
}

std::vector<uint8_t> Record(uint32_t number, const std::string& name, std::span<const uint8_t> code) {
    // Blanks pad a short name; the number and the length overwrite their own places. A name beyond
    // 16 bytes is cut.
    std::vector<uint8_t> bytes(kRecordHeaderBytes, ' ');
    host::PutWordLE(&bytes[0], number);
    for (std::size_t i = 0; i < kNameBytes && i < name.size(); ++i) bytes[4 + i] = static_cast<uint8_t>(name[i]);
    host::PutWordLE(&bytes[4 + kNameBytes], static_cast<uint32_t>(code.size()));
    bytes.insert(bytes.end(), code.begin(), code.end());
    return bytes;
}

int16_t FileReader::ReadHeader() {
    uint8_t header[kFileHeaderBytes];
    if (std::fread(header, 1, sizeof header, m_file) != sizeof header) return host::kErrIncorrectFileType;
    if (host::GetWordLE(header) != kFileMagic || host::GetWordLE(header + 4) != 0) return host::kErrIncorrectFileType;
    return 0;
}

int16_t FileReader::ReadRecord(bool* atEnd, uint32_t* number, std::string* name, std::vector<uint8_t>* code) {
    uint8_t header[kRecordHeaderBytes];
    // No bytes at end of file is a clean end; 1 to 23 bytes are a record cut short. After a read
    // error feof stays false, so that case fails the size check.
    const std::size_t got = std::fread(header, 1, sizeof header, m_file);
    *atEnd = got == 0 && std::feof(m_file);
    if (*atEnd) return 0;
    if (got != sizeof header) return host::kErrFileNotExpectedFormat;
    const uint32_t length = host::GetWordLE(header + 4 + kNameBytes);
    // The length is bounded before anything is read: the file cannot make us read more.
    if (length == 0 || length > kMaxCodeBytes) return host::kErrFileNotExpectedFormat;
    std::vector<uint8_t> bytes(length);
    if (std::fread(bytes.data(), 1, length, m_file) != length) return host::kErrFileNotExpectedFormat;
    if (bytes.back() != kEnd) return host::kErrFileNotExpectedFormat;

    std::string label(reinterpret_cast<const char*>(header + 4), kNameBytes);
    label.resize(label.find('\0') == std::string::npos ? label.size() : label.find('\0'));
    while (!label.empty() && label.back() == ' ') label.pop_back();
    *number = host::GetWordLE(header);
    *name = std::move(label);
    *code = std::move(bytes);
    return 0;
}

}  // namespace vm::vorn::k7_macro
