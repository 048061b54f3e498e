#pragma once
// The scanner's decision trees, made once from the token table: one over the words (keywords,
// aliases, multi-word keywords through a blank edge, Option keywords, legacy words) and one over
// the inline assembler's mnemonics. The scanner follows them one character at a time as it reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::compiler::lexer_detail {

// Edges: letters (either case, 0-25), digits (26-35), '.' (36) and the blank between the words of
// a multi-word keyword (37).
inline constexpr int kEdgeCount = 38;
inline constexpr int kBlankEdge = 37;

inline int EdgeOf(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return 26 + (c - '0');
  if (c == '.') return 36;
  if (c == ' ') return kBlankEdge;
  return -1;
}

struct TreeNode {
  std::array<uint16_t, kEdgeCount> next{};  // 0: no edge (node 0 is the root, never a target)
  int16_t id = 0;                          // the word that ends here, 0 for none
  int16_t legacyReference = 0;             // 502-504 when digits may follow ("A1", "IN5", "OUT3")
  char literalPrefix = 0;                  // 'T' duration, 'I' address, when "#" follows
};

class DecisionTree {
 public:
  DecisionTree() : nodes_(1) {}
  // Adds a word (a blank stands for the blank of a multi-word keyword); returns its last node.
  uint16_t Add(const char* word, int16_t id);
  const TreeNode& Root() const { return nodes_[0]; }
  const TreeNode* Next(const TreeNode& node, int c) const {
    const int edge = EdgeOf(c);
    if (edge < 0 || node.next[static_cast<size_t>(edge)] == 0) return nullptr;
    return &nodes_[node.next[static_cast<size_t>(edge)]];
  }
  TreeNode& At(uint16_t index) { return nodes_[index]; }
  size_t Size() const { return nodes_.size(); }

 private:
  std::vector<TreeNode> nodes_;
};

// The two trees, made on first use.
const DecisionTree& WordTree();
const DecisionTree& MnemonicTree();

}  // namespace vm::compiler::lexer_detail
