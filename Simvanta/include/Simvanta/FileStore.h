#pragma once
// The controller's non-volatile memories, held in process memory and empty at every start: the
// store (278,528 bytes) with its small file system — two copies of a checksummed directory of 32
// files and 32 data sectors of 8192 bytes, read and written through eight file handles — and the
// 260-byte production image, read and written by byte.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vm::simvanta {

inline constexpr uint32_t kStoreBytes = 278528;
inline constexpr uint32_t kDirectoryBBytesAt = 0;
inline constexpr uint32_t kDirectoryABytesAt = 8192;
inline constexpr uint32_t kSectorsAt = 0x4000;
inline constexpr uint32_t kSectorBytes = 8192;
inline constexpr int kSectors = 32;
inline constexpr int kFiles = 32;
inline constexpr int kFileHandles = 8;
inline constexpr uint32_t kDirectoryBytes = 4612;
inline constexpr uint32_t kDirectoryEntryBytes = 144;
inline constexpr uint32_t kFileCapacity = 0x40000;
inline constexpr uint32_t kProductionImageBytes = 260;
inline constexpr uint32_t kProductionChecksummedBytes = 26;

// One directory entry; encoded field by field (offsets in FileStore.cpp).
struct FileDirEntry {
    int32_t inUse = 0;
    std::string name;  // at most 64 characters
    int16_t key = 0;
    int32_t size = 0;
    int16_t sectorsUsed = 0;
    int16_t sectors[kSectors] = {};
};

struct FileDirectory {
    uint32_t checksum = 0;
    FileDirEntry entries[kFiles];
};

void EncodeFileDirectory(const FileDirectory& directory, uint8_t out[kDirectoryBytes]);
FileDirectory DecodeFileDirectory(const uint8_t in[kDirectoryBytes]);
// The CRC-16 of an encoded directory (the word is in its low 16 bits).
uint16_t FileDirectoryChecksum(const uint8_t encoded[kDirectoryBytes]);

namespace filestore {

// The constructor's step: the store cleared, the directory started up (repaired), every handle
// free. The store persists nothing.
void Initialise();
// The directory start-up alone, on whatever the store holds (tests damage a copy first).
uint16_t StartDirectory();
// The raw store (the platform layer's byte access).
std::span<uint8_t> StoreBytes();
// The committed directory as it is now.
FileDirectory Committed();

uint16_t Open(const std::string& name, int32_t nameLengthWord, int16_t key, int32_t mode, int32_t size, int32_t* handle);
uint16_t Close(int32_t handle);
// At most `capacity` bytes, and not past the end of the file or of the current sector.
uint16_t Read(int32_t handle, int32_t count, uint32_t capacity, std::vector<uint8_t>* bytes);
uint16_t Write(int32_t handle, std::span<const uint8_t> bytes);
uint16_t Delete(const std::string& name, int32_t nameLengthWord);
uint16_t Size(int32_t handle, int32_t* size);
// The n-th file in use: name, key, size (180 when there is none).
uint16_t Nth(int32_t n, std::string* name, int16_t* key, int32_t* size);
int32_t FileCount();
uint32_t UsedBytes();
// Deletes every stored file of a key (the factory reset).
void DeleteFilesOfKey(int16_t key);

}  // namespace filestore

namespace production {

void Clear();
void Read(uint32_t offset, uint32_t count, uint8_t* out);
// A write wholly below byte 26 is made only when forced.
void Write(uint32_t offset, std::span<const uint8_t> bytes, bool force);
// The checksum byte 0 over bytes 2 to (1 + length byte).
uint8_t Checksum();
void WriteChecksum();
// A length byte below 24 is first made 24; false when byte 0 does not match.
bool CheckChecksum();
// Calibration word n (the int16 at byte 27 + 2n): 0 unless byte 26 is 90 and the word's magnitude
// is below 103. A write also makes byte 26 90.
int16_t ReadCalibration(int n);
void WriteCalibration(int n, int16_t value);
// A 32-byte identity text: the text, the rest zero.
void FillIdentityText(uint8_t out[32], bool known);

}  // namespace production

}  // namespace vm::simvanta
