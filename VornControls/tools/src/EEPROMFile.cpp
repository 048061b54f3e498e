#include "VornControls/tools/EEPROMFile.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string_view>

#include "common/host/HostErrors.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace eeprom_detail {

constexpr std::size_t kMaxLineChars = 254;

enum class ReadStatus { Line, End, Bad };

// One line without its line end; Bad for a stream error or a line over the limit.
ReadStatus NextLine(std::istream& in, std::string& line) {
    line.clear();
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return in.bad() ? ReadStatus::Bad : ReadStatus::End;
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
        line.push_back(static_cast<char>(c));
        // One character more than the limit is kept so that a carriage return can still end the line.
        if (line.size() > kMaxLineChars + 1) return ReadStatus::Bad;
    }
    if (in.bad()) return ReadStatus::Bad;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line.size() > kMaxLineChars ? ReadStatus::Bad : ReadStatus::Line;
}

// A line of the text form: its mark (':' starts a block, '~' a filled block, 0 a value), and its
// number unless nothing stands before the comment.
struct Item {
    char mark = 0;
    bool empty = true;
    uint32_t value = 0;
};

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leading blanks skipped, an optional "0x", then hexadecimal digits; what follows the number is
// ignored. False when there is no number or it does not fit 32 bits.
bool ParseHex(std::string_view text, uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        Digit(text[i + 2]) >= 0)
        i += 2;
    uint64_t number = 0;
    std::size_t digits = 0;
    for (; i < text.size() && Digit(text[i]) >= 0; ++i, ++digits) {
        number = number * 16 + static_cast<uint64_t>(Digit(text[i]));
        if (number > 0xFFFFFFFFull) return false;
    }
    value = static_cast<uint32_t>(number);
    return digits > 0;
}

bool Classify(std::string_view line, Item& item) {
    item = Item{};
    if (!line.empty() && (line.front() == ':' || line.front() == '~')) {
        item.mark = line.front();
        line.remove_prefix(1);
    }
    line = line.substr(0, line.find(';'));
    if (line.empty()) return true;
    item.empty = false;
    return ParseHex(line, item.value);
}

// The words of one block, copied into the image from its start word.
struct Block {
    bool started = false;
    uint64_t start = 0;
    std::vector<uint32_t> words;

    int16_t Flush(std::vector<uint32_t>& image) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const uint64_t at = start + i;
            if (at >= image.size()) {
                words.clear();
                return host::kErrAddressTooLarge;
            }
            image[at] = words[i];
        }
        words.clear();
        return 0;
    }
};

}  // namespace eeprom_detail

CEEPROMFile::CEEPROMFile(uint16_t sizeInWords) : m_words(sizeInWords, 0) {}

CEEPROMFile::~CEEPROMFile() = default;

void CEEPROMFile::Resize(uint16_t sizeInWords) { m_words.resize(sizeInWords, 0); }

int16_t CEEPROMFile::Read(const std::string& path) {
    using namespace eeprom_detail;
    std::ifstream in(path, std::ios::binary);
    if (!in) return host::kErrFileReadWrite;
    Block block;
    std::string line;
    Item item;
    // The count and the value lines that follow a '~' line.
    auto readValueLine = [&](uint32_t& value) {
        if (NextLine(in, line) != ReadStatus::Line || !Classify(line, item) || item.mark != 0 || item.empty)
            return false;
        value = item.value;
        return true;
    };
    for (;;) {
        const ReadStatus status = NextLine(in, line);
        if (status == ReadStatus::End) break;
        if (status == ReadStatus::Bad || !Classify(line, item)) return host::kErrFileReadWrite;
        if (item.empty) continue;
        if (item.mark == 0) {
            if (!block.started) return host::kErrFileReadWrite;
            if (block.start + block.words.size() >= m_words.size()) {
                const int16_t flushed = block.Flush(m_words);
                return flushed != 0 ? flushed : host::kErrAddressTooLarge;
            }
            block.words.push_back(item.value);
            continue;
        }
        if (const int16_t flushed = block.Flush(m_words); flushed != 0) return flushed;
        const char mark = item.mark;
        block.started = true;
        block.start = item.value;
        if (mark == '~') {
            uint32_t count = 0;
            uint32_t value = 0;
            if (!readValueLine(count) || !readValueLine(value)) return host::kErrFileReadWrite;
            // The count comes from the file: the bound is checked before anything is stored. An
            // empty fill block stores nothing, so it is out of bounds nowhere.
            if (count != 0 && block.start + count > m_words.size()) return host::kErrAddressTooLarge;
            block.words.assign(count, value);
        }
    }
    return block.Flush(m_words);
}

int16_t CEEPROMFile::Write(const std::string& path) const {
    char date[96] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%d %B %Y, %H:%M:%S", &local);
    std::string text = ";\n;" + std::string(date) + "\n;\n;\n:0000\n";
    char row[96];
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        char value[16];
        std::snprintf(value, sizeof value, "%X", m_words[i]);
        std::snprintf(row, sizeof row, "%-8s\t; Byte Address 0x%04X (DWORD 0x%04X)\n", value,
                      static_cast<unsigned>(4 * i), static_cast<unsigned>(i));
        text += row;
    }
    return sys::ReplaceFileContent(path, text) ? 0 : host::kErrFileReadWrite;
}

}  // namespace vm::vorn
