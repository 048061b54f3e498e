#pragma once
// The process-data objects through which a controller of this family exchanges cyclic data with
// remote drives and nodes: 70 objects 0x3000 to 0x3045 and the net-data objects, the 33 mapping
// lists with their node records, remote addresses and the process-data configuration check of a
// remote drive. Mappings are recorded, but no field-bus cycle walks the lists in this controller,
// so no process data flows.
#include <cstdint>

namespace vm::simvanta::pdo {

inline constexpr int kWordTableEntries = 32;

// The constructor's step: every list empty, the controller words and word tables 0.
void Initialise();

// The word tables of objects 0x303F (table 0) and 0x3040 (table 1), the life counters of object
// 0x3041 and the table transmitted through object 0x3042; index 0 to 31.
int32_t ReceivedWord(int table, int index);
int32_t LifeCounter(int index);
int32_t TransmittedWord(int index);
// The value word of the node record with that key (in the first list that holds one), -1 when
// none exists.
int32_t NodeValue(int key);

}  // namespace vm::simvanta::pdo
