#pragma once
// Intel HEX text from binary records, as the drive layer writes drive images.
#include <cstdint>
#include <string>
#include <vector>

namespace vm::vorn {

// `records` holds binary Intel HEX records one after another: the data length n, two address
// bytes, the record type, n data bytes and the checksum (n + 5 bytes). Each record becomes one
// line ":" followed by its bytes as upper-case hexadecimal pairs, written as given (no checksum is
// computed or checked). 0; 1028 when the file cannot be written or the array ends inside a record
// (the complete records before it are written).
int16_t WriteIntelHexFile(std::vector<uint8_t> records, const std::string& path);

}  // namespace vm::vorn
