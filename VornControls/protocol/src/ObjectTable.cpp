#include "VornControls/protocol/ObjectTable.h"

#include "VornControls/protocol/IcmWords.h"
#include "common/host/Crc16.h"

namespace vm::vorn {

uint16_t ProgramHeaderCRC(const int32_t header[kObjectTableWords]) {
    uint8_t bytes[4 * kObjectTableWords];
    for (int i = 0; i < kObjectTableWords; ++i) PutWordLE(bytes + 4 * i, static_cast<uint32_t>(header[i]));
    return host::Crc16CcittFalse(bytes + 4, sizeof bytes - 4);
}

void SealObjectTable(int32_t table[kObjectTableWords]) { table[0] = ProgramHeaderCRC(table); }

bool IsObjectTableSealed(const int32_t table[kObjectTableWords]) {
    return static_cast<uint32_t>(table[0]) == ProgramHeaderCRC(table);
}

}  // namespace vm::vorn
