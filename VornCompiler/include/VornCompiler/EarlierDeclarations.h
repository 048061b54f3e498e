#pragma once
// Per declaration a walk of the tree reached: the number of levels (the lists from its module or
// structure down to its own) that declare its name before it.
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace vm::compiler {

class CNode;

// The walk of the whole program reaches every module of the outer level and its parameters: a
// long program's tens of thousands of Subs, nearly all with no earlier declaration of their name.
// Those are a sorted list of addresses, a word each; a count other than 0, and what the walk of a
// single module reaches afterwards, are kept by declaration beside it.
class CEarlierDeclarations {
 public:
  // Forgets everything, memory included.
  void Clear();
  // The walk of the whole program: Reached for each declaration it meets (each once), then Settle.
  void Reached(const CNode* declaration, int32_t levels);
  void Settle();
  // A declaration a later walk met, its count replacing any it had.
  void Set(const CNode* declaration, int32_t levels);
  // Its count, or -1 where no walk reached it or it was forgotten since.
  int32_t Levels(const CNode* declaration) const;
  void Forget(const CNode* declaration);

 private:
  // The address with its lowest bit set once the declaration is forgotten (a node is aligned to
  // more than a byte, so the order stays). In chunks: a list that grew by doubling held its last
  // two sizes at once, and again when it was made to fit, while the walk's names were beside it.
  std::deque<uintptr_t> reached_;
  std::unordered_map<const CNode*, int32_t> counted_;
  // Whether Reached added to the list since the last Settle.
  bool unsorted_ = false;
};

}  // namespace vm::compiler
