#pragma once
// The executable a Tavrix PCI card runs, read whole and checked before anything goes to the card:
// a COFF file of the card's processor (file header ID 0x0093 with 20-byte file headers and 40-byte
// section headers, or ID 0x00C2 with 22 and 48 bytes), whose loaded sections become address and
// word blocks. Both the server's card link and the controller manager read firmware files with it,
// so a file the link would refuse is refused before the card is reset.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vm::host {

struct ApplicationSection {
    uint32_t address = 0;
    std::vector<uint32_t> words;
};

struct ApplicationImage {
    uint32_t entryPoint = 0;  // 0 without an optional header
    std::vector<ApplicationSection> sections;
};

// Reads the executable from its bytes: 1064 "The file is not the expected format" for a file
// shorter than its headers, of another ID, without the executable flag or with flag bit 4 or 5
// set, or whose section headers or raw data lie outside the file; 1028 for a loaded section whose
// words run past the end of the file. Sections marked uninitialised (0x80) or of no words are not
// loaded.
int16_t ReadApplicationImage(std::span<const uint8_t> file, ApplicationImage* image);

// The firmware file a card is loaded from, read and checked whole: a packed firmware container
// (first word 0xA502) is unpacked first (its errors are the answer), any other file is read as the
// executable itself. 1028 "Error reading from or writing to the file" when the file cannot be
// read, as the container reader answers.
int16_t ReadFirmwareApplication(const std::string& path, ApplicationImage* image);

}  // namespace vm::host
