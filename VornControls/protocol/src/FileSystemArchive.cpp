/*
 * Converts the archive's header and its per-file entries between structs and little-endian bytes,
 * one 32-bit word per field at fixed offsets, so the file layout does not depend on struct padding
 * or the host's byte order. Each decoder mirrors its encoder field by field, and the two must
 * change together. Nothing is validated here.
 */
#include "VornControls/protocol/FileSystemArchive.h"

#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn {

void EncodeArchiveHeader(const FileSystemArchiveHeader& header, uint8_t out[kArchiveHeaderBytes]) {
    PutWordLE(out + 0, header.marker);
    PutWordLE(out + 4, header.platform);
    PutWordLE(out + 8, static_cast<uint32_t>(header.version));
    PutWordLE(out + 12, static_cast<uint32_t>(header.totalSpace));
    PutWordLE(out + 16, header.format);
    PutWordLE(out + 20, static_cast<uint32_t>(header.files));
}

FileSystemArchiveHeader DecodeArchiveHeader(const uint8_t in[kArchiveHeaderBytes]) {
    FileSystemArchiveHeader header;
    header.marker = GetWordLE(in + 0);
    header.platform = GetWordLE(in + 4);
    // Signed fields pass through uint32_t bit for bit: -1 is stored as 0xFFFFFFFF and comes back
    // as -1, so a caller must still check sizes and counts for negative values.
    header.version = static_cast<int32_t>(GetWordLE(in + 8));
    header.totalSpace = static_cast<int32_t>(GetWordLE(in + 12));
    header.format = GetWordLE(in + 16);
    header.files = static_cast<int32_t>(GetWordLE(in + 20));
    return header;
}

void EncodeArchiveEntry(const FileSystemArchiveEntry& entry, uint8_t out[kArchiveEntryBytes]) {
    PutWordLE(out + 0, static_cast<uint32_t>(entry.type));
    PutWordLE(out + 4, entry.reserved);
    PutWordLE(out + 8, static_cast<uint32_t>(entry.size));
    PutWordLE(out + 12, static_cast<uint32_t>(entry.nameBytes));
}

FileSystemArchiveEntry DecodeArchiveEntry(const uint8_t in[kArchiveEntryBytes]) {
    FileSystemArchiveEntry entry;
    entry.type = static_cast<int32_t>(GetWordLE(in + 0));
    entry.reserved = GetWordLE(in + 4);
    entry.size = static_cast<int32_t>(GetWordLE(in + 8));
    entry.nameBytes = static_cast<int32_t>(GetWordLE(in + 12));
    return entry;
}

}  // namespace vm::vorn
