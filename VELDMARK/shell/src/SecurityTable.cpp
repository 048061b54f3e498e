/*
 * Holds which commands a user may run, as a hash table of 16-bit ids with linear probing. slots_
 * and flags_ run in parallel, and modulus_ gives the slot where a search starts, so the three must
 * change together. Build or Load fills the table, and the checks and changes for one command go
 * through FindSlot. Changes to flags set dirty_, without which Save writes nothing.
 */
#include "VELDMARK/shell/SecurityTable.h"

#include "platform/sys/Files.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "VELDMARK/core/UiPort.h"

namespace security_detail {

// The closing zero belongs to the mark: Load compares and Save writes all 9 bytes.
constexpr char kMagic[9] = {'Q', 'R', 'Z', 'S', 'E', 'C', 'v', '3', '\0'};
constexpr const char* kSaveError = "Error Saving Security Information";  // string 2158

}  // namespace security_detail

void SecurityTable::Free() {
  slots_.clear();
  flags_.clear();
  modulus_ = 0;
}

// Replaces the table only when the input is valid. New flags are 0, so each listed command is
// denied until it is allowed.
bool SecurityTable::Build(const std::uint16_t* commands, int n) {
  if (commands == nullptr || n <= 0 || n > 255) return false;
  const auto count = static_cast<std::uint32_t>(n);
  std::vector<std::uint16_t> slots(count, 0);
  std::vector<bool> taken(count, false);
  // (n | 1) - 2 is at least 1 for every n above 1; one command needs a slot of its own.
  const std::uint32_t modulus = count > 1 ? (count | 1u) - 2u : 1u;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The search for a free slot ends because there are as many slots as commands. With 4 commands
    // the modulus is 3, so ids 3 and 6 both start at slot 0 and the later one moves to slot 1.
    std::uint32_t slot = commands[i] % modulus;
    while (taken[slot]) slot = (slot + 1) % count;
    slots[slot] = commands[i];
    taken[slot] = true;
  }
  slots_ = std::move(slots);
  flags_.assign(count, 0);
  modulus_ = modulus;
  return true;
}

std::uint16_t SecurityTable::IdAt(int slot) const {
  return slot >= 0 && slot < SlotCount() ? slots_[static_cast<std::size_t>(slot)] : 0;
}

int SecurityTable::FindSlot(std::uint16_t command) const {
  if (slots_.empty() || modulus_ == 0) return -1;
  const std::size_t n = slots_.size();
  // Probes in the same order as Build and gives up after one full round.
  const std::size_t start = (command % modulus_) % n;
  std::size_t slot = start;
  do {
    if (slots_[slot] == command) return static_cast<int>(slot);
    slot = (slot + 1) % n;
  } while (slot != start);
  return -1;
}

// A command that is not in the table is allowed, as is everything while off is set or the table is
// empty.
bool SecurityTable::IsAllowed(std::uint16_t command) const {
  if (off != 0 || slots_.empty()) return true;
  const int slot = FindSlot(command);
  return slot < 0 || flags_[static_cast<std::size_t>(slot)] != 0;
}

void SecurityTable::SetAllowed(std::uint16_t command, bool allowed) {
  const int slot = FindSlot(command);
  if (slot < 0) return;
  flags_[static_cast<std::size_t>(slot)] = allowed ? 1 : 0;
  dirty_ = 1;
}

void SecurityTable::SetAll(bool allowed) {
  for (auto& flag : flags_) flag = allowed ? 1 : 0;
  dirty_ = 1;
}

bool SecurityTable::CopyFrom(const SecurityTable& other) {
  slots_ = other.slots_;
  flags_ = other.flags_;
  modulus_ = other.modulus_;
  off = other.off;
  dirty_ = other.dirty_;
  return true;
}

bool SecurityTable::Load(const std::string& path) {
  dirty_ = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 10 || std::memcmp(bytes.data(), security_detail::kMagic, 9) != 0) return false;
  const std::size_t n = bytes[9];
  // The layout is 9 bytes of mark, 1 of count, 2n of ids, n of flags and 2 of modulus, with low
  // bytes first. For n = 4 that is 24 bytes, with the modulus at offsets 22 and 23. Extra bytes at
  // the end are ignored.
  if (n == 0 || bytes.size() < 10 + 3 * n + 2) return false;
  const std::uint32_t modulus = bytes[10 + 3 * n] | (static_cast<std::uint32_t>(bytes[11 + 3 * n]) << 8);
  // With a modulus of 0 FindSlot would find nothing, and IsAllowed would then allow every command.
  if (modulus >= n || modulus == 0) return false;
  std::vector<std::uint16_t> slots(n);
  for (std::size_t i = 0; i < n; ++i) {
    slots[i] = static_cast<std::uint16_t>(bytes[10 + 2 * i] | (bytes[11 + 2 * i] << 8));
  }
  // The table is changed only after all checks, so a refused file leaves the old entries in place.
  slots_ = std::move(slots);
  flags_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(10 + 2 * n),
                bytes.begin() + static_cast<std::ptrdiff_t>(10 + 3 * n));
  modulus_ = modulus;
  return true;
}

bool SecurityTable::Save(const std::string& path) {
  if (dirty_ == 0) return true;
  const auto failed = [] {
    veld::MessageBoxRequest request;
    request.text = security_detail::kSaveError;
    veld::GetUiPort().MessageBox(request);
    return false;
  };
  // The count is one byte in the file.
  if (slots_.empty() || slots_.size() > 255) return failed();
  std::vector<std::uint8_t> bytes(security_detail::kMagic, security_detail::kMagic + 9);
  bytes.push_back(static_cast<std::uint8_t>(slots_.size()));
  for (std::uint16_t id : slots_) {
    bytes.push_back(static_cast<std::uint8_t>(id & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(id >> 8));
  }
  bytes.insert(bytes.end(), flags_.begin(), flags_.end());
  bytes.push_back(static_cast<std::uint8_t>(modulus_ & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((modulus_ >> 8) & 0xFF));
  // Replaced as a whole (a failed save leaves the old file), readable by the user and group only.
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!vm::sys::ReplaceFileContent(path, content, kSecurityFileMode)) return failed();
  // Cleared only after a successful write, so a failed save is tried again on the next call.
  dirty_ = 0;
  return true;
}
