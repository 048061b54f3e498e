#pragma once
// Intel HEX images of firmware components (FPGA images) for the tests of their loaders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/host/FirmwareIdentify.h"

namespace vm::host::testing {

// Intel HEX text of `records` data records of `length` bytes each (byte k of record r is r * 7 + k);
// `badChecksumAt` spoils one record's checksum.
inline std::string HexImageText(int records, int length, int badChecksumAt = -1) {
    std::string text;
    char buffer[16];
    for (int r = 0; r < records; ++r) {
        const int address = r * length;
        int sum = length + (address >> 8) + (address & 0xFF);
        std::snprintf(buffer, sizeof buffer, ":%02X%04X00", length, address);
        text += buffer;
        for (int k = 0; k < length; ++k) {
            const int byte = (r * 7 + k) & 0xFF;
            sum += byte;
            std::snprintf(buffer, sizeof buffer, "%02X", byte);
            text += buffer;
        }
        std::snprintf(buffer, sizeof buffer, "%02X\r\n", (-sum + (r == badChecksumAt ? 1 : 0)) & 0xFF);
        text += buffer;
    }
    return text + ":00000001FF\r\n";
}

// The same records as bare binary records, the way a file holds them without a packed header.
inline std::vector<uint8_t> BareImageRecords(int records, int length, int badChecksumAt = -1) {
    std::vector<uint8_t> bytes;
    HexTextToBytes(HexImageText(records, length, badChecksumAt), bytes);
    return bytes;
}

}  // namespace vm::host::testing
