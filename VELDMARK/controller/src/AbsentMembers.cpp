#include "AbsentMembers.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace veld::absent_members {

namespace {

// A controller lacks a few dozen members at most; a full table takes no more (they are asked).
constexpr std::size_t kMaxAbsent = 256;

struct Table {
  std::mutex lock;
  std::set<std::string, std::less<>> labels;
  std::atomic<bool> empty{true};  // read without the lock on every call
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

bool IsAbsent(const char* label) {
  Table& table = TheTable();
  if (label == nullptr || table.empty.load(std::memory_order_acquire)) return false;
  std::lock_guard hold(table.lock);
  return table.labels.find(std::string_view(label)) != table.labels.end();
}

bool MarkAbsent(const char* label) {
  if (label == nullptr) return false;
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  if (table.labels.size() >= kMaxAbsent) return false;
  table.labels.emplace(label);
  table.empty.store(false, std::memory_order_release);
  return true;
}

void Forget() {
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  table.labels.clear();
  table.empty.store(true, std::memory_order_release);
}

}  // namespace veld::absent_members
