#pragma once
// The file-system archive: every file of a controller's file system in one host file, as 32-bit
// little-endian fields.
//   header (24 bytes): 0 u32 marker 1 | 4 u32 platform code (bit 31 clear) | 8 i32 file-system
//     version | 12 i32 total space | 16 u32 file-system format (0 when unknown) | 20 i32 number of
//     files that follow
//   per file (16 bytes, then the name with its NUL, then the data): 0 i32 component type | 4 u32 0
//     | 8 i32 data size in bytes | 12 i32 name length in bytes with its NUL
#include <cstdint>

namespace vm::vorn {

constexpr int kArchiveHeaderBytes = 24;
constexpr int kArchiveEntryBytes = 16;
constexpr uint32_t kArchiveMarker = 1;

struct FileSystemArchiveHeader {
    uint32_t marker = kArchiveMarker;
    uint32_t platform = 0;
    int32_t version = 0;
    int32_t totalSpace = 0;
    uint32_t format = 0;
    int32_t files = 0;
};

struct FileSystemArchiveEntry {
    int32_t type = 0;
    uint32_t reserved = 0;
    int32_t size = 0;
    int32_t nameBytes = 0;  // with the NUL
};

void EncodeArchiveHeader(const FileSystemArchiveHeader& header, uint8_t out[kArchiveHeaderBytes]);
FileSystemArchiveHeader DecodeArchiveHeader(const uint8_t in[kArchiveHeaderBytes]);
void EncodeArchiveEntry(const FileSystemArchiveEntry& entry, uint8_t out[kArchiveEntryBytes]);
FileSystemArchiveEntry DecodeArchiveEntry(const uint8_t in[kArchiveEntryBytes]);

}  // namespace vm::vorn
