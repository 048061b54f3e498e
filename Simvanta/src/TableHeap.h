// The controller's table heap: the move-data tables (keyword 127 and the cam and spline keywords)
// and the cam box tables take their words from one fixed heap, as a controller's tables share the
// memory it has for them. A table that does not fit fails as an allocation does (9), at once and
// without taking memory; a freed table gives its words, and its pages, back.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace vm::simvanta::moves {

// The words the tables of the controller hold together at most (4 MiB).
inline constexpr std::size_t kTableHeapWords = std::size_t{1} << 20;

// Takes memory for `bytes` of table from the heap: null when it does not fit (or the system has
// none). Large blocks are mapped pages of their own, given back to the system when freed.
void* TakeTableBytes(std::size_t bytes) noexcept;
void GiveTableBytes(void* block, std::size_t bytes) noexcept;
// The table words taken now.
std::size_t TableWordsInUse() noexcept;

template <class T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() noexcept = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > kTableHeapWords * sizeof(float) / sizeof(T)) throw std::bad_alloc();
        void* block = TakeTableBytes(n * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept { GiveTableBytes(block, n * sizeof(T)); }

    template <class U>
    bool operator==(const TableAllocator<U>&) const noexcept {
        return true;
    }
};

// A table's words.
using TableWords = std::vector<float, TableAllocator<float>>;

}  // namespace vm::simvanta::moves
