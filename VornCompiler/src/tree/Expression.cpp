/*
 * Implements expression trees: leaves with a token id and pooled text, and operations that own
 * their operands. An operation keeps two operands in the node itself and puts further ones, with
 * its list of temporaries, in an extra block made on demand. A temporaries list with one null per
 * operand is represented by a flag alone, and becomes a real list when an entry is set or the
 * operand count is about to change. Each operation also tracks its height, which lets deep trees
 * be destroyed without deep recursion.
 */
#include "VornCompiler/Expression.h"

#include <algorithm>
#include <vector>

#include "VornCompiler/Symbol.h"

namespace vm::compiler {

bool IsNumericType(int32_t code) {
  return code == type::Integer || code == type::Float || code == type::Time || code == type::Character ||
         code == type::Boolean;
}

// A larger number binds tighter, as Multiply at 9 does over Add at 8. Ids not listed give 0, below
// every operator here.
int32_t Precedence(int32_t id) {
  switch (id) {
    case op::Qualify: return 14;
    case op::ArgumentList: case op::BracketList: case op::IndexList: case op::DottedList: case op::ValueList: return 13;
    case op::CallOp: case op::IndexOp: case op::CallOrIndex: return 12;
    case op::Not: case op::Complement: case op::Bool: case op::Negate: return 11;
    case op::Power: return 10;
    case op::Multiply: case op::Divide: case op::Modulo: case op::IntegerDivide: return 9;
    case op::Add: case op::Subtract: return 8;
    case op::Less: case op::LessEqual: case op::Greater: case op::GreaterEqual: return 7;
    case op::Equal: case op::NotEqual: return 6;
    case op::And: return 5;
    case op::Or: case op::Xor: return 4;
    case op::AndAlso: return 3;
    case op::OrElse: return 2;
    default: return 0;
  }
}

// --- CLeaf -----------------------------------------------------------------------------------

CLeaf::CLeaf(std::string_view text, int32_t tokenId, int32_t typeCode) : text_(textpool::Take(text)) {
  SetTokenId(tokenId);
  SetTypeCode(typeCode);
}

CLeaf::~CLeaf() { textpool::Give(text_); }

const std::string& CLeaf::Text() const {
  static const std::string kEmpty;
  return text_ != nullptr ? text_->text : kEmpty;
}

// The new text is taken before the old is given back, because `text` may be a view into the old
// one.
void CLeaf::SetText(std::string_view text) {
  CPooledText* taken = textpool::Take(text);
  textpool::Give(text_);
  text_ = taken;
}

// The copy shares this leaf's pooled text instead of taking it again by its characters.
std::unique_ptr<CExpression> CLeaf::Clone() const {
  auto copy = std::make_unique<CLeaf>(std::string_view{}, TokenId());
  copy->text_ = textpool::Share(text_);
  CopyBaseTo(*copy);
  return copy;
}

// This test and IsIntrinsic use raw token ids, so renumbering the tokens means changing both.
bool CLeaf::IsLiteral() const { return TokenId() >= 497 && TokenId() <= 500; }

bool CLeaf::IsIntrinsic() const {
  const int32_t t = TokenId();
  auto in = [t](int32_t low, int32_t high) { return t >= low && t <= high; };
  return t == 42 || in(64, 67) || in(69, 71) || in(74, 76) || in(87, 94) || in(115, 150) || in(219, 222) ||
         t == 227 || t == 228 || in(236, 240) || in(502, 504);
}

// --- COperation ------------------------------------------------------------------------------

COperation::COperation(int32_t operatorId, std::unique_ptr<CExpression> a, std::unique_ptr<CExpression> b,
                       std::unique_ptr<CExpression> c) {
  SetOperatorId(operatorId);
  // Null operands are dropped, not stored: with `a` null and `b` given, `b` becomes operand 0.
  AddOperand(std::move(a));
  AddOperand(std::move(b));
  AddOperand(std::move(c));
}

COperation::~COperation() {
  // Up to this height the operands' own destructors recurse no deeper than any walk does.
  constexpr int32_t kRecursed = 64;
  if (height_ <= kRecursed) return;
  std::vector<std::unique_ptr<CExpression>> pending;
  const auto takeOperands = [&pending](COperation& o) {
    for (int32_t i = 0; i < o.count_; ++i) {
      std::unique_ptr<CExpression>& slot = o.Slot(i);
      // Only operands above the limit move to the heap list; lower ones stay and are destroyed
      // with their parent.
      if (slot != nullptr && !slot->IsLeaf() && static_cast<const COperation&>(*slot).height_ > kRecursed) {
        pending.push_back(std::move(slot));
      }
    }
  };
  takeOperands(*this);
  while (!pending.empty()) {
    std::unique_ptr<CExpression> next = std::move(pending.back());
    pending.pop_back();
    // Once its deep operands are moved out, `next` is destroyed at the end of this pass with only
    // shallow ones left, so a long chain comes apart one node at a time.
    takeOperands(static_cast<COperation&>(*next));
  }
}

std::unique_ptr<CExpression>& COperation::Slot(int32_t index) {
  if (index < 0 || index >= count_) ThrowInternal(containers_detail::kStackIndex);
  // Operand 2 is the first entry of `beyond`.
  return index < 2 ? first_[index] : extra_->beyond[static_cast<size_t>(index - 2)];
}

std::unique_ptr<CExpression> COperation::Clone() const {
  auto copy = std::make_unique<COperation>(OperatorId());
  int32_t throughTemporaries = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const std::unique_ptr<CExpression>& operand = Slot(i);
    // ReleaseOperand can leave an empty slot. It is skipped, so later operands move down one place
    // in the copy.
    if (operand == nullptr) continue;
    if ((operand->Flags() & exprflag::ThroughTemporary) != 0) ++throughTemporaries;
    copy->AddOperand(operand->Clone());
  }
  CopyBaseTo(*copy);
  // The first n temporaries travel with the copy, n being the operands passed through one.
  if (TemporaryCount() > 0) {
    // With three temporaries and two operands flagged, entries 0 and 1 are carried over and entry
    // 2 stays null. The declarations are shared, not cloned.
    const int32_t n = std::min(throughTemporaries, TemporaryCount());
    copy->AllocateTemporaries(TemporaryCount());
    for (int32_t i = 0; i < n; ++i) copy->SetTemporary(i, Temporary(i));
  }
  return copy;
}

bool COperation::IsArgumentList() const { return OperatorId() >= op::ArgumentList && OperatorId() <= op::DottedList; }
bool COperation::IsValueList() const { return OperatorId() >= op::BraceList && OperatorId() <= op::ArrayList; }

void COperation::AddOperand(std::unique_ptr<CExpression> operand) {
  if (operand == nullptr) return;
  operand->SetParent(this);
  height_ = std::max(height_, vm::compiler::Height(operand.get()) + 1);
  // Must run before count_ grows, since the flag stands for exactly count_ null entries.
  MakeTemporaries();
  if (count_ < 2) {
    first_[count_] = std::move(operand);
  } else {
    if (extra_ == nullptr) extra_ = std::make_unique<Extra>();
    extra_->beyond.push_back(std::move(operand));
  }
  ++count_;
}

// With RepeatLast set, an index past the end gives the last operand: of two operands, Operand(5)
// returns operand 1.
CExpression* COperation::Operand(int32_t index) const {
  if (index < 0) return nullptr;
  if (index >= count_) {
    return (Flags() & exprflag::RepeatLast) != 0 && count_ > 0 ? Slot(count_ - 1).get() : nullptr;
  }
  return Slot(index).get();
}

// Replaces an existing slot and destroys what it held; it cannot append. Null is ignored, so
// emptying a slot takes ReleaseOperand.
void COperation::SetOperand(int32_t index, std::unique_ptr<CExpression> operand) {
  if (operand == nullptr) return;
  operand->SetParent(this);
  height_ = std::max(height_, vm::compiler::Height(operand.get()) + 1);
  Slot(index) = std::move(operand);
}

// The slot stays, empty, and the count is unchanged; RemoveOperand is the one that closes the gap.
std::unique_ptr<CExpression> COperation::ReleaseOperand(int32_t index) {
  std::unique_ptr<CExpression> operand = std::move(Slot(index));
  if (operand != nullptr) operand->SetParent(nullptr);
  return operand;
}

void COperation::RemoveOperand(int32_t index) {
  Slot(index);  // an index outside the operands throws
  // Lists the temporaries at the old count, so removing an operand does not shrink TemporaryCount.
  MakeTemporaries();
  for (int32_t i = index; i + 1 < count_; ++i) Slot(i) = std::move(Slot(i + 1));
  --count_;
  // count_ is already lowered here: going from three operands to two drops the entry in `beyond`,
  // from two to one clears first_[1].
  if (count_ >= 2) {
    extra_->beyond.pop_back();
  } else {
    first_[count_].reset();
  }
}

void COperation::AllocateTemporaries(int32_t count) {
  if (extra_ != nullptr) {
    extra_->hasTemporaries = false;
    extra_->temporaries.Clear();
  }
  ClearFlags(exprflag::TemporariesListed);
  // One temporary per operand needs only the flag, and no extra block is allocated for it.
  if (count == count_) {
    SetFlags(exprflag::TemporariesListed);
    return;
  }
  if (extra_ == nullptr) extra_ = std::make_unique<Extra>();
  extra_->hasTemporaries = true;
  for (int32_t i = 0; i < count; ++i) extra_->temporaries.Add(nullptr);
}

int32_t COperation::TemporaryCount() const {
  if ((Flags() & exprflag::TemporariesListed) != 0) return count_;
  return extra_ != nullptr && extra_->hasTemporaries ? extra_->temporaries.Count() : 0;
}

// Turns the flag into a real list of nulls. It appends, relying on AllocateTemporaries having
// cleared the list before setting the flag.
void COperation::MakeTemporaries() {
  if ((Flags() & exprflag::TemporariesListed) == 0) return;
  if (extra_ == nullptr) extra_ = std::make_unique<Extra>();
  extra_->hasTemporaries = true;
  for (int32_t i = 0; i < count_; ++i) extra_->temporaries.Add(nullptr);
  ClearFlags(exprflag::TemporariesListed);
}

void COperation::SetTemporary(int32_t index, CNode* declaration) {
  if ((Flags() & exprflag::TemporariesListed) != 0) {
    // Checked before the list is built, so a bad index throws with the flag still in place.
    if (index < 0 || index >= count_) ThrowInternal(containers_detail::kListIndex);
    MakeTemporaries();
  }
  if (extra_ == nullptr || !extra_->hasTemporaries) ThrowInternal(containers_detail::kListIndex);
  extra_->temporaries[index] = declaration;
}

CNode* COperation::Temporary(int32_t index) const {
  if ((Flags() & exprflag::TemporariesListed) != 0) {
    if (index < 0 || index >= count_) ThrowInternal(containers_detail::kListIndex);
    // While the flag is set every entry is null, so reading does not build the list.
    return nullptr;
  }
  if (extra_ == nullptr || !extra_->hasTemporaries) ThrowInternal(containers_detail::kListIndex);
  return extra_->temporaries[index];
}

// --- Comparison ------------------------------------------------------------------------------

bool Equal(const CExpression* a, const CExpression* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->IsLeaf() != b->IsLeaf()) return false;
  // Leaves compare by text alone, under SameName; token id and type code play no part.
  if (a->IsLeaf()) return SameName(static_cast<const CLeaf*>(a)->Text(), static_cast<const CLeaf*>(b)->Text());
  const auto* x = static_cast<const COperation*>(a);
  const auto* y = static_cast<const COperation*>(b);
  const auto callLike = [](int32_t id) { return id == op::CallOp || id == op::IndexOp; };
  // CallOrIndex matches both CallOp and IndexOp, yet those two do not match each other, so
  // equality here is not transitive.
  const bool sameOperator = x->OperatorId() == y->OperatorId() ||
                            (x->OperatorId() == op::CallOrIndex && callLike(y->OperatorId())) ||
                            (y->OperatorId() == op::CallOrIndex && callLike(x->OperatorId()));
  if (!sameOperator || x->OperandCount() != y->OperandCount()) return false;
  for (int32_t i = 0; i < x->OperandCount(); ++i) {
    if (!Equal(x->Operand(i), y->Operand(i))) return false;
  }
  return true;
}

}  // namespace vm::compiler
