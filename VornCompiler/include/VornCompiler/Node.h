#pragma once
// The program tree's statement, declaration and module nodes have one base: a node knows its
// parent, its neighbours in the parent's list, its source line, its comments and its flags. A
// list owns its nodes; a node owns its leading comments and every expression it holds; symbol
// tables, temporaries and code-generator links only refer. Destroying a node destroys what it
// owns, depth first.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/NodeHeap.h"

namespace vm::compiler {

class CCompiler;
class CExpression;
class CNodeList;

// Node kinds (what Kind returns). 7, 22, 36 and 44 are never made.
namespace kind {
inline constexpr int32_t None = 0;
inline constexpr int32_t Program = 1;
inline constexpr int32_t Option = 2;
inline constexpr int32_t Constant = 3;
inline constexpr int32_t Define = 4;
inline constexpr int32_t Variable = 5;
inline constexpr int32_t Structure = 6;
inline constexpr int32_t Remark = 8;
inline constexpr int32_t Assignment = 9;
inline constexpr int32_t Call = 10;
inline constexpr int32_t Label = 11;
inline constexpr int32_t GoTo = 12;
inline constexpr int32_t GoSub = 13;
inline constexpr int32_t Return = 14;
inline constexpr int32_t Loop = 15;
inline constexpr int32_t Repeat = 16;
inline constexpr int32_t While = 17;
inline constexpr int32_t For = 18;
inline constexpr int32_t If = 19;
inline constexpr int32_t Select = 20;
inline constexpr int32_t Critical = 21;
inline constexpr int32_t Assembler = 23;
inline constexpr int32_t Continue = 24;
inline constexpr int32_t Exit = 25;
inline constexpr int32_t Print = 26;
inline constexpr int32_t Input = 27;
inline constexpr int32_t Line = 28;
inline constexpr int32_t Locate = 29;
inline constexpr int32_t Cls = 30;
inline constexpr int32_t Beep = 31;
inline constexpr int32_t Bol = 32;
inline constexpr int32_t Task = 33;
inline constexpr int32_t Event = 34;
inline constexpr int32_t Startup = 35;
inline constexpr int32_t Subroutine = 37;
inline constexpr int32_t Function = 38;
inline constexpr int32_t VmlApi = 39;
inline constexpr int32_t Parameter = 40;
inline constexpr int32_t ReturnVariable = 41;
inline constexpr int32_t Temporary = 42;
inline constexpr int32_t Member = 43;
inline constexpr int32_t StatementBlock = 45;
inline constexpr int32_t Case = 46;
inline constexpr int32_t CaseElse = 47;
inline constexpr int32_t Instruction = 48;
}  // namespace kind

// Node flags the tree itself gives meaning to; the other bits belong to semantic analysis.
namespace nodeflag {
inline constexpr uint32_t System = 0x20;          // kept when a list is replaced, never printed
inline constexpr uint32_t Predefined = 0x200;     // from the predefined text
inline constexpr uint32_t KeywordMark = 0x8000;   // listed with the keywords
inline constexpr uint32_t NoAbbreviation = 0x10000;  // an abbreviation the lookup ignores
}  // namespace nodeflag

// The kind sets every phase switches on.
bool IsNamedDeclaration(int32_t kind);
bool IsDataDeclaration(int32_t kind);
bool IsDataObject(int32_t kind);
bool IsStatement(int32_t kind);
bool IsBlock(int32_t kind);
bool IsLoop(int32_t kind);
bool IsScopeOwner(int32_t kind);
bool IsModule(int32_t kind);
bool IsTaskLike(int32_t kind);
bool IsSubOrFunction(int32_t kind);
class CNode;
// Parameters, return variables, temporaries and anything from the predefined text.
bool IsHiddenInListing(const CNode& node);

// The printable name of a node kind ("If", "<remark>"); nothing for a kind without one.
std::ostream& KindName(std::ostream& out, int32_t kind);
// The source text of an operator or separator id of the expression tree; nothing for others.
std::ostream& OperatorName(std::ostream& out, int32_t id);

class CNode : public IReportNode {
 public:
  CNode(CNode* parent, int32_t line);
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;
  virtual ~CNode();
  // Nodes live on the node heap.
  static void* operator new(size_t size) { return nodeheap::Allocate(size); }
  static void operator delete(void* node, size_t size) noexcept { nodeheap::Free(node, size); }

  virtual int32_t Kind() const = 0;
  virtual bool IsDeclaration() const { return false; }
  // Writes the node as source; `full` false writes only its head line without indentation,
  // comments or line end. The printer is the engine, for its options.
  virtual void Print(std::ostream& out, CCompiler& printer, bool full) const = 0;
  // The list the node holds (a block's body, a scope's declarations), or null.
  virtual CNodeList* Body() { return nullptr; }
  const CNodeList* Body() const { return const_cast<CNode*>(this)->Body(); }

  CNode* Parent() const { return parent_; }
  void SetParent(CNode* parent) { parent_ = parent; }
  CNode* Next() const { return next_; }
  void SetNext(CNode* next) { next_ = next; }
  CNode* Previous() const { return previous_; }
  void SetPrevious(CNode* previous) { previous_ = previous; }
  int32_t Line() const { return line_; }
  void SetLine(int32_t line) { line_ = line; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void AddFlags(uint32_t bits) { flags_ |= bits; }

  // Links `node` (one node) directly after this one, in this node's list.
  void InsertAfter(std::unique_ptr<CNode> node);
  // Links `chain` after the last node of this node's chain; returns the last node of the joined
  // chain. The chain then belongs to whatever owns this node's chain.
  CNode* AppendChain(std::unique_ptr<CNode> chain);
  // Puts `node` in this node's place in its list and destroys this node (null: only removes it).
  // The first node of a chain that no list holds is replaced by its holder, which must also take
  // the new head.
  void ReplaceWith(std::unique_ptr<CNode> node);

  const std::string& TrailingComment() const;
  void SetTrailingComment(std::string text);
  CNode* LeadingComments() const;
  // Takes the chain of comment nodes; the old chain is destroyed first.
  void SetLeadingComments(std::unique_ptr<CNode> chain);

  void CountError();
  int32_t ErrorCount() const;

  // Nearest ancestor (not the node itself) for which the predicate holds; null when none.
  CNode* EnclosingScopeOwner() const;
  CNode* EnclosingModule() const;
  CNode* EnclosingTaskLike() const;
  // Ancestors other than If branches, less the program root and the predefined task: a statement
  // directly in the user's outermost task has depth 1.
  int32_t Depth() const;

  // The report rule's view of a node.
  int32_t GetLine() const override { return line_; }
  int32_t GetErrorCount() const override { return ErrorCount(); }
  void IncrementErrorCount() override { CountError(); }

 protected:
  // A copy of the copied node's links, line, flags, error count and trailing comment (no leading
  // comments); the copier relinks the copy.
  struct CopyLinks {};
  CNode(const CNode& other, CopyLinks);

 private:
  CNode* parent_ = nullptr;
  CNode* previous_ = nullptr;
  CNode* next_ = nullptr;
  // The leading comment chain, the trailing comment and the count of errors reported on the
  // node, held apart: most nodes, and every generated instruction, have none of them.
  struct Comments;
  std::unique_ptr<Comments> comments_;
  int32_t line_ = 0;
  uint32_t flags_ = 0;
};

// Destroys a chain of nodes linked through `next`, from `head` on.
void DestroyChain(CNode* head);

// The ordered child list of a block or scope. It owns its nodes.
class CNodeList {
  // The header comment and the closing keyword as written, held apart: most lists have neither.
  struct Texts {
    std::string headerComment;
    std::string endText;
  };

 public:
  // `owner` is the node whose list this is: appended nodes take it as their parent.
  explicit CNodeList(CNode* owner) : owner_(owner) {}
  CNodeList(const CNodeList&) = delete;
  CNodeList& operator=(const CNodeList&) = delete;
  // Not virtual: a list is destroyed with the node it is part of, never through a list pointer.
  ~CNodeList();

  CNode* Head() const { return head_; }
  CNode* Last() const;
  bool IsEmpty() const { return head_ == nullptr; }
  // Links a node or a chain after the last node.
  void Append(std::unique_ptr<CNode> chain);
  // Keeps the leading run of system nodes (flag 0x20), destroys every other node, then appends.
  void Replace(std::unique_ptr<CNode> chain);
  // Destroys every node.
  void Clear();
  // Makes `node` the first node of the list.
  void Prepend(std::unique_ptr<CNode> node);

  const std::string& HeaderComment() const { return Text(&Texts::headerComment); }
  void SetHeaderComment(std::string text) { SetText(&Texts::headerComment, std::move(text)); }
  int32_t EndLine() const { return endLine_; }
  void SetEndLine(int32_t line) { endLine_ = line; }
  // The closing keyword as written ("wend" or "End While"); empty when none was read.
  const std::string& EndText() const { return Text(&Texts::endText); }
  void SetEndText(std::string text) { SetText(&Texts::endText, std::move(text)); }

 private:
  friend class CNode;
  void Adopt(CNode* chain);
  // The list forgets `node` as its head or last node; called before `node` leaves the list.
  void Unlinking(CNode* node);
  const std::string& Text(std::string Texts::*which) const;
  void SetText(std::string Texts::*which, std::string text);

  CNode* owner_;
  CNode* head_ = nullptr;
  mutable CNode* last_ = nullptr;  // a hint: the true last node is found by walking on from it
  std::unique_ptr<Texts> texts_;
  int32_t endLine_ = 0;
};

// A value, or a range "lower To upper"; a single value is the upper with no lower.
class CRange {
 public:
  CRange();
  CRange(std::unique_ptr<CExpression> lower, std::unique_ptr<CExpression> upper);
  ~CRange();
  CRange(CRange&&) noexcept;
  CRange& operator=(CRange&&) noexcept;

  CExpression* Lower() const { return lower_.get(); }
  CExpression* Upper() const { return upper_.get(); }
  void SetLower(std::unique_ptr<CExpression> lower);
  void SetUpper(std::unique_ptr<CExpression> upper);
  void Print(std::ostream& out, CCompiler& printer, const CNode* context) const;

 private:
  std::unique_ptr<CExpression> lower_;
  std::unique_ptr<CExpression> upper_;
};

// A statement with a body; the code generator gives it two labels (both -1 until then).
class CBlock : public CNode, public CNodeList {
 public:
  CBlock(CNode* parent, int32_t line) : CNode(parent, line), CNodeList(this) {}
  CNodeList* Body() override { return this; }
  int32_t ContinueLabel() const { return continueLabel_; }
  int32_t ExitLabel() const { return exitLabel_; }
  void SetLabels(int32_t continueLabel, int32_t exitLabel) {
    continueLabel_ = continueLabel;
    exitLabel_ = exitLabel;
  }

 private:
  int32_t continueLabel_ = -1;
  int32_t exitLabel_ = -1;
};

// A block with one expression: the condition of While, Until, an If branch, a Critical bracket,
// the selector of Select Case; null when absent.
class CConditionalBlock : public CBlock {
 public:
  CConditionalBlock(CNode* parent, int32_t line);
  ~CConditionalBlock() override;
  CExpression* Condition() const { return condition_.get(); }
  // The block is the expression's context, so the expression keeps no parent.
  void SetCondition(std::unique_ptr<CExpression> condition);

 private:
  std::unique_ptr<CExpression> condition_;
};

}  // namespace vm::compiler
