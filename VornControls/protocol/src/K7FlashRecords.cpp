// The identity records the K7 drive keeps in flash: the bootloader details, the language pack
// record and the product serial number.
#include <cstdio>

#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace {

// Flash that was never programmed reads as all ones, which marks a record as absent.
constexpr uint16_t kErasedWord = 0xFFFF;
constexpr std::size_t kMaxDetailsBytes = 32;

}  // namespace

// Outside the boot block the details come from the record that StoreBootloaderDetails writes: a
// length in bytes, then the text at two characters a word. A length that is erased or above 32
// means there is no usable record.
int16_t CK7AppLayer::ReadBootloaderDetails(std::string& text) {
    bool inBootblock = false;
    if (int16_t rc = IsBootblockMode(&inBootblock); rc != 0) return rc;
    // The boot block announces its own details in its version text.
    if (inBootblock) return ReadFirmwareVersionText(text);

    uint16_t length = 0;
    if (int16_t rc = ReadMemoryWord(kBootloaderDetails, &length); rc != 0) return rc;
    if (length == kErasedWord || length > kMaxDetailsBytes) return host::kErrNotAvailableOnPlatform;
    std::string details;
    for (uint16_t i = 0; i < length / 2; ++i) {
        uint16_t word = 0;
        if (int16_t rc = ReadMemoryWord(kBootloaderDetails + 1 + i, &word); rc != 0) return rc;
        details.push_back(static_cast<char>(word & 0xFF));
        details.push_back(static_cast<char>(word >> 8));
    }
    // A text of odd length was padded with a zero byte, which is cut off here.
    text = details.substr(0, details.find('\0'));
    return 0;
}

int16_t CK7AppLayer::StoreBootloaderDetails() {
    bool inBootblock = false;
    if (int16_t rc = IsBootblockMode(&inBootblock); rc != 0) return rc;
    std::string version;
    if (int16_t rc = ReadFirmwareVersionText(version); rc != 0) return rc;
    std::size_t n = std::min(version.size(), kMaxDetailsBytes);
    // Flash is written in whole words, so 17 characters become 18 bytes and the record, with its
    // length word, 20.
    n += n % 2;
    std::vector<uint8_t> record(n + 2, 0);
    host::PutHalfBE(record.data(), static_cast<uint16_t>(n));
    // Two characters a word, the first in the word's low byte; words travel big-endian.
    for (std::size_t i = 0; i < n && i < version.size(); ++i) {
        // The exclusive or swaps each pair: for "AB" the 'A' goes to byte 3 and the 'B' to byte 2,
        // giving the word 0x4241.
        record[2 + (i ^ 1)] = static_cast<uint8_t>(version[i]);
    }
    return ProgramFlash(kBootloaderDetails, static_cast<uint16_t>(record.size()), record.data());
}

int16_t CK7AppLayer::GetLanguagePackText(std::string& text) {
    uint8_t record[18];
    for (uint32_t i = 0; i < 9; ++i) {
        uint16_t word = 0;
        if (int16_t rc = ReadMemoryWord(kLanguagePackRecord + i, &word); rc != 0) return rc;
        // One erased word among the nine is enough to report no language pack: an empty text and
        // success.
        if (word == kErasedWord) {
            text.clear();
            return 0;
        }
        // Writing the word high byte first restores the byte order in which ProgramFirmwareFile
        // laid out the record.
        host::PutHalfBE(record + 2 * i, word);
    }
    const std::string name(reinterpret_cast<const char*>(record), 16);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s Revision %d", name.substr(0, name.find('\0')).c_str(),
                  host::GetHalfLE(record + 16));
    text = buffer;
    return 0;
}

int16_t CK7AppLayer::ReadSerialNumberText(std::string& text) {
    bool inBootblock = false;
    if (int16_t rc = IsBootblockMode(&inBootblock); rc != 0) return rc;
    uint16_t words[3] = {};
    // The boot block answers with all three words in one request; otherwise each is read singly.
    if (inBootblock) {
        if (int16_t rc = ReadBootWords(kSerialNumberRecord, 3, words); rc != 0) return rc;
    } else {
        for (uint32_t i = 0; i < 3; ++i) {
            if (int16_t rc = ReadMemoryWord(kSerialNumberRecord + i, &words[i]); rc != 0) return rc;
        }
    }
    // Letter, packed date (year in bits 9-15, month 5-8, day 0-4) and number.
    char buffer[48];
    // Words 0x0041, 0x2F2F and 42 give "A2309150042": year 23, month 9, day 15, number 0042.
    std::snprintf(buffer, sizeof buffer, "%c%02d%02d%02d%04d", static_cast<char>(words[0] & 0xFF), words[1] >> 9,
                  (words[1] >> 5) & 0x0F, words[1] & 0x1F, words[2]);
    text = buffer;
    return 0;
}

}  // namespace vm::vorn
