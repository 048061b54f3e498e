#pragma once
// The contents of a device EEPROM as an image of 32-bit words, read from and written to a
// commented text form:
//   ; comment            everything from the first ';' on is a comment; empty lines are ignored
//   :10                  a new block starting at word 0x10
//   1                    the next word of the current block
//   ~20 / 3 / FF         a new block at word 0x20 holding 3 copies of 0xFF (three lines)
// Every file starts its words with a ':' or '~' line; the written form starts with ":0000".
#include <cstdint>
#include <string>
#include <vector>

namespace vm::vorn {

class CEEPROMFile {
public:
    // An image of that many zero words.
    explicit CEEPROMFile(uint16_t sizeInWords);
    virtual ~CEEPROMFile();

    // Reads the text form into the image; words the file does not name keep their values, and the
    // blocks read before a failure stay written. 0; 1028 for a file that cannot be opened or read
    // or a malformed line (over 254 characters, no hexadecimal number, a value before the first
    // block, a '~' without its count and value lines); 1218 for a word beyond the image.
    int16_t Read(const std::string& path);
    // Writes the whole image with a dated header, one line per word. 0, or 1028 when the file
    // cannot be written.
    int16_t Write(const std::string& path) const;
    // New words are 0; words beyond the new length are dropped.
    void Resize(uint16_t sizeInWords);

    const std::vector<uint32_t>& Words() const { return m_words; }
    std::vector<uint32_t>& Words() { return m_words; }

private:
    std::vector<uint32_t> m_words;
};

}  // namespace vm::vorn
