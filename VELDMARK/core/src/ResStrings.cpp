/*
 * Process-wide tables of strings by id and of binary resources by id and type, guarded by one
 * reader-writer lock. The string table starts with the core strings, and later registrations add
 * to or replace them. Lookups return either the registered pointer or a copy, placed in the
 * caller's buffer or in a rotating set of shared slots.
 */
#include "VELDMARK/core/ResStrings.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "CoreStrings.h"

namespace veld::detail {
namespace {

struct ResourceTables {
  ResourceTables() {
    for (std::size_t i = 0; i < kCoreStringCount; ++i) {
      strings[kCoreStrings[i].id] = kCoreStrings[i].text;
    }
  }
  std::shared_mutex mutex;
  std::map<int, const char*> strings;
  std::map<std::pair<int, std::string>, std::vector<std::uint8_t>> blobs;
};

ResourceTables& Tables() {
  // Built on first use, so code that registers during static initialisation finds the tables
  // ready.
  static ResourceTables tables;
  return tables;
}

constexpr std::size_t kRingSlots = 32;
constexpr std::size_t kRingSlotSize = 2048;

struct StringRing {
  std::array<std::array<char, kRingSlotSize>, kRingSlots> slots{};
  std::atomic<unsigned> next{0};
};

StringRing& Ring() {
  static StringRing ring;
  return ring;
}

void CopyTruncated(char* dst, std::size_t dstSize, const char* src) {
  if (dst == nullptr || dstSize == 0) {
    return;
  }
  // Leaves room for the terminator: a 2048-byte slot holds at most 2047 bytes of text.
  const std::size_t length = std::min(std::strlen(src), dstSize - 1);
  std::memcpy(dst, src, length);
  dst[length] = '\0';
}

}  // namespace
}  // namespace veld::detail

using veld::detail::Tables;

void RegisterResStrings(const ResString* table, std::size_t count) {
  auto& tables = Tables();
  std::unique_lock hold(tables.mutex);
  for (std::size_t i = 0; i < count; ++i) {
    // Only the pointer is stored, so the text must outlive its use here. A repeated id takes the
    // newest text.
    tables.strings[table[i].id] = table[i].text;
  }
}

const char* FindResString(int id) {
  auto& tables = Tables();
  std::shared_lock hold(tables.mutex);
  const auto found = tables.strings.find(id);
  return found == tables.strings.end() ? nullptr : found->second;
}

const char* LoadResString(int id) {
  const char* text = FindResString(id);
  if (text == nullptr) {
    return "";
  }
  auto& ring = veld::detail::Ring();
  // The returned text lasts until its slot comes round again, 32 calls later across all threads.
  // Callers that keep it longer should use the overload with their own buffer.
  const unsigned slot = ring.next.fetch_add(1, std::memory_order_relaxed) % veld::detail::kRingSlots;
  char* dst = ring.slots[slot].data();
  veld::detail::CopyTruncated(dst, veld::detail::kRingSlotSize, text);
  return dst;
}

const char* LoadResString(int id, char* dst, std::size_t dstSize) {
  const char* text = FindResString(id);
  veld::detail::CopyTruncated(dst, dstSize, text == nullptr ? "" : text);
  return dst;
}

void RegisterResource(int id, const char* type, const void* data, std::size_t size) {
  auto& tables = Tables();
  std::unique_lock hold(tables.mutex);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied, so the caller may release its data after the call.
  tables.blobs[{id, type}] = std::vector<std::uint8_t>(bytes, bytes + size);
}

bool FindResource(int id, const char* type, std::vector<std::uint8_t>& data) {
  auto& tables = Tables();
  std::shared_lock hold(tables.mutex);
  const auto found = tables.blobs.find({id, type});
  if (found == tables.blobs.end()) {
    return false;
  }
  data = found->second;
  return true;
}
