#pragma once
// The server's ring buffer: a fixed number of elements (a power of two), filled by one side and
// emptied by the other, with a not-empty event that waiters block on and a not-full event.
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace vm::vxl {

// A ring of `size` elements holds at most size - 1 of them (it is full when the next write
// position is the read position). A size that is not a power of two gets no storage: such a
// ring refuses every put. With the overwrite flag a put into a full ring discards the oldest
// element first; without it the new element is refused.
//
// Events (both manual-reset): not-empty is set by every put and reset when a get or a clear
// empties the ring; not-full is reset when a put fills the ring and set by every get and clear.
template <typename T>
class CCircularBuffer {
public:
    CCircularBuffer(uint32_t size, bool overwrite)
        : m_nSize(IsPowerOfTwo(size) ? size : 0),
          m_bOverwrite(overwrite),
          m_notFull(true, true),
          m_notEmpty(true, false) {
        m_storage.resize(m_nSize);
    }
    virtual ~CCircularBuffer() {
        // Releases anybody still waiting, then empties the ring.
        m_notFull.Set();
        m_notEmpty.Set();
        std::lock_guard<std::mutex> hold(m_lock);
        m_nRead = m_nWrite = 0;
    }
    CCircularBuffer(const CCircularBuffer&) = delete;
    CCircularBuffer& operator=(const CCircularBuffer&) = delete;

    static constexpr bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

    // True when the element was stored.
    bool Put(T element) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_nSize == 0) return false;
        const uint32_t next = (m_nWrite + 1) & (m_nSize - 1);
        if (next == m_nRead) {
            if (!m_bOverwrite) return false;
            m_nRead = (m_nRead + 1) & (m_nSize - 1);  // the oldest element is lost
        } else if (((next + 1) & (m_nSize - 1)) == m_nRead) {
            m_notFull.Reset();
        }
        m_storage[m_nWrite] = std::move(element);
        m_nWrite = next;
        m_notEmpty.Set();
        return true;
    }

    // The oldest element without waiting; with `remove` it leaves the ring. False when empty.
    bool Get(T& element, bool remove) {
        std::lock_guard<std::mutex> hold(m_lock);
        return takeLocked(element, remove);
    }

    // Waits up to `timeoutMs` (process clock) for an element and takes it; false when none came.
    bool GetWithTimeout(T& element, uint32_t timeoutMs) {
        const uint64_t deadline = sys::DeadlineAfter(timeoutMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (takeLocked(element, true)) return true;
            }
            const uint64_t now = sys::NowMs();
            if (deadline != sys::Clock::kNoDeadline && now >= deadline) return false;
            const uint32_t wait =
                deadline == sys::Clock::kNoDeadline ? sys::kInfinite : static_cast<uint32_t>(deadline - now);
            if (!m_notEmpty.Wait(wait)) {
                // One that came just as the time ran out still counts.
                std::lock_guard<std::mutex> hold(m_lock);
                return takeLocked(element, true);
            }
        }
    }

    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_nRead = m_nWrite = 0;
        for (auto& element : m_storage) element = T();
        m_notFull.Set();
        m_notEmpty.Reset();
    }

    // Wakes whoever waits for an element, without putting one.
    void Wake() { m_notEmpty.Set(); }

    uint32_t FillLevel() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_nSize == 0 ? 0 : (m_nWrite - m_nRead) & (m_nSize - 1);
    }
    // Fill level x 100 / size.
    int16_t FillPercent() const { return m_nSize == 0 ? 0 : static_cast<int16_t>(FillLevel() * 100 / m_nSize); }
    bool IsEmpty() const { return FillLevel() == 0; }
    uint32_t Size() const { return m_nSize; }
    bool HasStorage() const { return m_nSize != 0; }

    const sys::Event& NotFull() const { return m_notFull; }
    const sys::Event& NotEmpty() const { return m_notEmpty; }

private:
    bool takeLocked(T& element, bool remove) {
        if (m_nSize == 0 || m_nRead == m_nWrite) return false;
        if (!remove) {
            element = m_storage[m_nRead];
            return true;
        }
        element = std::move(m_storage[m_nRead]);
        m_storage[m_nRead] = T();
        m_nRead = (m_nRead + 1) & (m_nSize - 1);
        m_notFull.Set();
        if (m_nRead == m_nWrite) m_notEmpty.Reset();
        return true;
    }

    const uint32_t m_nSize;
    const bool m_bOverwrite;
    std::vector<T> m_storage;
    uint32_t m_nWrite = 0;
    uint32_t m_nRead = 0;
    mutable std::mutex m_lock;
    sys::Event m_notFull;
    sys::Event m_notEmpty;
};

}  // namespace vm::vxl
