/*
 * Maps node addresses to numbers: entries_ holds the records in order of arrival, and places_ is
 * an open-addressed index storing each entry's position plus one, so 0 means free. At adds a
 * missing node, Find only looks, and both probe through Slot. Forgotten entries keep their places
 * until Clear, so probe chains stay unbroken.
 */
#include "VornCompiler/NodeTable.h"

#include <algorithm>
#include <cstdint>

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
  // The mask needs a non-empty, power-of-two table; the probe ends because at least half the
  // places stay free.
  const size_t mask = places_.size() - 1;
  size_t slot = Hash(node) & mask;
  while (places_[slot] != 0 && entries_[places_[slot] - 1].node != node) slot = (slot + 1) & mask;
  return slot;
}

void CNodeTable::Grow() {
  std::vector<uint32_t>(places_.empty() ? kFirstPlaces : places_.size() * 2, 0).swap(places_);
  for (size_t e = 0; e < entries_.size(); ++e) places_[Slot(entries_[e].node)] = static_cast<uint32_t>(e + 1);
}

void CNodeTable::Reserve(size_t count) {
  entries_.reserve(count);
  size_t places = std::max(places_.size(), kFirstPlaces);
  while (places < 2 * count) places *= 2;
  if (places > places_.size()) {
    // Grow doubles the size: a count of 100 needs 256 places, so 128 are set first.
    places_.resize(places / 2);
    Grow();
  }
}

CNodeTable::CNumbers& CNodeTable::At(const CNode* node) {
  // Must precede taking the slot, since Grow replaces places_; the 33rd entry turns 64 places into
  // 128.
  if (2 * (entries_.size() + 1) > places_.size()) Grow();
  uint32_t& place = places_[Slot(node)];
  if (place == 0) {
    entries_.push_back(CEntry{node, CNumbers{}});
    place = static_cast<uint32_t>(entries_.size());
  }
  // A later insertion can reallocate entries_ and invalidate this reference.
  return entries_[place - 1].numbers;
}

const CNodeTable::CNumbers* CNodeTable::Find(const CNode* node) const {
  if (places_.empty()) return nullptr;
  const uint32_t place = places_[Slot(node)];
  return place == 0 ? nullptr : &entries_[place - 1].numbers;
}

void CNodeTable::Forget(const CNode* node) {
  if (places_.empty()) return;
  const uint32_t place = places_[Slot(node)];
  if (place == 0) return;
  // Nodes are aligned: an address with its lowest bit set is no node's, and stays unique.
  entries_[place - 1].node = reinterpret_cast<const CNode*>(reinterpret_cast<uintptr_t>(node) | 1u);
}

void CNodeTable::Clear() {
  std::vector<uint32_t>().swap(places_);
  std::vector<CEntry>().swap(entries_);
}

}  // namespace vm::compiler
