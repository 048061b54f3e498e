// Program memory of the controllers without a file system: words read and written, flash blocks
// erased, and the object allocation table that lists the objects stored there.
#include <algorithm>
#include <fstream>
#include <vector>

#include "FileTransfer.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/ObjectTable.h"
#include "VornControls/protocol/RouterErrors.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace memory_detail {

// Words per memory request.
constexpr int32_t kChunkWords = 248;
// The largest object an upload takes, in words.
constexpr int32_t kMaxUploadWords = 262144;
// The program's running state, and the pause the controller needs after a break.
constexpr int16_t kVornStatusRunning = 5;
constexpr uint32_t kBreakPauseMs = 250;
// The file-system type of program files.
constexpr int16_t kProgramFileType = 1;

// Filled by ReadBlocks from GetMemoryBlockInfo. DownloadObject adds the sizes up against word
// counts, so size is in words, and start is the value EraseMemoryBlock takes.
struct MemoryBlock {
    int32_t start = 0;
    int32_t size = 0;
    int32_t flag = 0;  // 1: flash, erased before it is written
};

// Appends the blocks in index order, which DownloadObject relies on when it takes blocks from the
// first on. A count of zero or less gives an empty list and success. At the first failing call the
// blocks read so far stay in the vector, so callers look at the code first.
int16_t ReadBlocks(CICMFrontSequencer& sequencer, std::vector<MemoryBlock>& blocks) {
    int16_t count = 0;
    int16_t code = sequencer.GetMemoryBlockCount(&count);
    if (code != host::kErrSuccess) return code;
    for (int16_t i = 0; i < count; ++i) {
        MemoryBlock block;
        code = sequencer.GetMemoryBlockInfo(i, &block.start, &block.size, &block.flag);
        if (code != host::kErrSuccess) return code;
        blocks.push_back(block);
    }
    return host::kErrSuccess;
}

// The table slot of the object of that kind and number, or -1.
int FindObject(const int32_t table[kObjectTableWords], int16_t kind, int16_t number) {
    // The count comes from the controller's memory. Clamping it keeps the scan inside the table
    // when the word is negative or larger than the number of slots.
    const int listed = std::clamp(table[kObjectTableCountWord], 0, kObjectTableSlots);
    for (int i = 0; i < listed; ++i) {
        // An object's words are its kind, its number, its start address and its size in words, in
        // the order DownloadObject lays them down.
        const int32_t* object = table + kObjectTableFirstObjectWord + kObjectTableObjectWords * i;
        if (object[0] == kind && object[1] == number) return i;
    }
    return -1;
}

}  // namespace memory_detail

int16_t CICMFrontSequencer::ReadMemory(int32_t address, int32_t count, int32_t* words) {
    // The reply length travels as a signed 16-bit value, so one read takes at most 8191 words: 4 *
    // 8191 = 32764 fits in 0x7FFF, 4 * 8192 = 32768 does not. The product is formed in 64 bits so
    // that a huge count cannot wrap past the test.
    if (count < 0 || (count > 0 && words == nullptr) || 4 * static_cast<int64_t>(count) > 0x7FFF)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * static_cast<std::size_t>(count), 0);
    const uint32_t request[2] = {static_cast<uint32_t>(address), static_cast<uint32_t>(count)};
    const int16_t code = ReadBuffer(transfer::kKeywordMemory, request, 2, reply.data(),
                                    static_cast<int16_t>(reply.size()));
    // The caller's array is filled after a successful read; on failure it keeps what it held.
    if (code != host::kErrSuccess) return code;
    for (int32_t i = 0; i < count; ++i) words[i] = static_cast<int32_t>(GetWordLE(reply.data() + 4 * i));
    return code;
}

int16_t CICMFrontSequencer::WriteMemory(int32_t address, int32_t count, const int32_t* words) {
    // The request carries address and count ahead of the data and its length is an unsigned 16-bit
    // field, so the limit is 16381 words: 4 * (16381 + 2) = 65532.
    if (count < 0 || (count > 0 && words == nullptr) || 4 * (static_cast<int64_t>(count) + 2) > 0xFFFF)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request(4 * (static_cast<std::size_t>(count) + 2));
    PutWordLE(request.data(), static_cast<uint32_t>(address));
    PutWordLE(request.data() + 4, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) PutWordLE(request.data() + 8 + 4 * i, static_cast<uint32_t>(words[i]));
    ICMFrontStruct header;
    header.nKeywordId = transfer::kKeywordMemory;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    return Transact(&header, 0);
}

int16_t CICMFrontSequencer::EraseMemoryBlock(int32_t start) {
    return SetParamNoIndex(transfer::kKeywordEraseMemoryBlock, start);
}

int16_t CICMFrontSequencer::GetMemoryBlockCount(int16_t* count) {
    return GetParamNoIndex(transfer::kKeywordMemoryBlockCount, CShortParam(count));
}

// The reply starts cleared and both outputs are stored before the code is returned, so callers
// must test the code before using them. The length arrives as a 32-bit word and keeps its low 16
// bits.
int16_t CICMFrontSequencer::GetObjectTableLocation(int32_t* address, int16_t* length) {
    uint8_t reply[8] = {};
    const int16_t code = GetBufferNoIndex(transfer::kKeywordObjectTableLocation, reply, sizeof reply);
    if (address) *address = static_cast<int32_t>(GetWordLE(reply));
    if (length) *length = static_cast<int16_t>(GetWordLE(reply + 4));
    return code;
}

int16_t CICMFrontSequencer::GetMemoryBlockInfo(int16_t index, int32_t* start, int32_t* size, int32_t* flag) {
    uint8_t reply[12] = {};
    const int16_t code = GetBuffer(transfer::kKeywordMemoryBlockInfo, index, reply, sizeof reply);
    if (start) *start = static_cast<int32_t>(GetWordLE(reply));
    if (size) *size = static_cast<int32_t>(GetWordLE(reply + 4));
    if (flag) *flag = static_cast<int32_t>(GetWordLE(reply + 8));
    return code;
}

// Gives a table that can be relied on: its length must be exactly kObjectTableWords and its seal
// must hold. The address is handed out even when a later step fails. The caller's table needs room
// for kObjectTableWords words, and after a seal error it holds the rejected words.
int16_t CICMFrontSequencer::ReadObjectTable(int32_t* table, int32_t* address) {
    int32_t location = 0;
    int16_t length = 0;
    int16_t code = GetObjectTableLocation(&location, &length);
    if (address) *address = location;
    if (code != host::kErrSuccess) return code;
    if (length != kObjectTableWords) return host::kErrInvalidObjectTable;
    code = ReadMemory(location, kObjectTableWords, table);
    if (code != host::kErrSuccess) return code;
    return IsObjectTableSealed(table) ? host::kErrSuccess : host::kErrInvalidObjectTable;
}

int16_t CICMFrontSequencer::ReadMemoryWithProgress(int32_t address, int32_t count, int32_t* words,
                                                   CProgressScope* progress) {
    // The extra chunk stands for the remainder and avoids a division by zero. For 500 words, 500 /
    // 248 + 1 = 3: requests of 248, 248 and 4 words, reported as 0, 33 and 66 percent. For exactly
    // 496 words the divisor is still 3 with two requests, so the report stays below 100.
    const int32_t chunks = count / memory_detail::kChunkWords + 1;
    for (int32_t k = 0, done = 0; done < count; ++k) {
        if (transfer::Cancelled(progress, static_cast<int>(100LL * k / chunks))) return host::kErrCancelledByUser;
        const int32_t n = std::min(count - done, memory_detail::kChunkWords);
        // Addresses count words, not bytes, so the same offset moves both the address and the
        // array.
        const int16_t code = ReadMemory(address + done, n, words + done);
        if (code != host::kErrSuccess) return code;
        done += n;
    }
    return host::kErrSuccess;
}

int16_t CICMFrontSequencer::WriteMemoryWithProgress(int32_t address, int32_t count, const int32_t* words,
                                                    CProgressScope* progress) {
    const int32_t chunks = count / memory_detail::kChunkWords + 1;
    for (int32_t k = 0, done = 0; done < count; ++k) {
        // Cancelling is noticed between requests, so the chunks already sent stay in the
        // controller. DownloadObject answers this by writing a table that does not list the
        // object.
        if (transfer::Cancelled(progress, static_cast<int>(100LL * k / chunks))) return host::kErrCancelledByUser;
        const int32_t n = std::min(count - done, memory_detail::kChunkWords);
        const int16_t code = WriteMemory(address + done, n, words + done);
        if (code != host::kErrSuccess) return code;
        done += n;
    }
    return host::kErrSuccess;
}

// Replaces the stored objects with a single new one. Controller codes are passed on unchanged,
// because DoVornFileDownload turns to the file system on kErrFunctionNotAvailable. The memory
// layout, the table, the file and its fit are all checked before the first erase.
int16_t CICMFrontSequencer::DownloadObject(int16_t kind, int16_t number, const char* path,
                                           CProgressScope* progress) {
    using namespace memory_detail;
    if (kind == kObjectKindProgram) {
        // A running program is stopped before its memory is replaced.
        int32_t state = 0;
        GetVornStatus(kVornStatusRunning, &state);
        if (state != 0) {
            const int16_t code = DoVornBreak();
            if (code != host::kErrSuccess) return code;
            if (transfer::Cancelled(progress, 0)) return host::kErrCancelledByUser;
            sys::SleepMs(kBreakPauseMs);
        }
    }
    std::vector<MemoryBlock> blocks;
    int16_t code = ReadBlocks(*this, blocks);
    if (code != host::kErrSuccess) return code;
    int32_t table[kObjectTableWords] = {};
    int32_t tableAddress = 0;
    // The old table is read for its address and as a check that it is valid; its contents are
    // dropped further down when the table is built anew.
    code = ReadObjectTable(table, &tableAddress);
    if (code != host::kErrSuccess) return code;

    if (path == nullptr) return kErrBadFile;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return kErrBadFile;
    // The stream was opened at its end, so the position is the file's length in bytes. An empty
    // file is refused.
    const std::streamoff length = in.tellg();
    if (length <= 0) return kErrBadFile;
    // Rounded up to whole words: a file of 5 bytes takes (5 + 3) / 4 = 2 words, the last three
    // bytes being zeros from the cleared buffer.
    const int64_t wordCount = (static_cast<int64_t>(length) + 3) / 4;

    // The blocks from the first on that hold the table and the object; the object must fit before
    // anything is erased.
    const int64_t needed = wordCount + kObjectTableWords;
    // A block with a negative size counts as empty. With 3000 words needed and blocks of 2048
    // words, two blocks are taken, covered is 4096 and used is 2, the number of blocks the erase
    // loop visits.
    int64_t covered = 0;
    std::size_t used = 0;
    while (used < blocks.size() && covered < needed) covered += std::max(blocks[used++].size, 0);
    if (covered < needed) return host::kErrInsufficientMemoryToRun;

    std::vector<uint8_t> bytes(static_cast<std::size_t>(4 * wordCount), 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length)))
        return host::kErrFileReadWrite;
    std::vector<int32_t> words(static_cast<std::size_t>(wordCount));
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int32_t>(GetWordLE(bytes.data() + 4 * i));

    std::fill(table, table + kObjectTableWords, 0);
    table[kObjectTableCountWord] = 1;
    int32_t* object = table + kObjectTableFirstObjectWord;
    object[0] = kind;
    object[1] = number;
    // The object starts right behind the table, which is why the table's words are part of the
    // space needed.
    object[2] = tableAddress + kObjectTableWords;
    object[3] = static_cast<int32_t>(wordCount);
    // The seal is set after the last change to the table, since ReadObjectTable rejects a table
    // whose seal does not match. A new field must be filled in above this call.
    SealObjectTable(table);

    for (std::size_t i = 0; i < used; ++i) {
        if (blocks[i].flag != 1) continue;
        if (transfer::Cancelled(progress, 0, "Erasing flash")) return host::kErrCancelledByUser;
        code = EraseMemoryBlock(blocks[i].start);
        if (code != host::kErrSuccess) return code;
    }
    if (transfer::Cancelled(progress, 0, "Downloading Program")) return host::kErrCancelledByUser;

    // The result is kept apart from code so that the table is still written after a failed or
    // cancelled transfer.
    const int16_t written = WriteMemoryWithProgress(object[2], object[3], words.data(), progress);
    if (written != host::kErrSuccess) {
        // A program that did not arrive whole is not listed.
        std::fill(table + kObjectTableCountWord, table + kObjectTableFirstObjectWord + kObjectTableObjectWords, 0);
        SealObjectTable(table);
    }
    // The table goes last, so it lists the object once its words have arrived. If both writes
    // fail, the transfer's code is the one returned.
    code = WriteMemory(tableAddress, kObjectTableWords, table);
    return written != host::kErrSuccess ? written : code;
}

// Copies a listed object into a file. The file is opened after the memory has been read, so a
// failed read or a cancel leaves an existing file as it was.
int16_t CICMFrontSequencer::UploadObject(int16_t kind, int16_t number, const char* path, CProgressScope* progress) {
    using namespace memory_detail;
    int32_t table[kObjectTableWords] = {};
    int32_t tableAddress = 0;
    int16_t code = ReadObjectTable(table, &tableAddress);
    if (code != host::kErrSuccess) return code;
    const int slot = FindObject(table, kind, number);
    if (slot < 0) return host::kErrObjectNotFound;
    const int32_t* object = table + kObjectTableFirstObjectWord + kObjectTableObjectWords * slot;
    const int32_t size = object[3];
    // Size is checked before it sets the buffer's length. 262144 words make a file of 1048576
    // bytes; zero is allowed and gives an empty file.
    if (size > kMaxUploadWords) return host::kErrObjectTooBig;
    if (size < 0) return host::kErrInvalidObjectTable;

    std::vector<int32_t> words(static_cast<std::size_t>(size));
    code = ReadMemoryWithProgress(object[2], size, words.data(), progress);
    if (code != host::kErrSuccess) return code;

    if (path == nullptr) return kErrBadFile;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return kErrBadFile;
    // The file holds whole words, low byte first, whatever the host's byte order. A program
    // downloaded from 5 bytes therefore comes back as 8, with three zeros at the end.
    std::vector<uint8_t> bytes(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) PutWordLE(bytes.data() + 4 * i, static_cast<uint32_t>(words[i]));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so the test that follows also sees an error from the final
    // write.
    out.close();
    return out ? host::kErrSuccess : host::kErrFileReadWrite;
}

int16_t CICMFrontSequencer::DoDeleteDataObjects() {
    using namespace memory_detail;
    int16_t code = DoVornBreak();
    if (code != host::kErrSuccess) return code;
    sys::SleepMs(kBreakPauseMs);

    // A controller with a file system keeps its programs there.
    code = DeleteFileSystemFiles(kProgramFileType);
    // Success ends here as well; the object table is touched when the controller reports that it
    // has no such function.
    if (code != host::kErrFunctionNotAvailable) return code;

    int32_t tableAddress = 0;
    int16_t length = 0;
    // Just the table's location is asked for. The stored table is not read, so one with a broken
    // seal can be replaced here, while DownloadObject would refuse it.
    code = GetObjectTableLocation(&tableAddress, &length);
    if (code != host::kErrSuccess) return code;
    if (length != kObjectTableWords) return host::kErrInvalidObjectTable;
    int32_t table[kObjectTableWords] = {};
    // A cleared table with a seal is a valid table that lists no objects.
    SealObjectTable(table);

    std::vector<MemoryBlock> blocks;
    code = ReadBlocks(*this, blocks);
    if (code != host::kErrSuccess) return code;
    // The table must stand at the very start of a block; otherwise nothing is erased and an error
    // is returned.
    const auto block = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const MemoryBlock& b) { return b.start == tableAddress; });
    if (block == blocks.end()) return host::kErrInvalidObjectTable;
    // Erasing is limited to the table's own block. Object words in other blocks stay in memory but
    // are no longer listed.
    if (block->flag == 1) {
        code = EraseMemoryBlock(block->start);
        if (code != host::kErrSuccess) return code;
    }
    return WriteMemory(tableAddress, kObjectTableWords, table);
}

// The kind and number decide whether to delete, not what is deleted: once the object is found,
// DoDeleteDataObjects stops the program and clears all listed objects, not this one alone.
int16_t CICMFrontSequencer::DeleteObjectIfPresent(int16_t kind, int16_t number) {
    int32_t table[kObjectTableWords] = {};
    int32_t tableAddress = 0;
    const int16_t code = ReadObjectTable(table, &tableAddress);
    if (code != host::kErrSuccess) return code;
    if (memory_detail::FindObject(table, kind, number) < 0) return host::kErrObjectNotFound;
    return DoDeleteDataObjects();
}

}  // namespace vm::vorn
