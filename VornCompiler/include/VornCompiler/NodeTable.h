#pragma once
// Numbers kept for nodes of the tree (labels, data records, a unit's first label), in one table
// open by address: a node's numbers lie in a list, and its place in the table is a word that
// indexes them, where a hash map of its own for each number took a block of the heap for each
// node. A long program has a module for every few dozen lines, and each needs these numbers until
// the program is written.
#include <cstdint>
#include <vector>

namespace vm::compiler {

class CNode;

class CNodeTable {
 public:
  // What is kept for a node; -1 where nothing is.
  struct CNumbers {
    int32_t label = -1;
    int32_t record = -1;
    int32_t firstLabel = -1;
    // A module of the outer level announced and not yet laid out.
    bool pending = false;
  };

  // The node's numbers, made (all -1) when the node has none yet. The reference holds until the
  // next node is entered.
  CNumbers& At(const CNode* node);
  // Room for `count` nodes in all, taken at once.
  void Reserve(size_t count);
  size_t Count() const { return entries_.size(); }
  // The node's numbers, or null when the node has none.
  const CNumbers* Find(const CNode* node) const;
  // Forgets the node's numbers (a node destroyed before the table is cleared): a node made later at
  // its address has none. Its entry stays, under an address no node has, so the table's probes
  // pass it as before.
  void Forget(const CNode* node);
  // Forgets every node and gives the memory back.
  void Clear();

 private:
  // The slot of the node in places_: its own, or the empty one where it would go.
  size_t Slot(const CNode* node) const;
  void Grow();

  // Open addressing with linear probing: each place the index of a node's entry + 1, or 0 where
  // empty; never more than half full.
  struct CEntry {
    const CNode* node;
    CNumbers numbers;
  };
  std::vector<uint32_t> places_;
  std::vector<CEntry> entries_;
};

}  // namespace vm::compiler
