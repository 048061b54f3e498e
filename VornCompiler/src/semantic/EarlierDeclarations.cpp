/*
 * Answers at how many levels a declaration's name was declared before it, or -1 for a declaration
 * it holds no record of. Declarations with a count of zero reach a list of bare addresses, the
 * others a map. Once Reached has added addresses, Settle must run before Levels or Forget, whose
 * binary searches need them sorted.
 */
#include "VornCompiler/EarlierDeclarations.h"

#include <algorithm>

namespace vm::compiler {

namespace {

constexpr uintptr_t kForgotten = 1;

uintptr_t AddressOf(const CNode* declaration) { return reinterpret_cast<uintptr_t>(declaration); }

}  // namespace

void CEarlierDeclarations::Clear() {
  std::deque<uintptr_t>().swap(reached_);
  decltype(counted_)().swap(counted_);
  unsorted_ = false;
}

void CEarlierDeclarations::Reached(const CNode* declaration, int32_t levels) {
  if (levels != 0) {
    counted_[declaration] = levels;
    return;
  }
  reached_.push_back(AddressOf(declaration));
  unsorted_ = true;
}

void CEarlierDeclarations::Settle() {
  if (!unsorted_) return;
  std::sort(reached_.begin(), reached_.end());
  unsorted_ = false;
}

void CEarlierDeclarations::Set(const CNode* declaration, int32_t levels) { counted_[declaration] = levels; }

int32_t CEarlierDeclarations::Levels(const CNode* declaration) const {
  if (const auto it = counted_.find(declaration); it != counted_.end()) return it->second;
  const auto it = std::lower_bound(reached_.begin(), reached_.end(), AddressOf(declaration));
  return it != reached_.end() && *it == AddressOf(declaration) ? 0 : -1;
}

void CEarlierDeclarations::Forget(const CNode* declaration) {
  counted_.erase(declaration);
  const auto it = std::lower_bound(reached_.begin(), reached_.end(), AddressOf(declaration));
  // The entry stays in its place with the low bit set: the order holds, and the odd value equals
  // no node's address.
  if (it != reached_.end() && *it == AddressOf(declaration)) *it |= kForgotten;
}

}  // namespace vm::compiler
