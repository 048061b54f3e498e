// The controller's file system: the directory, files opened by handle and read or written in
// blocks, and whole files moved between the host and the controller with progress.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FileTransfer.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/RouterErrors.h"
#include "common/host/FirmwareFile.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace file_system_detail {

// The record type of a packaged controller file: the first header value of the image.
constexpr uint16_t kPackagedFileRecord = 0xA504;
constexpr int kPackagedHeaderValues = 12;
// The component type whose download is followed by keyword 1006, and the one it becomes on a
// controller whose file-system format does not take it.
constexpr int16_t kTypeFollowedBy1006 = 5;
constexpr int16_t kTypeFor5OnOlderFormats = 10;

bool IsPackagedType(int16_t type) { return type == 2 || type == 3 || type == 4 || type == 5 || type == 10; }
bool IsClearedType(int16_t type) { return type == 6 || type == 8 || type == 9 || type == 256; }

// A text field of a reply (the characters, a NUL, zero padding to the next word) into a buffer of
// n bytes: at most n - 1 characters and a NUL. Answers the words the field takes in the reply.
int UnpackText(const uint8_t* field, std::size_t available, char* buffer, int n) {
    int i = 0;
    for (; i < n && static_cast<std::size_t>(i) < available && field[i] != 0; ++i)
        buffer[i] = static_cast<char>(field[i]);
    for (int k = i; k < n; ++k) buffer[k] = 0;
    if (i == n) {
        // The text did not fit: it is cut, and the field is taken to fill the buffer's words.
        buffer[n - 1] = 0;
        return (n + 3) / 4;
    }
    return i / 4 + 1;
}

// The words of a text field: the characters, the NUL and zero padding.
void PackText(uint8_t* out, const std::string& text) {
    std::memcpy(out, text.data(), text.size());
    std::memset(out + text.size(), 0, 4 * (text.size() / 4 + 1) - text.size());
}

}  // namespace file_system_detail

int16_t CICMFrontSequencer::GetFileSystemDetails(int16_t* version, int16_t* files, int32_t* total, int32_t* used) {
    uint8_t reply[16] = {};
    const int16_t code = GetBufferNoIndex(transfer::kKeywordFileSystemDetails, reply, sizeof reply);
    if (code != host::kErrSuccess) return code;
    if (version) *version = static_cast<int16_t>(GetWordLE(reply));
    if (files) *files = static_cast<int16_t>(GetWordLE(reply + 4));
    if (total) *total = static_cast<int32_t>(GetWordLE(reply + 8));
    if (used) *used = static_cast<int32_t>(GetWordLE(reply + 12));
    return code;
}

int16_t CICMFrontSequencer::GetFileSystemEntry(int16_t index, char* name, int16_t nameBytes, int16_t* type,
                                               int32_t* size) {
    if (name == nullptr || nameBytes <= 0) return host::kErrArraySizeOrPointer;
    const std::size_t replyWords = static_cast<std::size_t>(nameBytes) / 4 + 3;
    if (4 * replyWords > 0x7FFF) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * replyWords, 0);
    const uint32_t request[1] = {SignExtend16(index)};
    const int16_t code = ReadBuffer(transfer::kKeywordFileSystemEntry, request, 1, reply.data(),
                                    static_cast<int16_t>(reply.size()));
    if (code != host::kErrSuccess) return code;
    const int words = file_system_detail::UnpackText(reply.data(), reply.size(), name, nameBytes);
    if (type) *type = static_cast<int16_t>(GetWordLE(reply.data() + 4 * words));
    if (size) *size = static_cast<int32_t>(GetWordLE(reply.data() + 4 * words + 4));
    return code;
}

int16_t CICMFrontSequencer::OpenFileSystemFile(const char* name, int16_t type, int16_t mode, int32_t size,
                                               int16_t* handle) {
    const std::string text = name ? name : "";
    const std::size_t words = text.size() / 4 + 5;
    if (4 * words > 0xFFFF) return host::kErrDataStringTooLong;
    std::vector<uint8_t> request(4 * words, 0);
    PutWordLE(request.data(), static_cast<uint32_t>(text.size() + 1));
    file_system_detail::PackText(request.data() + 4, text);
    uint8_t* tail = request.data() + 4 * (words - 3);
    PutWordLE(tail, SignExtend16(type));
    PutWordLE(tail + 4, SignExtend16(mode));
    PutWordLE(tail + 8, static_cast<uint32_t>(size));

    uint8_t reply[4] = {};
    ICMFrontStruct header;
    header.nKeywordId = transfer::kKeywordOpenFile;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    header.nReplyBytes = sizeof reply;
    header.pReply = reply;
    const int16_t code = Transact(&header, 0);
    if (code == host::kErrSuccess && handle) *handle = static_cast<int16_t>(GetWordLE(reply));
    return code;
}

int16_t CICMFrontSequencer::ReadFileBlock(int16_t handle, int32_t maxBytes, int32_t* got, void* data) {
    if (maxBytes <= 0 || data == nullptr) return host::kErrArraySizeOrPointer;
    const std::size_t replyWords = static_cast<std::size_t>(maxBytes - 1) / 4 + 2;
    if (4 * replyWords > 0x7FFF) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * replyWords, 0);
    const uint32_t request[2] = {SignExtend16(handle), static_cast<uint32_t>(maxBytes)};
    const int16_t code = ReadBuffer(transfer::kKeywordFileBlock, request, 2, reply.data(),
                                    static_cast<int16_t>(reply.size()));
    if (code != host::kErrSuccess) return code;
    const int32_t length = static_cast<int32_t>(GetWordLE(reply.data()));
    // The controller's length is taken only as far as the caller's buffer and the reply reach.
    if (length < 0 || length > maxBytes) return host::kErrArraySizeOrPointer;
    std::memcpy(data, reply.data() + 4, static_cast<std::size_t>(length));
    if (got) *got = length;
    return code;
}

int16_t CICMFrontSequencer::WriteFileBlock(int16_t handle, int32_t bytes, const void* data) {
    if (bytes <= 0 || data == nullptr) return host::kErrArraySizeOrPointer;
    const std::size_t words = static_cast<std::size_t>(bytes - 1) / 4 + 3;
    if (4 * words > 0xFFFF) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request(4 * words, 0);
    PutWordLE(request.data(), SignExtend16(handle));
    PutWordLE(request.data() + 4, static_cast<uint32_t>(bytes));
    std::memcpy(request.data() + 8, data, static_cast<std::size_t>(bytes));
    ICMFrontStruct header;
    header.nKeywordId = transfer::kKeywordFileBlock;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    return Transact(&header, 0);
}

int16_t CICMFrontSequencer::FindFileSystemFile(int16_t type, std::string* name) {
    int16_t files = 0;
    int16_t code = GetFileSystemDetails(nullptr, &files, nullptr, nullptr);
    if (code != host::kErrSuccess) return code;
    for (int16_t index = 0; index < files; ++index) {
        char entry[transfer::kEntryNameBytes];
        int16_t entryType = 0;
        int32_t size = 0;
        code = GetFileSystemEntry(index, entry, sizeof entry, &entryType, &size);
        if (code != host::kErrSuccess) return code;
        if (entryType == type) {
            if (name) *name = entry;
            return host::kErrSuccess;
        }
    }
    // No file of the type, as for an empty file system: the caller must not go on with a name
    // it never got.
    return host::kErrFileDoesNotExist;
}

int16_t CICMFrontSequencer::DeleteFileSystemFiles(int16_t type) {
    int16_t files = 0;
    int16_t code = GetFileSystemDetails(nullptr, &files, nullptr, nullptr);
    std::vector<std::string> names;
    for (int16_t index = 0; code == host::kErrSuccess && index < files; ++index) {
        char entry[transfer::kEntryNameBytes];
        int16_t entryType = 0;
        int32_t size = 0;
        code = GetFileSystemEntry(index, entry, sizeof entry, &entryType, &size);
        if (code == host::kErrSuccess && entryType == type) names.emplace_back(entry);
    }
    for (std::size_t i = 0; code == host::kErrSuccess && i < names.size(); ++i) code = DoFileDelete(names[i].c_str());
    return code;
}

int16_t CICMFrontSequencer::DoFileDownload(const char* sourcePath, const char* destinationName, int16_t type,
                                          CProgressScope* progress) {
    using namespace file_system_detail;
    if (type == kTypeFollowedBy1006 && !IsFileSystemCompatible(nullptr)) type = kTypeFor5OnOlderFormats;

    std::string destination = destinationName ? destinationName : "";
    std::vector<uint8_t> data;
    bool clearType = IsClearedType(type);
    if (IsPackagedType(type)) {
        host::CFirmwareFile file(sourcePath ? sourcePath : "");
        uint16_t values[kPackagedHeaderValues] = {};
        int count = 0;
        const int16_t code = file.ReadFirst(values, kPackagedHeaderValues, count);
        if (code != host::kErrSuccess) return code;
        if (count < 1 || values[0] != kPackagedFileRecord) return host::kErrNoICMSupport;
        // The package names the file on the controller and carries its bytes.
        destination = file.Version();
        const auto image = file.Image();
        data.assign(image.begin(), image.end());
        if (destination.empty()) return host::kErrFileNotExpectedFormat;
        if (data.empty()) return kErrBadFile;
        clearType = true;
    } else {
        const int16_t code = transfer::ReadHostFile(sourcePath, data);
        if (code != host::kErrSuccess) return code;
    }
    if (data.size() > 0x7FFFFFFF) return host::kErrFileReadWrite;

    int16_t code = host::kErrSuccess;
    if (clearType) {
        code = DeleteFileSystemFiles(type);
        if (code != host::kErrSuccess) return code;
    }
    const auto total = static_cast<int32_t>(data.size());
    int16_t handle = 0;
    code = OpenFileSystemFile(destination.c_str(), type, 1, total, &handle);
    if (code != host::kErrSuccess) return code;

    int32_t sent = 0;
    while (sent < total) {
        if (transfer::Cancelled(progress, transfer::Percent(sent, total))) {
            code = host::kErrCancelledByUser;
            break;
        }
        const int32_t block = std::min(total - sent, transfer::kBlockBytes);
        code = WriteFileBlock(handle, block, data.data() + sent);
        if (code != host::kErrSuccess) break;
        sent += block;
    }
    const int16_t closed = CloseFileSystemFile(handle);
    // A file the controller did not take whole is not left behind.
    if (code == host::kErrSuccess) code = closed;
    if (code != host::kErrSuccess) {
        DoFileDelete(destination.c_str());
        return code;
    }
    if (type == kTypeFollowedBy1006) return DoKeyword1006();
    return host::kErrSuccess;
}

int16_t CICMFrontSequencer::DoFileUpload(const char* sourceName, const char* destinationPath, int16_t type,
                                        CProgressScope* progress) {
    if (destinationPath == nullptr) return kErrBadFile;
    std::ofstream out(destinationPath, std::ios::binary | std::ios::trunc);
    if (!out) return kErrBadFile;

    int16_t handle = 0;
    int16_t code = OpenFileSystemFile(sourceName, type, 0, 0, &handle);
    if (code != host::kErrSuccess) return code;

    int32_t size = 0;
    code = GetFileSystemFileSize(handle, &size);
    if (code == host::kErrSuccess) {
        std::vector<uint8_t> block(transfer::kBlockBytes);
        int32_t remaining = size;
        for (;;) {
            if (transfer::Cancelled(progress, transfer::Percent(size - remaining, size))) {
                code = host::kErrCancelledByUser;
                break;
            }
            if (remaining <= 0) break;  // an empty file: nothing to read
            int32_t got = 0;
            code = ReadFileBlock(handle, std::min(remaining, transfer::kBlockBytes), &got, block.data());
            if (code != host::kErrSuccess) break;
            if (got <= 0) {
                // The controller ended the file before its size: the host file would be cut short.
                code = host::kErrFileReadWrite;
                break;
            }
            if (!out.write(reinterpret_cast<const char*>(block.data()), got)) {
                code = host::kErrFileReadWrite;
                break;
            }
            remaining -= got;
            if (remaining <= 0) break;
        }
    }
    CloseFileSystemFile(handle);
    out.close();
    if (code == host::kErrSuccess && !out) code = host::kErrFileReadWrite;
    return code;
}

}  // namespace vm::vorn
