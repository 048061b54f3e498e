#include "TableHeap.h"

#include <sys/mman.h>

#include <atomic>

namespace vm::simvanta::moves {

namespace {

// Blocks from this size on are pages mapped for them alone: the heap's own free lists would keep
// them in the process after they are freed.
constexpr std::size_t kMappedBytes = 64 * 1024;

std::atomic<std::size_t> g_bytesInUse{0};

std::size_t Rounded(std::size_t bytes) { return (bytes + sizeof(float) - 1) / sizeof(float) * sizeof(float); }

}  // namespace

void* TakeTableBytes(std::size_t bytes) noexcept {
    const std::size_t taken = Rounded(bytes);
    std::size_t now = g_bytesInUse.load();
    do {
        if (taken > kTableHeapWords * sizeof(float) - now) return nullptr;
    } while (!g_bytesInUse.compare_exchange_weak(now, now + taken));
    void* block;
    if (bytes >= kMappedBytes) {
        block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) block = nullptr;
    } else {
        block = ::operator new(bytes, std::nothrow);
    }
    if (block == nullptr) g_bytesInUse.fetch_sub(taken);
    return block;
}

void GiveTableBytes(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes >= kMappedBytes)
        ::munmap(block, bytes);
    else
        ::operator delete(block);
    g_bytesInUse.fetch_sub(Rounded(bytes));
}

std::size_t TableWordsInUse() noexcept { return g_bytesInUse.load() / sizeof(float); }

}  // namespace vm::simvanta::moves
