#pragma once
// Numbers kept for nodes of the tree (labels, data records, a unit's first label), in one table
// open by address: a node's place is two words and its numbers four, where a hash map of its own
// for each number took a block of the heap for each node. A long program has a module for every
// few dozen lines, and each needs these numbers until the program is written.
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

  // The node's numbers, made (all -1) when the node has none yet.
  CNumbers& At(const CNode* node);
  // The node's numbers, or null when the node has none.
  const CNumbers* Find(const CNode* node) const;
  // Forgets every node and gives the memory back.
  void Clear();

 private:
  // The slot of the node in places_: its own, or the empty one where it would go.
  size_t Slot(const CNode* node) const;
  void Grow();

  // Open addressing with linear probing: a null node is an empty place.
  struct CPlace {
    const CNode* node;
    int32_t numbers;
  };
  std::vector<CPlace> places_;
  std::vector<CNumbers> numbers_;
};

}  // namespace vm::compiler
