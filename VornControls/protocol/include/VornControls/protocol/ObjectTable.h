#pragma once
// The object allocation table of a controller without a file system: 22 words in its program
// memory, at an address the controller reports, listing the objects stored there.
//   word 0       check value: ProgramHeaderCRC of the table, in the low 16 bits, high 16 bits zero
//   word 1       number of objects
//   word 2 + 4i  object i: kind (the program is kind 1)
//   word 3 + 4i  object i: number (the program is number 0)
//   word 4 + 4i  object i: address (words)
//   word 5 + 4i  object i: size in words
// for objects i = 0 to 4. Objects are placed directly after the table.
#include <cstdint>

namespace vm::vorn {

constexpr int kObjectTableWords = 22;
constexpr int kObjectTableSlots = 5;
constexpr int kObjectTableCountWord = 1;
constexpr int kObjectTableFirstObjectWord = 2;
constexpr int kObjectTableObjectWords = 4;
constexpr int16_t kObjectKindProgram = 1;

// CRC-16/CCITT-FALSE over bytes 4 to 87 of a 22-word header, each word little-endian: the check
// value that object headers and the object allocation table carry in word 0.
uint16_t ProgramHeaderCRC(const int32_t header[kObjectTableWords]);

// Sets word 0 of the table to its check value.
void SealObjectTable(int32_t table[kObjectTableWords]);

// Whether word 0 equals the check value of the rest (a high half that is not zero never does).
bool IsObjectTableSealed(const int32_t table[kObjectTableWords]);

}  // namespace vm::vorn
