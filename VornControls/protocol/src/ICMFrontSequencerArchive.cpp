// A controller's whole file system saved to one archive file on the host and restored from it,
// with the file-system format checks that downloads of components need as well.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FileTransfer.h"
#include "VornControls/protocol/FileSystemArchive.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/RouterErrors.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace archive_detail {

// Only the low 27 bits count as the format number; GetFileSystemFormat strips the rest.
constexpr uint32_t kFormatBits = 0x07FFFFFF;
// Cleared from the controller's platform word both before it is stored in an archive and before it
// is compared with one, so the two sides agree.
constexpr uint32_t kPlatformFlagBit = 0x80000000u;
// File-system formats from this one on keep files that older archives cannot describe.
constexpr int32_t kFirstNewFormat = 302;

// One file of an archive, checked against the archive's bytes.
struct ArchivedFile {
    FileSystemArchiveEntry entry;
    std::string name;
    // Offset of the file's bytes in the archive buffer. They are not copied, so that buffer must
    // stay alive and unchanged while this is in use.
    std::size_t dataAt = 0;
};

// The files of an archive after its header. Every name length and size is bounded by the bytes
// left and the name by the controller's name buffer: 1028 for an entry that is not sound, 1064
// when a file's data end before its size.
int16_t ReadArchivedFiles(const std::vector<uint8_t>& archive, int32_t files, std::vector<ArchivedFile>& out) {
    if (files < 0) return host::kErrFileReadWrite;
    // The caller must have checked that the archive holds a full header. From then on at never
    // passes archive.size(), so the subtractions below cannot wrap.
    std::size_t at = kArchiveHeaderBytes;
    for (int32_t i = 0; i < files; ++i) {
        if (archive.size() - at < static_cast<std::size_t>(kArchiveEntryBytes)) return host::kErrFileReadWrite;
        ArchivedFile file;
        file.entry = DecodeArchiveEntry(archive.data() + at);
        at += kArchiveEntryBytes;
        const int32_t nameBytes = file.entry.nameBytes;
        // nameBytes counts the closing NUL, so "a.txt" has 6. The length is tested before the last
        // byte is read, and that byte must be NUL, which makes the assign below stop inside the
        // name.
        if (nameBytes < 1 || nameBytes > transfer::kEntryNameBytes || file.entry.size < 0 ||
            static_cast<std::size_t>(nameBytes) > archive.size() - at || archive[at + nameBytes - 1] != 0)
            return host::kErrFileReadWrite;
        file.name.assign(reinterpret_cast<const char*>(archive.data() + at));
        at += static_cast<std::size_t>(nameBytes);
        if (static_cast<std::size_t>(file.entry.size) > archive.size() - at) return host::kErrFileNotExpectedFormat;
        file.dataAt = at;
        at += static_cast<std::size_t>(file.entry.size);
        out.push_back(std::move(file));
    }
    // Bytes after the last file are ignored.
    return host::kErrSuccess;
}

bool Write(std::ofstream& out, const void* bytes, std::size_t count) {
    return static_cast<bool>(out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count)));
}

}  // namespace archive_detail

int16_t CICMFrontSequencer::GetFileSystemFormat(int32_t* format) {
    int32_t value = 0;
    const int16_t code = GetParamNoIndex(transfer::kKeywordFileSystemFormat, CLongParam(&value));
    // On failure format is left alone, so a caller can preset a fallback. A word of 0x8000012E
    // gives 302.
    if (code == host::kErrSuccess && format)
        *format = static_cast<int32_t>(static_cast<uint32_t>(value) & archive_detail::kFormatBits);
    return code;
}

// Null asks whether the controller has an old format (below 302) or reports none. If only the
// archive's format is known, it must be old. If both are known they must be equal, or the archive
// must say 0 and the controller be old: 0 against 301 is accepted, while 0 against 302 and 300
// against 301 are refused.
BOOL CICMFrontSequencer::IsFileSystemCompatible(int32_t* archiveFormat) {
    int32_t format = 0;
    const bool known = GetFileSystemFormat(&format) == host::kErrSuccess;
    const int32_t firstNew = archive_detail::kFirstNewFormat;
    if (archiveFormat == nullptr) return !known || format < firstNew ? TRUE : FALSE;
    if (!known) return *archiveFormat < firstNew ? TRUE : FALSE;
    return (*archiveFormat == 0 && format < firstNew) || *archiveFormat == format ? TRUE : FALSE;
}

int16_t CICMFrontSequencer::DoKeyword1006() { return SendCommand(transfer::kKeyword1006, 1); }

// Writes the header, then for each directory entry its record, its name and its data, in the order
// ReadArchivedFiles expects. The header's file count is written before any file is read, so the
// archive is complete only when the call returns success.
int16_t CICMFrontSequencer::DoFileSystemUpload(const char* archivePath, CProgressScope* progress) {
    using namespace archive_detail;
    int16_t version = 0;
    int16_t files = 0;
    int32_t totalSpace = 0;
    int32_t usedSpace = 0;
    int16_t code = GetFileSystemDetails(&version, &files, &totalSpace, &usedSpace);
    if (code != host::kErrSuccess) return code;
    int32_t platform = 0;
    code = GetKeyword369(&platform);
    int32_t format = 0;
    // A controller that does not answer leaves format at 0, which IsFileSystemCompatible accepts
    // for a controller with an old format.
    GetFileSystemFormat(&format);
    if (code != host::kErrSuccess) return code;

    if (archivePath == nullptr) return host::kErrFileReadWrite;
    // Opened, and so truncated, only after the queries above, so that a failed details or platform
    // query leaves an existing archive alone.
    std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
    if (!out) return host::kErrFileReadWrite;
    FileSystemArchiveHeader header;
    header.platform = static_cast<uint32_t>(platform) & ~kPlatformFlagBit;
    header.version = version;
    header.totalSpace = totalSpace;
    header.format = static_cast<uint32_t>(format);
    header.files = files;
    uint8_t headerBytes[kArchiveHeaderBytes];
    EncodeArchiveHeader(header, headerBytes);
    if (!Write(out, headerBytes, sizeof headerBytes)) return host::kErrFileReadWrite;

    std::vector<uint8_t> block(transfer::kBlockBytes);
    for (int16_t index = 0; index < files && code == host::kErrSuccess; ++index) {
        char name[transfer::kEntryNameBytes] = {};
        int16_t type = 0;
        int32_t size = 0;
        code = GetFileSystemEntry(index, name, sizeof name, &type, &size);
        // Only shows the name; a cancel is acted on once the file is open, where the close below
        // still runs.
        transfer::Cancelled(progress, 0, name);
        if (code != host::kErrSuccess) break;
        // Tested before the open, so there is no handle to close yet.
        if (size < 0) {
            code = host::kErrArraySizeOrPointer;
            break;
        }
        int16_t handle = 0;
        code = OpenFileSystemFile(name, type, 0, 0, &handle);
        if (code != host::kErrSuccess) break;

        FileSystemArchiveEntry entry;
        entry.type = type;
        entry.size = size;
        // The NUL is counted, as ReadArchivedFiles demands it: "abc" gives 4.
        entry.nameBytes = static_cast<int32_t>(std::strlen(name)) + 1;
        uint8_t entryBytes[kArchiveEntryBytes];
        EncodeArchiveEntry(entry, entryBytes);
        if (!Write(out, entryBytes, sizeof entryBytes) || !Write(out, name, static_cast<std::size_t>(entry.nameBytes)))
            code = host::kErrFileReadWrite;
        else if (transfer::Cancelled(progress, 0, transfer::NamedPercent("Uploading", name, 0).c_str()))
            code = host::kErrCancelledByUser;

        int32_t remaining = size;
        while (code == host::kErrSuccess && remaining > 0) {
            int32_t got = 0;
            // A read may return less than asked; the loop then asks for the rest.
            code = ReadFileBlock(handle, std::min(remaining, transfer::kBlockBytes), &got, block.data());
            if (code != host::kErrSuccess) break;
            if (got <= 0) {
                // The file ended before its size: the archive would not describe it.
                code = host::kErrFileReadWrite;
                break;
            }
            if (!Write(out, block.data(), static_cast<std::size_t>(got))) {
                code = host::kErrFileReadWrite;
                break;
            }
            remaining -= got;
            // The last block shows no progress and cannot be cancelled: 2000 bytes show 48% after
            // 960 and 96% after 1920, then the file is done.
            if (remaining <= 0) break;
            const int percent = transfer::Percent(size - remaining, size);
            if (transfer::Cancelled(progress, percent, transfer::NamedPercent("Uploading", name, percent).c_str()))
                code = host::kErrCancelledByUser;
        }
        // Every path after a successful open leads here, so the handle is also closed after a
        // failure or a cancel.
        CloseFileSystemFile(handle);
    }
    out.close();
    // Closing writes out what the stream still buffers, so a full disk may show only now.
    if (code == host::kErrSuccess && !out) code = host::kErrFileReadWrite;
    return code;
}

// Verifies the marker, platform, format and every entry before the controller loses a file. After
// that nothing is rolled back: files deleted for the restore do not return if a later transfer
// fails or is cancelled.
int16_t CICMFrontSequencer::DoFileSystemDownload(const char* archivePath, CProgressScope* progress) {
    using namespace archive_detail;
    int16_t version = 0;
    int16_t files = 0;
    int32_t totalSpace = 0;
    int32_t usedSpace = 0;
    int16_t code = GetFileSystemDetails(&version, &files, &totalSpace, &usedSpace);
    if (code != host::kErrSuccess) return code;
    int32_t platform = 0;
    code = GetKeyword369(&platform);
    if (code != host::kErrSuccess) return code;

    std::vector<uint8_t> archive;
    {
        if (archivePath == nullptr) return kErrBadFile;
        std::ifstream in(archivePath, std::ios::binary);
        if (!in) return kErrBadFile;
        // Stream buffer iterators copy the raw bytes without skipping whitespace.
        archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return host::kErrFileReadWrite;
    }
    // Both the header decoding and ReadArchivedFiles rely on this minimum size.
    if (archive.size() < static_cast<std::size_t>(kArchiveHeaderBytes)) return host::kErrIncorrectFileType;
    FileSystemArchiveHeader header = DecodeArchiveHeader(archive.data());
    int32_t archiveFormat = static_cast<int32_t>(header.format);
    if (header.marker != kArchiveMarker || header.platform != (static_cast<uint32_t>(platform) & ~kPlatformFlagBit) ||
        !IsFileSystemCompatible(&archiveFormat))
        return host::kErrIncorrectFileType;

    transfer::Cancelled(progress, 0, "Deleting file system...");
    std::vector<ArchivedFile> archived;
    code = ReadArchivedFiles(archive, header.files, archived);
    if (code != host::kErrSuccess) return code;

    // Only the kinds of file the archive brings are replaced; the controller keeps the others.
    std::set<int16_t> types;
    for (const ArchivedFile& file : archived) types.insert(static_cast<int16_t>(file.entry.type));
    // Runs from the last index down, so that if later entries move up after a delete, none is
    // skipped. With no files it starts at -1 and does not run.
    for (int16_t index = static_cast<int16_t>(files - 1); index >= 0; --index) {
        char name[transfer::kEntryNameBytes] = {};
        int16_t type = 0;
        int32_t size = 0;
        // An entry that cannot be read is passed over, whereas a failed delete below ends the
        // restore.
        if (GetFileSystemEntry(index, name, sizeof name, &type, &size) != host::kErrSuccess) continue;
        if (types.count(type) == 0) continue;
        code = DoFileDelete(name);
        if (code != host::kErrSuccess) return code;
    }

    for (const ArchivedFile& file : archived) {
        const char* name = file.name.c_str();
        const auto type = static_cast<int16_t>(file.entry.type);
        const int32_t size = file.entry.size;
        transfer::Cancelled(progress, 0, name);
        int16_t handle = 0;
        // Writing passes 1 and the size where the upload passes 0 for both. A failed open has no
        // handle, so neither the close nor the delete follows.
        code = OpenFileSystemFile(name, type, 1, size, &handle);
        if (code != host::kErrSuccess) break;
        if (transfer::Cancelled(progress, 0, transfer::NamedPercent("Downloading", name, 0).c_str()))
            code = host::kErrCancelledByUser;
        int32_t sent = 0;
        while (code == host::kErrSuccess && sent < size) {
            const int32_t count = std::min(size - sent, transfer::kBlockBytes);
            // ReadArchivedFiles has checked that dataAt plus size lies inside the archive, so this
            // pointer stays within the buffer. A file of size 0 sends no block.
            code = WriteFileBlock(handle, count, archive.data() + file.dataAt + sent);
            if (code != host::kErrSuccess) break;
            sent += count;
            if (sent >= size) break;
            const int percent = transfer::Percent(sent, size);
            if (transfer::Cancelled(progress, percent, transfer::NamedPercent("Downloading", name, percent).c_str()))
                code = host::kErrCancelledByUser;
        }
        const int16_t closed = CloseFileSystemFile(handle);
        // The first error is kept. A failed close counts as a failed transfer, so the file is
        // deleted in that case too.
        if (code == host::kErrSuccess) code = closed;
        if (code != host::kErrSuccess) {
            // The file in transfer is not left half written; the files before it stay.
            DoFileDelete(name);
            break;
        }
    }
    return code;
}

}  // namespace vm::vorn
