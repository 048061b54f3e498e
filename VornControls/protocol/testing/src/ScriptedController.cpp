/*
 * Simulates a controller that keeps state between requests. Transact splits a request into words,
 * logs it, offers it to the intercept hook and passes it to Serve, which picks a handler by
 * keyword. hasProgramMemory and hasFileSystem decide whether the memory and file keywords are
 * available. Handlers return an error code and fill two outputs, raw bytes and words, which
 * Transact joins with the bytes first. File transfers need an open (860) before reads or writes
 * (862), as the handle lives in m_open until it is closed (861).
 */
#include "VornControls/protocol/testing/ScriptedController.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/ObjectTable.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {

namespace scripted_detail {

constexpr int16_t kNoSuchEntry = 180;  // "File does not exist"

// The vector grows before its data pointer is taken, since growing may move the storage.
void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    PutWordLE(bytes.data() + at, word);
}

}  // namespace scripted_detail

ScriptedController::ScriptedController() = default;

// The result points into files, so it holds only until a file is added or removed. Names must
// match exactly.
const ScriptedController::File* ScriptedController::FindFile(const std::string& name) const {
    for (const File& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

ScriptedController::File* ScriptedController::FindFileByName(const std::string& name) {
    for (File& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

// Turns the controller into one with program memory and no file system, with a sealed, otherwise
// empty object table at the start of the first block. Without blocks the table address is 0. Words
// already in memory outside the table are kept.
void ScriptedController::UseProgramMemory(std::vector<MemoryBlock> memoryBlocks) {
    hasProgramMemory = true;
    hasFileSystem = false;
    blocks = std::move(memoryBlocks);
    tableAddress = blocks.empty() ? 0 : blocks.front().start;
    int32_t table[kObjectTableWords] = {};
    // Sealed before the copy, so that memory receives the finished table.
    SealObjectTable(table);
    for (int i = 0; i < kObjectTableWords; ++i) memory[tableAddress + i] = table[i];
}

std::vector<int32_t> ScriptedController::Words(int32_t address, int32_t count) const {
    std::vector<int32_t> words;
    for (int32_t i = 0; i < count; ++i) {
        const auto w = memory.find(address + i);
        // Words that were erased or not yet written read as 0, and the lookup adds no entry to
        // memory.
        words.push_back(w == memory.end() ? 0 : w->second);
    }
    return words;
}

std::vector<ScriptedController::Request> ScriptedController::RequestsOf(KeywordId keyword) const {
    std::vector<Request> out;
    for (const Request& r : requests)
        if (r.keyword == keyword) out.push_back(r);
    return out;
}

int16_t ScriptedController::Transact(ICMFrontStruct* header, uint8_t) {
    Request r;
    r.keyword = header->nKeywordId;
    r.write = IsWriteRequest(*header);
    r.noResponse = header->bNoResponse != 0;
    std::vector<uint8_t> bytes(header->nRequestBytes);
    if (!bytes.empty()) std::memcpy(bytes.data(), header->pRequest, bytes.size());
    std::vector<uint8_t> padded = bytes;
    // Rounds up to whole words: 5 request bytes become 8 and give two words. The unpadded bytes
    // are kept as well, because the file handlers check lengths against them.
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    for (std::size_t i = 0; i < padded.size(); i += 4) r.words.push_back(GetWordLE(padded.data() + i));
    // Logged before the hook and the handlers run, so refused requests show up too.
    requests.push_back(r);

    if (intercept) {
        const int16_t code = intercept(r);
        // A nonzero code from the hook ends the request: no handler runs and the caller's reply
        // buffer is not touched.
        if (code != 0) return code;
    }
    Reply words;
    std::vector<uint8_t> replyBytes;
    const int16_t code = Serve(r, bytes, words, replyBytes);
    if (code != 0) return code;
    // Words go after any raw bytes. A handler that needs words in front of its bytes has to put
    // them into replyBytes itself, as the file read (862) does.
    for (uint32_t w : words) scripted_detail::AppendWord(replyBytes, w);
    if (header->nReplyBytes > 0) {
        auto* out = static_cast<uint8_t*>(header->pReply);
        // The caller sees exactly nReplyBytes: a short reply is followed by zeros and a long one
        // is cut.
        std::memset(out, 0, header->nReplyBytes);
        std::memcpy(out, replyBytes.data(), std::min<std::size_t>(replyBytes.size(), header->nReplyBytes));
    }
    return 0;
}

int16_t ScriptedController::Serve(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply,
                                  std::vector<uint8_t>& replyBytes) {
    // Words beyond the end of the request read as 0, so a handler can ask for one without checking
    // the length.
    const auto word = [&](std::size_t i) { return i < r.words.size() ? r.words[i] : 0u; };
    switch (r.keyword) {
        case 20: case 21: case 22: case 23: case 24:
            return hasProgramMemory ? ServeMemory(r, reply) : host::kErrFunctionNotAvailable;
        case 860: case 861: case 862: case 863: case 864: case 865: case 866:
            return hasFileSystem ? ServeFileSystem(r, bytes, reply, replyBytes) : host::kErrFunctionNotAvailable;
        case 204:
            reply.assign(15, 0);
            reply[6] = firmwareFlags;
            return 0;
        case 307: {
            // The whole command is logged, but its answer is looked up by the first word alone; a
            // command with no entry succeeds.
            commands.push_back(r.words);
            const auto answer = commandAnswers.find(static_cast<int32_t>(word(0)));
            return answer == commandAnswers.end() ? 0 : answer->second;
        }
        case 369:
            reply = {platform};
            return 0;
        case 605:
            reply = {static_cast<uint32_t>(vornStatus[static_cast<int32_t>(word(0))])};
            return 0;
        case 646:
            reply = {static_cast<uint32_t>(extendedStatus)};
            return 0;
        case 616:
        case 617: {
            // Both keywords work alike on separate tables keyed by the first two words. Writing 3,
            // 1, 50 makes a later read of 3, 1 reply 50; an entry not set reads as 0.
            auto& table = r.keyword == 616 ? presetParameters : presetTypes;
            const std::pair<int32_t, int32_t> entry{static_cast<int32_t>(word(0)), static_cast<int32_t>(word(1))};
            if (r.write) {
                table[entry] = word(2);
            } else {
                const auto found = table.find(entry);
                reply = {found == table.end() ? 0u : found->second};
            }
            return 0;
        }
        case 1006:
            return 0;
        case 1170:
            // Without a format set, the keyword is reported as not available.
            if (!fileSystemFormat) return host::kErrFunctionNotAvailable;
            reply = {static_cast<uint32_t>(*fileSystemFormat)};
            return 0;
        default:
            return ServeStores(r, bytes, reply, replyBytes);
    }
}

int16_t ScriptedController::ServeFileSystem(const Request& r, const std::vector<uint8_t>& bytes, Reply& reply,
                                            std::vector<uint8_t>& replyBytes) {
    const auto word = [&](std::size_t i) { return i < r.words.size() ? r.words[i] : 0u; };
    // Only 861, 862 and 866 carry a handle here; for the other keywords word 0 is an index or a
    // length.
    const auto handle = static_cast<int16_t>(word(0));
    switch (r.keyword) {
        case 864: {
            uint32_t used = 0;
            // Summed from the contents on each request, so it follows writes and deletions without
            // a counter to maintain.
            for (const File& f : files) used += static_cast<uint32_t>(f.data.size());
            reply = {static_cast<uint32_t>(fileSystemVersion), static_cast<uint32_t>(files.size()),
                     static_cast<uint32_t>(totalSpace), used};
            return 0;
        }
        case 865: {
            const auto index = static_cast<int32_t>(word(0));
            // Indexes start at 0, so a caller listing files gets this error one past the last.
            if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return scripted_detail::kNoSuchEntry;
            const File& f = files[static_cast<std::size_t>(index)];
            replyBytes.assign(f.name.begin(), f.name.end());
            // Pads to whole words with at least one NUL: "ABC" takes 4 bytes, "ABCD" takes 8.
            // Transact then appends type and size behind the name.
            replyBytes.resize(4 * (f.name.size() / 4 + 1), 0);
            reply = {SignExtend16(f.type), static_cast<uint32_t>(f.data.size())};
            return 0;
        }
        case 860: {
            const std::size_t length = word(0);  // with the NUL
            // The name follows the 4-byte length word and must lie wholly in the request; a length
            // of 0 would leave no room for the NUL.
            if (length < 1 || 4 + length > bytes.size()) return host::kErrDataOutOfRange;
            const std::string name(reinterpret_cast<const char*>(bytes.data() + 4), length - 1);
            // Index of the first word after the name. "ABC" has length 4 and gives 3 / 4 + 2 = 2;
            // "ABCD" has length 5, fills two words with its NUL and gives 3.
            const std::size_t tail = (length - 1) / 4 + 2;
            const auto type = static_cast<int16_t>(word(tail));
            const bool write = word(tail + 1) == 1;
            File* file = FindFileByName(name);
            // Opening for writing creates the file or empties an existing one and sets its type.
            // Opening for reading requires the file to exist.
            if (write) {
                if (!file) {
                    files.push_back(File{name, type, {}});
                    file = &files.back();
                }
                file->type = type;
                file->data.clear();
            } else if (!file) {
                return scripted_detail::kNoSuchEntry;
            }
            const int16_t h = m_nextHandle++;
            // The handle keeps the name, not a pointer, because adding or deleting files can move
            // the entries. Each later request looks the file up again, so a handle can outlive its
            // file.
            m_open[h] = OpenFile{name, write, 0};
            reply = {static_cast<uint32_t>(h)};
            return 0;
        }
        case 861:
            // erase returns 0 for an unknown handle, so closing twice is an error.
            return m_open.erase(handle) ? 0 : host::kErrDataOutOfRange;
        case 862: {
            const auto open = m_open.find(handle);
            if (open == m_open.end()) return host::kErrDataOutOfRange;
            File* file = FindFileByName(open->second.name);
            if (!file) return scripted_detail::kNoSuchEntry;
            const std::size_t count = word(1);
            if (r.write) {
                // Data starts after the handle and count words, at byte 8. The check uses the
                // unpadded size, so padding cannot pass for data.
                if (!open->second.write || 8 + count > bytes.size()) return host::kErrDataOutOfRange;
                // Writes append; the read position plays no part.
                file->data.insert(file->data.end(), bytes.begin() + 8, bytes.begin() + 8 + static_cast<long>(count));
                return 0;
            }
            // The file may have been emptied by another open since the last read, so the position
            // is limited to the current size.
            const std::size_t at = std::min(open->second.position, file->data.size());
            // Reads stop at the end of the data: with 10 bytes and position 8, a request for 4
            // yields 2. The next read yields 0, which marks the end.
            const std::size_t n = std::min(count, file->data.size() - at);
            // The count must precede the data, so it goes into replyBytes; words in reply would
            // land behind.
            scripted_detail::AppendWord(replyBytes, static_cast<uint32_t>(n));
            replyBytes.insert(replyBytes.end(), file->data.begin() + static_cast<long>(at),
                              file->data.begin() + static_cast<long>(at + n));
            open->second.position = at + n;
            return 0;
        }
        case 863: {
            const std::size_t length = word(0);
            if (length < 1 || 4 + length > bytes.size()) return host::kErrDataOutOfRange;
            const std::string name(reinterpret_cast<const char*>(bytes.data() + 4), length - 1);
            const auto f = std::find_if(files.begin(), files.end(), [&](const File& x) { return x.name == name; });
            if (f == files.end()) return scripted_detail::kNoSuchEntry;
            // Handles still open on this file stay in m_open: their reads then fail with
            // kNoSuchEntry, and 866 reports size 0.
            files.erase(f);
            return 0;
        }
        case 866: {
            const auto open = m_open.find(handle);
            if (open == m_open.end()) return host::kErrDataOutOfRange;
            const File* file = FindFile(open->second.name);
            reply = {static_cast<uint32_t>(file ? file->data.size() : 0)};
            return 0;
        }
        default:
            return host::kErrFunctionNotAvailable;
    }
}

int16_t ScriptedController::ServeMemory(const Request& r, Reply& reply) {
    const auto word = [&](std::size_t i) { return i < r.words.size() ? r.words[i] : 0u; };
    // Every word of the range lies in some block (blocks may follow each other).
    const auto inMemory = [&](int64_t address, int64_t count) {
        // The 64-bit sum cannot overflow for 32-bit inputs. A range may cross from one block into
        // the next: 20 words from 90 pass with blocks 0 to 99 and 100 to 199. A count of 0 passes
        // at any address.
        for (int64_t a = address; a < address + count; ++a) {
            const bool found = std::any_of(blocks.begin(), blocks.end(), [&](const MemoryBlock& b) {
                return a >= b.start && a < static_cast<int64_t>(b.start) + b.size;
            });
            if (!found) return false;
        }
        return true;
    };
    switch (r.keyword) {
        case 20: {
            const auto address = static_cast<int32_t>(word(0));
            const auto count = static_cast<int32_t>(word(1));
            // The negative count is refused first, since the write path converts count to an
            // unsigned size.
            if (count < 0 || !inMemory(address, count)) return host::kErrDataOutOfRange;
            if (r.write) {
                // A write carries its data from word 2 on, and all of it must be present before
                // the first word is stored.
                if (r.words.size() < 2 + static_cast<std::size_t>(count)) return host::kErrDataOutOfRange;
                for (int32_t i = 0; i < count; ++i) memory[address + i] = static_cast<int32_t>(r.words[2 + i]);
                return 0;
            }
            for (int32_t w : Words(address, count)) reply.push_back(static_cast<uint32_t>(w));
            return 0;
        }
        case 21: {
            const auto start = static_cast<int32_t>(word(0));
            // Erasing works on whole blocks: the address must be the start of one, and an address
            // inside a block is refused.
            const auto b = std::find_if(blocks.begin(), blocks.end(), [&](const MemoryBlock& x) { return x.start == start; });
            if (b == blocks.end()) return host::kErrDataOutOfRange;
            erased.push_back(start);
            // Drops the entries from the start up to, but not including, start + size, so those
            // words read as 0 again. In the first block this takes the object table with it.
            memory.erase(memory.lower_bound(b->start), memory.lower_bound(b->start + b->size));
            return 0;
        }
        case 22:
            reply = {static_cast<uint32_t>(blocks.size())};
            return 0;
        case 23:
            reply = {static_cast<uint32_t>(tableAddress), static_cast<uint32_t>(tableLength)};
            return 0;
        case 24: {
            const auto index = static_cast<int32_t>(word(0));
            // Blocks are numbered from 0 in the order given to UseProgramMemory.
            if (index < 0 || static_cast<std::size_t>(index) >= blocks.size()) return host::kErrDataOutOfRange;
            const MemoryBlock& b = blocks[static_cast<std::size_t>(index)];
            reply = {static_cast<uint32_t>(b.start), static_cast<uint32_t>(b.size), static_cast<uint32_t>(b.flag)};
            return 0;
        }
        default:
            return host::kErrFunctionNotAvailable;
    }
}

// This controller takes no K7 frames; every one is refused.
int16_t ScriptedController::TransactFrame(K7Frame*) { return host::kErrNotAvailableOnPlatform; }
int16_t ScriptedController::SetDCFSection(int16_t, int16_t) { return 0; }
int16_t ScriptedController::GetUSBDeviceCount(int32_t, int16_t* count) {
    if (count) *count = 0;
    return 0;
}
int16_t ScriptedController::GetDPRFloat(int16_t, float* value) {
    if (value) *value = 0.0f;
    return 0;
}
// Values written here are dropped and the getters return zero, so unlike RecordingRouter nothing
// can be read back.
int16_t ScriptedController::SetDPRFloat(int16_t, float) { return 0; }
int16_t ScriptedController::GetDPRLong(int16_t, int32_t* value) {
    if (value) *value = 0;
    return 0;
}
int16_t ScriptedController::SetDPRLong(int16_t, int32_t) { return 0; }

}  // namespace vm::vorn::testing
