#pragma once
// Expressions: a tree of their own beside the statement tree. Leaves are names, literals and
// built-in keywords; operations are operators, calls, indexes and argument or value lists. An
// operation owns its operands; the statement or declaration that holds the top expression owns
// that, and is the context in which the expression's names are looked up.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/Containers.h"
#include "VornCompiler/NodeHeap.h"
#include "VornCompiler/TextPool.h"

namespace vm::compiler {

class CCompiler;
class CNode;

// Operator ids of operations (token ids of the language, and internal ids above them).
namespace op {
inline constexpr int32_t Member = 4;
inline constexpr int32_t Qualify = 17;
inline constexpr int32_t Or = 95;
inline constexpr int32_t Xor = 96;
inline constexpr int32_t And = 97;
inline constexpr int32_t Equal = 98;
inline constexpr int32_t NotEqual = 99;
inline constexpr int32_t Less = 100;
inline constexpr int32_t LessEqual = 101;
inline constexpr int32_t Greater = 102;
inline constexpr int32_t GreaterEqual = 103;
inline constexpr int32_t Multiply = 104;
inline constexpr int32_t Divide = 105;
inline constexpr int32_t Modulo = 106;
inline constexpr int32_t IntegerDivide = 107;
inline constexpr int32_t Power = 108;
inline constexpr int32_t Add = 109;
inline constexpr int32_t Subtract = 110;
inline constexpr int32_t Not = 111;
inline constexpr int32_t Complement = 112;
inline constexpr int32_t Bool = 113;
inline constexpr int32_t Arrow = 114;
inline constexpr int32_t AndAlso = 234;
inline constexpr int32_t OrElse = 235;
inline constexpr int32_t Negate = 241;
inline constexpr int32_t CallOp = 242;
inline constexpr int32_t IndexOp = 243;
inline constexpr int32_t CallOrIndex = 244;
inline constexpr int32_t ArgumentList = 245;
inline constexpr int32_t BracketList = 246;
inline constexpr int32_t IndexList = 247;
inline constexpr int32_t DottedList = 248;
inline constexpr int32_t EmptyElement = 249;
inline constexpr int32_t BraceList = 250;
inline constexpr int32_t ValueList = 251;
inline constexpr int32_t ArrayList = 252;
}  // namespace op

// Type codes of expressions and data declarations (the index of WriteType's table).
namespace type {
inline constexpr int32_t Void = 0;
inline constexpr int32_t Integer = 1;
inline constexpr int32_t Float = 2;
inline constexpr int32_t String = 3;
inline constexpr int32_t SizedString = 4;
inline constexpr int32_t Time = 5;
inline constexpr int32_t Structure = 6;
inline constexpr int32_t Character = 7;
inline constexpr int32_t TaskStatus = 8;
inline constexpr int32_t Semaphore = 9;
inline constexpr int32_t Bitrange = 10;
inline constexpr int32_t Boolean = 11;
}  // namespace type

// Expression flags the parser sets; the other bits belong to semantic analysis.
namespace exprflag {
inline constexpr uint32_t ThroughTemporary = 2;  // an argument passed through a temporary
inline constexpr uint32_t CallStatement = 512;   // the call node of a call statement
inline constexpr uint32_t RepeatLast = 1024;     // a list whose last value repeats
// A call's list whose temporaries are listed, one for each operand, none taken yet.
inline constexpr uint32_t TemporariesListed = 0x10000;
}  // namespace exprflag

// 1, 2, 5, 7 and 11.
bool IsNumericType(int32_t typeCode);
// The binding strength of an operator id (0 for leaves and every other id).
int32_t Precedence(int32_t operatorId);

class CExpression {
 public:
  CExpression() = default;
  CExpression(const CExpression&) = delete;
  CExpression& operator=(const CExpression&) = delete;
  virtual ~CExpression() = default;
  // Expressions live on the node heap.
  static void* operator new(size_t size) { return nodeheap::Allocate(size); }
  static void operator delete(void* expression, size_t size) noexcept { nodeheap::Free(expression, size); }

  // A deep copy with the same parent, type code and flags.
  virtual std::unique_ptr<CExpression> Clone() const = 0;
  virtual bool IsLeaf() const { return false; }
  virtual bool IsLiteral() const { return false; }
  virtual bool IsArgumentList() const { return false; }
  virtual bool IsValueList() const { return false; }
  virtual bool IsIntrinsic() const { return false; }
  // Writes the expression as source; `context` is the node whose scope its names are seen from.
  virtual void Print(std::ostream& out, CCompiler& printer, const CNode* context) const = 0;

  CExpression* Parent() const { return parent_; }
  void SetParent(CExpression* parent) { parent_ = parent; }
  int32_t TypeCode() const { return typeCode_; }
  void SetTypeCode(int32_t code) { typeCode_ = static_cast<int16_t>(code); }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t bits) { flags_ |= bits; }
  void ClearFlags(uint32_t bits) { flags_ &= ~bits; }

 protected:
  void CopyBaseTo(CExpression& copy) const {
    copy.parent_ = parent_;
    copy.typeCode_ = typeCode_;
    copy.flags_ = flags_;
  }
  // A leaf's token id or an operation's operator id: both below 32,768, kept in the room the
  // type code leaves, so that the hundreds of thousands of leaves of a large program take 32
  // bytes each.
  int32_t Code() const { return code_; }
  void SetCode(int32_t code) { code_ = static_cast<int16_t>(code); }

 private:
  CExpression* parent_ = nullptr;
  uint32_t flags_ = 0;
  int16_t typeCode_ = 0;  // the type codes run from 0 to 11
  int16_t code_ = 0;
};

class CLeaf : public CExpression {
 public:
  CLeaf(std::string_view text, int32_t tokenId, int32_t typeCode = 0);
  ~CLeaf() override;

  std::unique_ptr<CExpression> Clone() const override;
  bool IsLeaf() const override { return true; }
  bool IsLiteral() const override;
  bool IsIntrinsic() const override;
  void Print(std::ostream& out, CCompiler& printer, const CNode* context) const override;

  const std::string& Text() const;
  void SetText(std::string_view text);
  int32_t TokenId() const { return Code(); }
  void SetTokenId(int32_t id) { SetCode(id); }
  // The value of a literal's text (radix, duration and address forms).
  double Value() const { return LiteralValue(Text()); }
  static double LiteralValue(std::string_view text);

 private:
  CPooledText* text_;  // a use of the pooled text; null for the empty text
};

class CNode;  // a declaration, for the operand temporaries

class COperation : public CExpression {
 public:
  // Null operands are skipped.
  explicit COperation(int32_t operatorId, std::unique_ptr<CExpression> a = nullptr,
                      std::unique_ptr<CExpression> b = nullptr, std::unique_ptr<CExpression> c = nullptr);
  // A tall expression goes from a list, not the call stack of whoever lets it go.
  ~COperation() override;

  std::unique_ptr<CExpression> Clone() const override;
  bool IsArgumentList() const override;
  bool IsValueList() const override;
  void Print(std::ostream& out, CCompiler& printer, const CNode* context) const override;

  int32_t OperatorId() const { return Code(); }
  void SetOperatorId(int32_t id) { SetCode(id); }
  // Levels from this operation down to its deepest leaf, at least as many as there are: an
  // operand taken out or replaced by a shallower one leaves it as it was.
  int32_t Height() const { return height_; }
  int32_t OperandCount() const { return count_; }
  // Appends the operand and becomes its parent; null is ignored.
  void AddOperand(std::unique_ptr<CExpression> operand);
  // The operand; at or beyond the count: the last operand when the list repeats its last value
  // (flag 1024), else null.
  CExpression* Operand(int32_t index) const;
  // Destroys the old operand and stores the new one; null is ignored.
  void SetOperand(int32_t index, std::unique_ptr<CExpression> operand);
  // Takes the operand out, leaving an empty slot for SetOperand (a rewrite that wraps an operand).
  std::unique_ptr<CExpression> ReleaseOperand(int32_t index);
  // Destroys the operand and closes the gap.
  void RemoveOperand(int32_t index);

  // Declarations of the arguments passed through temporaries (not owned). Most calls take none:
  // a list of one for each operand is only a flag until the first is taken.
  void AllocateTemporaries(int32_t count);
  void SetTemporary(int32_t index, CNode* declaration);
  CNode* Temporary(int32_t index) const;
  int32_t TemporaryCount() const;

 private:
  // What few operations have: operands beyond the first two, and the temporaries of a call with
  // arguments passed through them.
  struct Extra {
    std::vector<std::unique_ptr<CExpression>> beyond;
    bool hasTemporaries = false;
    CPtrList<CNode> temporaries;
  };
  // The listed temporaries made a list of their own (the operands are about to change, or one
  // is taken).
  void MakeTemporaries();
  // The operand slot; an index outside the operands is an engine fault.
  std::unique_ptr<CExpression>& Slot(int32_t index);
  const std::unique_ptr<CExpression>& Slot(int32_t index) const { return const_cast<COperation*>(this)->Slot(index); }

  int32_t height_ = 1;
  int32_t count_ = 0;
  // Nearly every operation has one or two operands.
  std::unique_ptr<CExpression> first_[2];
  std::unique_ptr<Extra> extra_;
};

// The height of an expression: 1 for a leaf, 0 for none.
inline int32_t Height(const CExpression* e) {
  if (e == nullptr) return 0;
  return e->IsLeaf() ? 1 : static_cast<const COperation*>(e)->Height();
}

// Structural comparison: leaves by text ignoring case; operations by operator (a call-or-index
// matches a call or an index), operand count and operands.
bool Equal(const CExpression* a, const CExpression* b);
inline bool NotEqual(const CExpression* a, const CExpression* b) { return !Equal(a, b); }

}  // namespace vm::compiler
