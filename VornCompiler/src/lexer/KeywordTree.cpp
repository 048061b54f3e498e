/*
 * Builds the two trees the scanner walks. Words sharing a beginning share nodes, and a word's id
 * sits on the node its last character reaches. Each tree is filled completely before it is handed
 * out as const.
 */
#include "KeywordTree.h"

#include <cctype>
#include <stdexcept>

#include "VornCompiler/Tokens.h"

namespace vm::compiler::lexer_detail {

// Follows or creates one edge per character: "IN" takes edge 8 from the root, then edge 13. With
// id 0 it only finds or makes the path, leaving any id already there.
uint16_t DecisionTree::Add(const char* word, int16_t id) {
  uint16_t at = 0;
  for (const char* p = word; *p != '\0'; ++p) {
    const int edge = EdgeOf(static_cast<unsigned char>(*p));
    if (edge < 0) throw std::logic_error("a keyword holds a character the scanner cannot follow");
    uint16_t& next = nodes_[at].next[static_cast<size_t>(edge)];
    if (next == 0) {
      next = static_cast<uint16_t>(nodes_.size());
      nodes_.emplace_back();  // invalidates `next`; it was written before
    }
    at = nodes_[at].next[static_cast<size_t>(edge)];
  }
  // Aliases that differ only in case meet at the same node; the first row keeps it.
  if (nodes_[at].id == 0) nodes_[at].id = id;
  // An index stays valid when later words grow the vector; a reference would not.
  return at;
}

namespace {

DecisionTree MakeWordTree() {
  DecisionTree tree;
  for (const TokenEntry& entry : TokenTableWithEnd()) {
    if (entry.text == nullptr || !std::isalpha(static_cast<unsigned char>(entry.text[0]))) continue;
    tree.Add(entry.text, static_cast<int16_t>(entry.id));
  }
  // Added after the table, so a table row with the same spelling keeps its id.
  for (const ExtraWord& word : ExtraWords()) tree.Add(word.text, static_cast<int16_t>(word.id));
  // Legacy references and literal prefixes hang on nodes of their own words.
  tree.At(tree.Add("A", 0)).legacyReference = tok::LegacyAnalogueInput;
  tree.At(tree.Add("ADC", 0)).legacyReference = tok::LegacyAnalogueInput;
  tree.At(tree.Add("I", 0)).legacyReference = tok::LegacyDigitalInput;
  tree.At(tree.Add("IN", 0)).legacyReference = tok::LegacyDigitalInput;
  tree.At(tree.Add("O", 0)).legacyReference = tok::LegacyDigitalOutput;
  tree.At(tree.Add("OUT", 0)).legacyReference = tok::LegacyDigitalOutput;
  tree.At(tree.Add("T", 0)).literalPrefix = 'T';
  tree.At(tree.Add("TIME", 0)).literalPrefix = 'T';
  tree.At(tree.Add("IP", 0)).literalPrefix = 'I';
  return tree;
}

// Texts must come without the backquote, which has no edge and would make Add throw; ScanMnemonic
// consumes it before walking.
DecisionTree MakeMnemonicTree() {
  DecisionTree tree;
  for (const Mnemonic& m : Mnemonics()) tree.Add(m.text, static_cast<int16_t>(m.kind));
  return tree;
}

}  // namespace

// The static is initialised once even with several threads, and lexers keep pointers to it.
const DecisionTree& WordTree() {
  static const DecisionTree tree = MakeWordTree();
  return tree;
}

const DecisionTree& MnemonicTree() {
  static const DecisionTree tree = MakeMnemonicTree();
  return tree;
}

}  // namespace vm::compiler::lexer_detail
