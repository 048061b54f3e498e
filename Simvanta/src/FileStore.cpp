// The store's directory (two copies, checksummed, repaired at start-up), its sectors, the file
// handles, and the production image's bytes. One lock is held around each file operation, so
// that two channels using one handle do not interleave.
#include "Simvanta/FileStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "common/host/ByteOrder.h"
#include "common/host/Crc16.h"

namespace vm::simvanta {

namespace {

// Entry layout: 0 in use (i32), 4 name (65 bytes, NUL-terminated) and a pad byte, 70 key (i16),
// 72 size (i32), 76 sectors used (i16), 78 sector numbers (32 x i16), 142 two pad bytes.
constexpr uint32_t kNameAt = 4;
// The field holds 64 characters and the closing NUL; Open and Delete refuse longer names, so the
// encoder has nothing to cut from a name they accepted.
constexpr uint32_t kNameBytes = 65;
constexpr uint32_t kKeyAt = 70;
constexpr uint32_t kSizeAt = 72;
constexpr uint32_t kSectorsUsedAt = 76;
constexpr uint32_t kSectorListAt = 78;

// These codes go back to the caller of the keyword unchanged, so their values are part of the
// interface.
constexpr uint16_t kErrTooBig = 54;
constexpr uint16_t kErrBadHandle = 179;
constexpr uint16_t kErrNoFile = 180;
constexpr uint16_t kErrInUse = 181;
constexpr uint16_t kErrTooManyFiles = 182;
constexpr uint16_t kErrWrongType = 183;
constexpr uint16_t kErrTooManyOpen = 184;

// kFree is 0, so a value-initialised Handle is free, and OpenByHandle can take 0 to mean a handle
// of either open mode.
enum HandleMode : int16_t { kFree = 0, kReading = 1, kWriting = 2 };

// One open file. The entry indexes the committed directory for a reading handle and the working
// one for a writing handle; position is the byte offset the next Read or Write starts at.
struct Handle {
    int16_t mode = kFree;
    int16_t entry = 0;
    int32_t position = 0;
};

// All state behind the file and production functions. The mutex is not recursive: the helpers in
// this namespace expect the caller to hold it already, and a function that takes it must not call
// another that does.
struct Store {
    std::mutex lock;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kStoreBytes, 0);
    // What readers, listings and name lookups see. An entry changes here when Commit copies it
    // from the working directory, or when StartDirectory reloads everything.
    FileDirectory committed;  // A
    // Also holds the committed files, so it is the one to search for free entries and free
    // sectors.
    FileDirectory working;    // B: entries of files being written
    std::array<Handle, kFileHandles> handles{};
    std::array<uint8_t, kProductionImageBytes> production{};
};

// The store is built on first use, which the language makes safe between threads, and lives until
// the program ends.
Store& Files() {
    static Store store;
    return store;
}

uint16_t GetHalf(const uint8_t* p) { return host::GetHalfLE(p); }

// The directory is encoded with its old checksum, which does no harm because the checksum covers
// the bytes after that word. The new value is then put in both the structure and the encoded copy.
void WriteDirectoryAt(uint32_t offset, FileDirectory& d) {
    uint8_t encoded[kDirectoryBytes];
    EncodeFileDirectory(d, encoded);
    d.checksum = FileDirectoryChecksum(encoded);
    host::PutWordLE(encoded, d.checksum);
    // Erasing a region succeeds without changing the bytes; the copy is then written.
    std::memcpy(&Files().bytes[offset], encoded, kDirectoryBytes);
}

// The directory is decoded whether or not it is valid, so the caller must look at the result
// before using it. The comparison takes the low 16 bits of the stored word, the width of the
// checksum.
bool ReadDirectoryAt(uint32_t offset, FileDirectory* d, uint32_t* checksumWord) {
    const uint8_t* at = &Files().bytes[offset];
    *d = DecodeFileDirectory(at);
    *checksumWord = host::GetWordLE(at);
    return (*checksumWord & 0xFFFF) == FileDirectoryChecksum(at);
}

// Publishes one entry of the working directory. Copying the entry alone, not the whole directory,
// keeps other files that are still being written out of the committed copy.
void Commit(int entry) {
    Store& s = Files();
    s.committed.entries[entry] = s.working.entries[entry];
    // A is written before B, so if the two ever differ and both are valid, A is the newer one;
    // StartDirectory prefers A for that reason.
    WriteDirectoryAt(kDirectoryABytesAt, s.committed);
    WriteDirectoryAt(kDirectoryBBytesAt, s.committed);
}

// Searches the committed directory, so a new file is not found until its writer closes it; Open
// checks names being written separately. Returns -1 when there is no such file.
int FindFile(const std::string& name) {
    for (int i = 0; i < kFiles; ++i) {
        const FileDirEntry& e = Files().committed.entries[i];
        if (e.inUse == 1 && e.name == name) return i;
    }
    return -1;
}

// With mode 0 a handle of either open mode counts; otherwise the mode must match. Several reading
// handles may share one entry.
bool OpenByHandle(int entry, int16_t mode) {
    for (const Handle& h : Files().handles)
        if (h.mode != kFree && h.entry == entry && (mode == 0 || h.mode == mode)) return true;
    return false;
}

// Counts whole sectors, not file sizes: a file of one byte uses a full sector. The working
// directory is taken so that space claimed by unfinished files counts as well.
uint32_t UsedLocked() {
    uint32_t used = 0;
    for (const FileDirEntry& e : Files().working.entries)
        if (e.inUse == 1) used += static_cast<uint32_t>(e.sectorsUsed) * kSectorBytes;
    return used;
}

// Clears the entry in the working directory and commits the empty entry. The data bytes stay where
// they are; their sectors become free because no entry lists them any more.
void DeleteEntry(int entry) {
    FileDirEntry& e = Files().working.entries[entry];
    e = FileDirEntry{};
    Commit(entry);
}

// The range is tested first, so the array is never indexed with a number outside it.
bool HandleValid(int32_t handle) { return handle >= 0 && handle < kFileHandles && Files().handles[handle].mode != kFree; }

// The lowest sector no file in use lists (the working copy holds every file, open or not).
int FreeSector() {
    bool used[kSectors] = {};
    for (const FileDirEntry& e : Files().working.entries) {
        if (e.inUse != 1) continue;
        // The counts and sector numbers may come from decoded store bytes, so both are held within
        // the sector table before they are used as an index.
        for (int i = 0; i < e.sectorsUsed && i < kSectors; ++i)
            if (e.sectors[i] >= 0 && e.sectors[i] < kSectors) used[e.sectors[i]] = true;
    }
    for (int s = 0; s < kSectors; ++s)
        if (!used[s]) return s;
    return -1;
}

}  // namespace

void EncodeFileDirectory(const FileDirectory& d, uint8_t out[kDirectoryBytes]) {
    // Clearing everything first fixes the pad bytes and the tail of each name at 0. Equal
    // directories then encode to equal bytes, which the checksum and the byte comparison in
    // StartDirectory rely on.
    std::memset(out, 0, kDirectoryBytes);
    host::PutWordLE(out, d.checksum);
    for (int i = 0; i < kFiles; ++i) {
        uint8_t* e = out + 4 + static_cast<uint32_t>(i) * kDirectoryEntryBytes;
        const FileDirEntry& f = d.entries[i];
        host::PutWordLE(e, static_cast<uint32_t>(f.inUse));
        // At most 64 bytes are copied, so the 65th stays the NUL from the clearing above.
        std::memcpy(e + kNameAt, f.name.data(), std::min<size_t>(f.name.size(), kNameBytes - 1));
        host::PutHalfLE(e + kKeyAt, static_cast<uint16_t>(f.key));
        host::PutWordLE(e + kSizeAt, static_cast<uint32_t>(f.size));
        host::PutHalfLE(e + kSectorsUsedAt, static_cast<uint16_t>(f.sectorsUsed));
        for (int s = 0; s < kSectors; ++s) host::PutHalfLE(e + kSectorListAt + 2 * s, static_cast<uint16_t>(f.sectors[s]));
    }
}

FileDirectory DecodeFileDirectory(const uint8_t in[kDirectoryBytes]) {
    FileDirectory d;
    d.checksum = host::GetWordLE(in);
    for (int i = 0; i < kFiles; ++i) {
        const uint8_t* e = in + 4 + static_cast<uint32_t>(i) * kDirectoryEntryBytes;
        FileDirEntry& f = d.entries[i];
        f.inUse = static_cast<int32_t>(host::GetWordLE(e));
        const char* name = reinterpret_cast<const char*>(e + kNameAt);
        // The search for the NUL stops at the end of the field, so damaged bytes without one
        // cannot make the name run into the key.
        f.name.assign(name, strnlen(name, kNameBytes));
        f.key = static_cast<int16_t>(GetHalf(e + kKeyAt));
        f.size = static_cast<int32_t>(host::GetWordLE(e + kSizeAt));
        f.sectorsUsed = static_cast<int16_t>(GetHalf(e + kSectorsUsedAt));
        for (int s = 0; s < kSectors; ++s) f.sectors[s] = static_cast<int16_t>(GetHalf(e + kSectorListAt + 2 * s));
    }
    return d;
}

// Over every entry (bytes 4 to 4611): a check over the first entry alone would pass a directory
// whose other entries are damaged, and the repair would then keep the damaged copy.
uint16_t FileDirectoryChecksum(const uint8_t encoded[kDirectoryBytes]) {
    // The first four bytes are left out because they hold the checksum itself; including them
    // would make the result depend on the value it replaces.
    return host::Crc16CcittFalse(encoded + 4, kDirectoryBytes - 4);
}

namespace filestore {

// Empties the whole store and rebuilds its directory. The zeroed copies do not pass the checksum,
// since a CRC that starts from 0xFFFF is not 0 over zero bytes, so StartDirectory writes two fresh
// empty directories.
void Initialise() {
    {
        // The inner block ends the lock before StartDirectory takes it again; holding it across
        // the call would block on the same mutex.
        std::lock_guard<std::mutex> hold(Files().lock);
        std::fill(Files().bytes.begin(), Files().bytes.end(), 0);
    }
    StartDirectory();
}

// Loads the directory from the store's bytes and brings both copies into agreement. Whatever
// branch is taken, committed, working, A and B describe the same files afterwards, and no handle
// is open.
uint16_t StartDirectory() {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    FileDirectory a, b;
    uint32_t wordA = 0, wordB = 0;
    const bool validA = ReadDirectoryAt(kDirectoryABytesAt, &a, &wordA);
    const bool validB = ReadDirectoryAt(kDirectoryBBytesAt, &b, &wordB);
    // Both checksums can be right while the contents differ, for instance if A was updated and B
    // was not, so the bytes are compared too.
    if (validA && validB && std::memcmp(&s.bytes[kDirectoryABytesAt], &s.bytes[kDirectoryBBytesAt], kDirectoryBytes) == 0) {
        s.committed = a;
    } else if (validA) {
        // A is valid and B is either damaged or different: A is kept and written over B.
        s.committed = a;
        WriteDirectoryAt(kDirectoryBBytesAt, s.committed);
    } else if (validB) {
        s.committed = b;
        WriteDirectoryAt(kDirectoryABytesAt, s.committed);
    } else {
        // Neither copy can be used, so the store starts with no files and both copies are written
        // anew.
        s.committed = FileDirectory{};
        WriteDirectoryAt(kDirectoryABytesAt, s.committed);
        WriteDirectoryAt(kDirectoryBBytesAt, s.committed);
    }
    // Entries of files that were being written are dropped here, which gives their sectors back.
    // The handles must go with them, because their entry numbers would no longer refer to the same
    // files.
    s.working = s.committed;
    s.handles.fill(Handle{});
    return 0;
}

// This is a view of the live bytes, not a copy. Directory bytes changed through it do not reach
// the decoded directories until StartDirectory runs.
std::span<uint8_t> StoreBytes() { return Files().bytes; }

FileDirectory Committed() {
    // The copy is made while the lock is held, so the caller gets one consistent directory.
    std::lock_guard<std::mutex> hold(Files().lock);
    return Files().committed;
}

uint16_t Open(const std::string& name, int32_t nameLengthWord, int16_t key, int32_t mode, int32_t size, int32_t* handle) {
    // The length word counts one more than the characters: a name of five characters must come
    // with 6.
    if (nameLengthWord != static_cast<int32_t>(name.size()) + 1 || name.size() >= kNameBytes) return 1;
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    auto freeHandle = [&]() -> int {
        for (int h = 0; h < kFileHandles; ++h)
            if (s.handles[h].mode == kFree) return h;
        return -1;
    };
    const int existing = FindFile(name);
    // Mode 0 opens for reading: the file must be committed and the key must match. It may already
    // be open for reading through other handles, as each handle keeps its own position.
    if (mode == 0) {
        if (existing < 0) return kErrNoFile;
        if (s.committed.entries[existing].key != key) return kErrWrongType;
        if (OpenByHandle(existing, kWriting)) return kErrInUse;
        const int h = freeHandle();
        if (h < 0) return kErrTooManyOpen;
        s.handles[h] = {kReading, static_cast<int16_t>(existing), 0};
        *handle = h;
        return 0;
    }
    if (mode != 1) return 3;
    // Mode 1 may replace a file, but one of another key is refused and stays as it is.
    if (existing >= 0 && s.committed.entries[existing].key != key) return kErrWrongType;
    if (size > 0) {
        // The size given is used for this early check and is not stored; the entry's size grows
        // with what Write really stores. A size of 0 or less skips the check, and Write then
        // reports a full store itself.
        uint32_t room = kFileCapacity - UsedLocked();
        // The sectors of the file being replaced count as room, since they are freed before the
        // new data is written.
        if (existing >= 0) room += static_cast<uint32_t>(s.working.entries[existing].sectorsUsed) * kSectorBytes;
        if (static_cast<uint32_t>(size) > room) return kErrTooBig;
    }
    // This has to come before the deletion below: a reader of the old file would otherwise lose
    // its entry, and its sectors could be given to another file.
    if (existing >= 0 && OpenByHandle(existing, 0)) return kErrInUse;
    // A file of the same name is replaced; a name being written (not yet committed) is in use.
    for (const Handle& h : s.handles)
        if (h.mode == kWriting && s.working.entries[h.entry].name == name) return kErrInUse;
    if (existing >= 0) DeleteEntry(existing);
    const int h = freeHandle();
    if (h < 0) return kErrTooManyOpen;
    int entry = -1;
    // The working directory is searched because it also marks entries taken by files still being
    // written, which look free in the committed one.
    for (int i = 0; i < kFiles && entry < 0; ++i)
        if (s.working.entries[i].inUse == 0) entry = i;
    if (entry < 0) return kErrTooManyFiles;
    // The new entry is made in the working directory alone. Listings, lookups and Open for reading
    // do not see the file until Close commits it.
    FileDirEntry& e = s.working.entries[entry];
    e = FileDirEntry{};
    e.inUse = 1;
    e.name = name;
    e.key = key;
    s.handles[h] = {kWriting, static_cast<int16_t>(entry), 0};
    *handle = h;
    return 0;
}

uint16_t Close(int32_t handle) {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!HandleValid(handle)) return kErrBadHandle;
    Handle& h = s.handles[handle];
    // Closing a writing handle is what makes the file visible, with the size reached so far, even
    // 0. A reading handle has nothing to commit.
    if (h.mode == kWriting) Commit(h.entry);
    h = Handle{};
    return 0;
}

// Returns data from the handle's position and moves it on. One call stops at the end of a sector,
// so it may return less than asked without being at the end of the file: 100 bytes before a
// sector's end, a request for 300 gives at most 100, and the next call goes on from there.
uint16_t Read(int32_t handle, int32_t count, uint32_t capacity, std::vector<uint8_t>* bytes) {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    bytes->clear();
    if (!HandleValid(handle) || s.handles[handle].mode != kReading) return kErrBadHandle;
    if (count < 1 || count > 0x3FFFF) return 3;
    Handle& h = s.handles[handle];
    const FileDirEntry& e = s.committed.entries[h.entry];
    uint32_t n = static_cast<uint32_t>(count);
    // Success with no bytes marks the end of the file. The test also keeps the subtraction below
    // from going negative and turning into a huge unsigned count.
    if (h.position >= e.size) return 0;
    n = std::min(n, static_cast<uint32_t>(e.size - h.position));
    const uint32_t inSector = static_cast<uint32_t>(h.position) % kSectorBytes;
    n = std::min(n, kSectorBytes - inSector);
    // The position moves by what is returned, so bytes that do not fit the caller's room are left
    // for the next call.
    n = std::min(n, capacity);
    // The position divided by the sector size picks the slot in the file's own list; the sector
    // number found there can be anywhere in the store.
    const int sector = e.sectors[h.position / static_cast<int32_t>(kSectorBytes)];
    const uint8_t* from = &s.bytes[kSectorsAt + static_cast<uint32_t>(sector) * kSectorBytes + inSector];
    bytes->assign(from, from + n);
    h.position += static_cast<int32_t>(n);
    return 0;
}

// Appends data at the handle's position, taking sectors as it needs them. Unlike Read it crosses
// sector ends within one call. The bytes go into the store at once, but the directory copies learn
// of them when Close commits.
uint16_t Write(int32_t handle, std::span<const uint8_t> data) {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!HandleValid(handle) || s.handles[handle].mode != kWriting) return kErrBadHandle;
    if (data.empty() || data.size() > 0x3FFFF) return 3;
    Handle& h = s.handles[handle];
    FileDirEntry& e = s.working.entries[h.entry];
    size_t done = 0;
    while (done < data.size()) {
        const uint32_t inSector = static_cast<uint32_t>(h.position) % kSectorBytes;
        const int index = h.position / static_cast<int32_t>(kSectorBytes);
        // A sector is taken when the position stands at the start of one the file does not have
        // yet. A write that ends exactly at a sector's end therefore takes no extra sector until
        // more data comes.
        if (inSector == 0 && index >= e.sectorsUsed) {
            if (index >= kSectors) return 1;
            const int sector = FreeSector();
            if (sector < 0) return kErrTooBig;
            // The sector is listed in the working entry straight away, so the next FreeSector
            // call, for this file or another, does not hand it out again.
            e.sectors[index] = static_cast<int16_t>(sector);
            e.sectorsUsed = static_cast<int16_t>(index + 1);
        }
        const int sector = e.sectors[index];
        const size_t n = std::min<size_t>(data.size() - done, kSectorBytes - inSector);
        std::memcpy(&s.bytes[kSectorsAt + static_cast<uint32_t>(sector) * kSectorBytes + inSector], data.data() + done, n);
        done += n;
        h.position += static_cast<int32_t>(n);
        // Size and position grow together: a writing handle starts at 0 in an empty entry and
        // cannot be moved back.
        e.size += static_cast<int32_t>(n);
    }
    return 0;
}

uint16_t Delete(const std::string& name, int32_t nameLengthWord) {
    if (nameLengthWord != static_cast<int32_t>(name.size()) + 1 || name.size() >= kNameBytes) return 1;
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    const int existing = FindFile(name);
    if (existing < 0) return kErrNoFile;
    // Any open handle blocks the deletion, because its entry number and sectors must stay valid
    // while it is used.
    if (OpenByHandle(existing, 0)) return kErrInUse;
    DeleteEntry(existing);
    return 0;
}

uint16_t Size(int32_t handle, int32_t* size) {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!HandleValid(handle)) return kErrBadHandle;
    const Handle& h = s.handles[handle];
    *size = (h.mode == kWriting ? s.working : s.committed).entries[h.entry].size;
    return 0;
}

uint16_t Nth(int32_t n, std::string* name, int16_t* key, int32_t* size) {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    // Counts entries in use and skips free ones: with entries 0 and 2 in use, n = 1 gives entry 2.
    // A negative n matches none and ends as no such file.
    int32_t seen = 0;
    for (const FileDirEntry& e : s.committed.entries) {
        if (e.inUse != 1) continue;
        if (seen++ == n) {
            *name = e.name;
            *key = e.key;
            *size = e.size;
            return 0;
        }
    }
    return kErrNoFile;
}

int32_t FileCount() {
    std::lock_guard<std::mutex> hold(Files().lock);
    int32_t n = 0;
    for (const FileDirEntry& e : Files().committed.entries) n += e.inUse == 1 ? 1 : 0;
    return n;
}

uint32_t UsedBytes() {
    std::lock_guard<std::mutex> hold(Files().lock);
    // UsedBytes takes the lock and leaves the sum to UsedLocked, which Open calls while it already
    // holds the lock.
    return UsedLocked();
}

void DeleteFilesOfKey(int16_t key) {
    Store& s = Files();
    std::lock_guard<std::mutex> hold(s.lock);
    for (int i = 0; i < kFiles; ++i) {
        const FileDirEntry& e = s.committed.entries[i];
        // Open files are passed over and stay. A file of this key that is still being written is
        // not in the committed directory yet, so it stays as well.
        if (e.inUse == 1 && e.key == key && !OpenByHandle(i, 0)) DeleteEntry(i);
    }
}

}  // namespace filestore

namespace production {

void Clear() {
    std::lock_guard<std::mutex> hold(Files().lock);
    Files().production.fill(0);
}

void Read(uint32_t offset, uint32_t count, uint8_t* out) {
    std::lock_guard<std::mutex> hold(Files().lock);
    // Bytes beyond the image read as 0, so the caller's buffer is filled to its full count.
    for (uint32_t i = 0; i < count; ++i) out[i] = offset + i < kProductionImageBytes ? Files().production[offset + i] : 0;
}

void Write(uint32_t offset, std::span<const uint8_t> bytes, bool force) {
    std::lock_guard<std::mutex> hold(Files().lock);
    // Without force, a range that ends within the first kProductionChecksummedBytes is dropped,
    // and the caller gets no sign of it.
    if (!force && offset + bytes.size() <= kProductionChecksummedBytes) return;
    for (size_t i = 0; i < bytes.size() && offset + i < kProductionImageBytes; ++i) Files().production[offset + i] = bytes[i];
}

// Gives the byte that brings the sum to 0 modulo 256. Byte 1 tells how many bytes from byte 2 on
// are summed: 24 means bytes 2 to 25. A sum of 0x1234 gives 0x100 - 0x34 = 0xCC, and a low byte of
// 0 gives 0 after the cast.
uint8_t Checksum() {
    std::lock_guard<std::mutex> hold(Files().lock);
    const auto& p = Files().production;
    uint32_t sum = 0;
    for (uint32_t i = 2; i <= 1u + p[1] && i < kProductionImageBytes; ++i) sum += p[i];
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

void WriteChecksum() {
    // Checksum takes the lock itself, so it has to finish before the lock is taken here.
    const uint8_t sum = Checksum();
    std::lock_guard<std::mutex> hold(Files().lock);
    Files().production[0] = sum;
}

bool CheckChecksum() {
    {
        std::lock_guard<std::mutex> hold(Files().lock);
        // A length below 24 is raised in the image itself, so the check changes stored data and
        // covers at least bytes 2 to 25.
        if (Files().production[1] < 24) Files().production[1] = 24;
    }
    const uint8_t sum = Checksum();
    std::lock_guard<std::mutex> hold(Files().lock);
    return Files().production[0] == sum;
}

int16_t ReadCalibration(int n) {
    // The values are two bytes each from byte 27: n = 3 lies at bytes 33 and 34.
    const uint32_t at = 27 + 2 * static_cast<uint32_t>(n);
    if (n < 0 || at + 2 > kProductionImageBytes) return 0;
    std::lock_guard<std::mutex> hold(Files().lock);
    const auto& p = Files().production;
    const auto word = static_cast<int16_t>(p[at] | p[at + 1] << 8);
    // Byte 26 must hold 90, the mark WriteCalibration sets, and the value must lie within -102 to
    // 102; otherwise the calibration reads as 0.
    return p[26] == 90 && word > -103 && word < 103 ? word : 0;
}

void WriteCalibration(int n, int16_t value) {
    const uint32_t at = 27 + 2 * static_cast<uint32_t>(n);
    if (n < 0 || at + 2 > kProductionImageBytes) return;
    std::lock_guard<std::mutex> hold(Files().lock);
    host::PutHalfLE(&Files().production[at], static_cast<uint16_t>(value));
    // One mark serves all the values, so after the first write the other slots are read from the
    // image too.
    Files().production[26] = 90;
}

void FillIdentityText(uint8_t out[32], bool known) {
    const char* text = known ? "Virtual Controller" : "n/a";
    // Clearing first leaves the rest of the 32 bytes as NULs; the longer text has 18 characters,
    // so the result is terminated either way.
    std::memset(out, 0, 32);
    std::memcpy(out, text, std::strlen(text));
}

}  // namespace production

}  // namespace vm::simvanta
