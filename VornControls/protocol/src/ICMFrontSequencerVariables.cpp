// Program variables: static handles from task and variable names, their details, and their data
// moved in chunks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace variables_detail {

// Finds program variables by name and moves their values. GetStaticHandle turns a task and a
// variable name into a handle, and GetStaticDetails reads type, size and addresses for such a
// handle. The data calls take an address and a type and work in numbered chunks of up to 200
// values, one request after another. Reading and writing share a keyword but lay out their words
// differently: a write also carries the size of its block. A failure in a later chunk leaves the
// earlier ones already transferred.
constexpr KeywordId kKeywordStaticHandle = 625;
constexpr KeywordId kKeywordStaticDetails = 626;
constexpr KeywordId kKeywordVariableData = 627;
// Values per variable-data request.
constexpr int32_t kChunkValues = 200;
// A block of a write that the controller takes although the variable holds more.
constexpr int16_t kErrStaticDataUnderrun = 148;

}  // namespace variables_detail

// Null names count as empty ones. The handle is stored only on success, so the caller's value is
// otherwise unchanged.
int16_t CICMFrontSequencer::GetStaticHandle(const char* lpszTask, const char* lpszVariable, int32_t* value) {
    const std::string task = lpszTask ? lpszTask : "";
    const std::string variable = lpszVariable ? lpszVariable : "";
    const std::size_t l1 = task.size();
    const std::size_t l2 = variable.size();
    // {l1 + l2 + 2, the task name with its NUL, from the word after the one holding that NUL the
    // variable name with its NUL}, zero-filled.
    const std::size_t words = (l1 + l2) / 4 + 3;
    // The length field of the request has 16 bits.
    if (4 * words > 0xFFFF) return host::kErrDataStringTooLong;
    std::vector<uint8_t> request(4 * words, 0);
    PutWordLE(request.data(), static_cast<uint32_t>(l1 + l2 + 2));
    std::memcpy(request.data() + 4, task.data(), l1);
    // With a 4-letter task and a 3-letter variable the request has 7 / 4 + 3 = 4 words. The task
    // fills bytes 4 to 7, its NUL lies in the word at 8, and the variable starts at 12, its own
    // NUL being byte 15. The zero fill supplies both NULs.
    std::memcpy(request.data() + 8 + 4 * (l1 / 4), variable.data(), l2);

    uint8_t reply[4] = {};
    ICMFrontStruct header;
    header.nKeywordId = variables_detail::kKeywordStaticHandle;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    header.nReplyBytes = sizeof reply;
    header.pReply = reply;
    const int16_t code = Transact(&header, 0);
    if (code == host::kErrSuccess && value) *value = static_cast<int32_t>(GetWordLE(reply));
    return code;
}

int16_t CICMFrontSequencer::GetStaticDetails(int32_t handle, int16_t* type, int32_t* size, int32_t* address1,
                                             int32_t* address2, int16_t* value5) {
    uint8_t reply[20] = {};
    const int16_t code = GetBuffer(variables_detail::kKeywordStaticDetails, handle, reply, sizeof reply);
    // The outputs are set even when the request failed, so they mean something only if the
    // returned code is success. Null pointers skip a value.
    if (type) *type = static_cast<int16_t>(GetWordLE(reply));
    if (size) *size = static_cast<int32_t>(GetWordLE(reply + 4));
    if (address1) *address1 = static_cast<int32_t>(GetWordLE(reply + 8));
    if (address2) *address2 = static_cast<int32_t>(GetWordLE(reply + 12));
    if (value5) *value5 = static_cast<int16_t>(GetWordLE(reply + 16));
    return code;
}

int16_t CICMFrontSequencer::GetVariableData(int32_t address, int16_t type, std::span<int32_t> values) {
    using variables_detail::kChunkValues;
    if (values.size() > 0x7FFFFFFF) return host::kErrArraySizeOrPointer;
    const auto count = static_cast<int32_t>(values.size());
    // One word more than a chunk, because the reply starts with the number of values it holds.
    std::vector<uint8_t> reply(4 * (kChunkValues + 1));
    int32_t done = 0;
    for (int32_t chunk = 0; done < count; ++chunk) {
        const int32_t block = std::min(count - done, kChunkValues);
        std::fill(reply.begin(), reply.end(), 0);
        // The request carries the chunk number and the full count. Reading 450 values takes chunks
        // 0, 1 and 2 with room for 200, 200 and 50 values when every reply is full.
        const uint32_t request[4] = {static_cast<uint32_t>(address), SignExtend16(type), static_cast<uint32_t>(chunk),
                                     static_cast<uint32_t>(count)};
        const int16_t code = ReadBuffer(variables_detail::kKeywordVariableData, request, 4, reply.data(),
                                        static_cast<int16_t>(4 * (block + 1)));
        if (code != host::kErrSuccess) return code;
        const auto n = static_cast<int32_t>(GetWordLE(reply.data()));
        // More than asked for, more than the total, or nothing at all (which would never end).
        if (n <= 0 || n > block || n > count - done) return host::kErrArraySizeOrPointer;
        for (int32_t i = 0; i < n; ++i)
            values[static_cast<std::size_t>(done + i)] = static_cast<int32_t>(GetWordLE(reply.data() + 4 * (1 + i)));
        // Advances by what the controller returned, which may be less than the block asked for.
        done += n;
    }
    return host::kErrSuccess;
}

// The total is sent as given and is not compared with the number of values. An empty span sends
// nothing and returns success, unlike SetTableData, which still sends one request.
int16_t CICMFrontSequencer::SetVariableData(int32_t address, int16_t type, int32_t total,
                                            std::span<const int32_t> values) {
    using variables_detail::kChunkValues;
    if (values.size() > 0x7FFFFFFF) return host::kErrArraySizeOrPointer;
    const auto count = static_cast<int32_t>(values.size());
    int32_t done = 0;
    for (int32_t chunk = 0; count - done > 0; ++chunk) {
        const int32_t block = std::min(count - done, kChunkValues);
        std::vector<uint32_t> words = {static_cast<uint32_t>(address), SignExtend16(type), static_cast<uint32_t>(chunk),
                                       static_cast<uint32_t>(total), static_cast<uint32_t>(block)};
        for (int32_t i = 0; i < block; ++i) words.push_back(static_cast<uint32_t>(values[static_cast<std::size_t>(done + i)]));
        const int16_t code = WriteRequest(variables_detail::kKeywordVariableData, words, false);
        // The underrun code is accepted for every block, so writing fewer values than the variable
        // holds still ends in success.
        if (code != host::kErrSuccess && code != variables_detail::kErrStaticDataUnderrun) return code;
        done += block;
    }
    return host::kErrSuccess;
}

}  // namespace vm::vorn
