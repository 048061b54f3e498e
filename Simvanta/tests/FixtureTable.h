#pragma once
// A small keyword table for the command server's tests: one keyword of each shape the engine must
// handle, with handlers that record what reached them. Header-only; one test program includes it.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <vector>

#include "Simvanta/KeywordTable.h"

namespace fixture {

using vm::simvanta::IndexType;
using vm::simvanta::KeywordTable;
using vm::simvanta::KeywordTableEntry;
using vm::simvanta::ValueRecord;

inline uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }
inline float AsF(uint32_t w) { return std::bit_cast<float>(w); }

// Keywords of the fixture.
enum : uint16_t {
    kSpeed = 10,        // generic rw: axis index, one float of speed scale
    kWriteOnly = 11,    // generic w: one integer 0..100
    kReadOnly = 12,     // generic r: one integer
    kListed = 13,       // generic rw: a counted list index (kind 9), then one integer per listed item
    kDirect = 14,       // direct r: answers its argument count and the first argument
    kNoWriter = 15,     // generic w without a write handler
    kBigBlock = 16,     // generic r of a block larger than a reply holds
    kBlocking = 17,     // generic w that waits until released
    kCounted = 18,      // generic w that counts its calls
    kPlainRange = 19,   // generic r: index 0..9 with error 3
    kBuild = 0,         // as the firmware's: 5600
    kBatch = 1003,
};

struct Record {
    std::atomic<int> handlerCalls{0};
    std::atomic<uint32_t> stored{0};
    std::vector<uint32_t> lastArgs;
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    bool blocked = false;
    std::atomic<int> counted{0};
    // The thread that ran the last ReadValue or WriteValue.
    std::atomic<std::thread::id> lastThread{};

    void reset() {
        handlerCalls = 0;
        lastThread = std::thread::id();
        stored = 0;
        counted = 0;
        std::lock_guard<std::mutex> hold(lock);
        lastArgs.clear();
        released = false;
        blocked = false;
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        cv.notify_all();
    }
    // True once n counted writes ran (a generous bound: a failure, not a timing).
    bool waitCounted(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return cv.wait_for(hold, std::chrono::seconds(20), [&] { return counted.load() >= n; });
    }
    void waitBlocked() {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return blocked; });
    }
    // Until a released handler has returned.
    void waitUnblocked() {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return !blocked; });
    }
};

inline Record& Rec() {
    static Record r;
    return r;
}

inline uint16_t ReadSpeed(const uint32_t*, uint32_t* reply) {
    ++Rec().handlerCalls;
    reply[0] = Rec().stored.load();
    return 0;
}
inline uint16_t WriteSpeed(const uint32_t* args) {
    ++Rec().handlerCalls;
    Rec().stored = args[1];
    return 0;
}
inline uint16_t WriteValue(const uint32_t* args) {
    ++Rec().handlerCalls;
    Rec().lastThread = std::this_thread::get_id();
    Rec().stored = args[0];
    return 0;
}
inline uint16_t ReadValue(const uint32_t*, uint32_t* reply) {
    ++Rec().handlerCalls;
    Rec().lastThread = std::this_thread::get_id();
    reply[0] = 77;
    return 0;
}
inline uint16_t WriteListed(const uint32_t* args) {
    ++Rec().handlerCalls;
    std::lock_guard<std::mutex> hold(Rec().lock);
    const uint32_t n = args[0];
    Rec().lastArgs.assign(args, args + 1 + 2 * n);
    return 0;
}
inline uint16_t ReadListed(const uint32_t* args, uint32_t* reply) {
    ++Rec().handlerCalls;
    for (uint32_t i = 0; i < args[0]; ++i) reply[i] = args[1 + i] * 10;
    return 0;
}
inline uint16_t DirectRead(const uint32_t* args, uint32_t* reply, int16_t* used, int16_t* words) {
    ++Rec().handlerCalls;
    reply[0] = static_cast<uint32_t>(*used);
    reply[1] = *used > 0 ? args[0] : 0;
    *used = *used > 0 ? 1 : 0;
    *words = 2;
    return 0;
}
inline uint16_t ReadBig(const uint32_t*, uint32_t*) {
    ++Rec().handlerCalls;
    return 0;
}
inline uint16_t WriteBlocking(const uint32_t*) {
    Rec().lastThread = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(Rec().lock);
    Rec().blocked = true;
    Rec().cv.notify_all();
    Rec().cv.wait(hold, [] { return Rec().released; });
    Rec().blocked = false;
    Rec().cv.notify_all();
    return 0;
}
inline uint16_t WriteCounted(const uint32_t*) {
    std::lock_guard<std::mutex> hold(Rec().lock);
    ++Rec().counted;
    Rec().cv.notify_all();
    return 0;
}
inline uint16_t ReadBuild(const uint32_t*, uint32_t* reply) {
    reply[0] = 5600;
    return 0;
}

inline const KeywordTable& Table() {
    static const IndexType types[] = {
        {0x00020000u, 0, 239, nullptr},            // 0 axis, error 2
        {0x00030009u, 0, 50, nullptr},             // 1 counted list of 0..50, error 3
        {0x00030000u, 0, 9, nullptr},              // 2 plain range 0..9, error 3
    };
    static const uint16_t axisIndex[] = {0};
    static const uint16_t listIndex[] = {1};
    static const uint16_t plainIndex[] = {2};
    static const ValueRecord speed[] = {{0x00000202u, F(-1000.0f), F(1000.0f), F(5.0f)}};  // float, speed scale
    static const ValueRecord percent[] = {{0x00000000u, 0, 100, 50}};
    static const ValueRecord anyInt[] = {{0x00000000u, 0x80000000u, 0x7FFFFFFFu, 0}};
    static const ValueRecord perItem[] = {{0x0000000Cu, 0, 1000, 0}};  // kind 12: one integer per listed item
    static const ValueRecord bigBlock[] = {{0x012C0003u, 0, 0, 0}};    // kind 3, 300 words
    static const KeywordTableEntry entries[] = {
        {uint32_t{kSpeed} << 20 | 1 << 12 | 1 << 8 | 0x18, axisIndex, speed, &ReadSpeed, &WriteSpeed, nullptr, nullptr, nullptr},
        {uint32_t{kWriteOnly} << 20 | 1 << 12 | 0x10, nullptr, percent, nullptr, &WriteValue, nullptr, nullptr, nullptr},
        {uint32_t{kReadOnly} << 20 | 1 << 12 | 0x08, nullptr, anyInt, &ReadValue, nullptr, nullptr, nullptr, nullptr},
        {uint32_t{kListed} << 20 | 1 << 12 | 1 << 8 | 0x18, listIndex, perItem, &ReadListed, &WriteListed, nullptr, nullptr, nullptr},
        {uint32_t{kDirect} << 20 | 0x08 | 1, nullptr, nullptr, nullptr, nullptr, nullptr, &DirectRead, nullptr},
        {uint32_t{kNoWriter} << 20 | 1 << 12 | 0x10, nullptr, anyInt, nullptr, nullptr, nullptr, nullptr, nullptr},
        {uint32_t{kBigBlock} << 20 | 1 << 12 | 0x08, nullptr, bigBlock, &ReadBig, nullptr, nullptr, nullptr, nullptr},
        {uint32_t{kBlocking} << 20 | 0x10, nullptr, nullptr, nullptr, &WriteBlocking, nullptr, nullptr, nullptr},
        {uint32_t{kCounted} << 20 | 0x10, nullptr, nullptr, nullptr, &WriteCounted, nullptr, nullptr, nullptr},
        {uint32_t{kPlainRange} << 20 | 1 << 12 | 1 << 8 | 0x08, plainIndex, anyInt, &ReadValue, nullptr, nullptr, nullptr, nullptr},
        {uint32_t{kBuild} << 20 | 1 << 12 | 0x08, nullptr, anyInt, &ReadBuild, nullptr, nullptr, nullptr, nullptr},
        {uint32_t{kBatch} << 20 | 0x18 | 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    static const int16_t* map = [] {
        static int16_t m[vm::simvanta::kKeywordCount];
        for (int16_t& v : m) v = -1;
        for (size_t i = 0; i < std::size(entries); ++i) m[entries[i].keywordId()] = static_cast<int16_t>(i);
        return m;
    }();
    static const KeywordTable table{std::span<const int16_t>(map, vm::simvanta::kKeywordCount), entries, types};
    return table;
}

// A command word: keyword, flag byte (bit 0 write) and the extra byte 0xFF.
inline uint32_t Cmd(uint16_t keyword, uint8_t flags = 0) { return keyword | uint32_t{flags} << 16 | 0xFFu << 24; }

}  // namespace fixture
