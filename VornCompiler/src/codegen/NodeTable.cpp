#include "VornCompiler/NodeTable.h"

#include <bit>

namespace vm::compiler {

namespace {

constexpr size_t kFirstPlaces = 64;

size_t Hash(const CNode* node) {
  // Nodes lie at least 8 bytes apart: the low bits say nothing.
  const auto address = reinterpret_cast<uintptr_t>(node) >> 3;
  return static_cast<size_t>(address * 0x9E3779B97F4A7C15ull >> 20);
}

}  // namespace

size_t CNodeTable::Slot(const CNode* node) const {
  const size_t mask = places_.size() - 1;
  size_t slot = Hash(node) & mask;
  while (places_[slot].node != nullptr && places_[slot].node != node) slot = (slot + 1) & mask;
  return slot;
}

void CNodeTable::Grow() {
  std::vector<CPlace> old(places_.empty() ? kFirstPlaces : places_.size() * 2, CPlace{nullptr, 0});
  old.swap(places_);
  for (const CPlace& place : old) {
    if (place.node != nullptr) places_[Slot(place.node)] = place;
  }
}

CNodeTable::CNumbers& CNodeTable::At(const CNode* node) {
  // At most half the places are taken, so that a probe ends soon.
  if (2 * (numbers_.size() + 1) > places_.size()) Grow();
  CPlace& place = places_[Slot(node)];
  if (place.node == nullptr) {
    place = CPlace{node, static_cast<int32_t>(numbers_.size())};
    numbers_.emplace_back();
  }
  return numbers_[static_cast<size_t>(place.numbers)];
}

const CNodeTable::CNumbers* CNodeTable::Find(const CNode* node) const {
  if (places_.empty()) return nullptr;
  const CPlace& place = places_[Slot(node)];
  return place.node == nullptr ? nullptr : &numbers_[static_cast<size_t>(place.numbers)];
}

void CNodeTable::Clear() {
  std::vector<CPlace>().swap(places_);
  std::vector<CNumbers>().swap(numbers_);
}

}  // namespace vm::compiler
