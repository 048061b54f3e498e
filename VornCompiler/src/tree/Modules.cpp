/*
 * Keeps what one compilation gathers about a module and builds the operands of its instructions.
 * The gathered data sits in a block made on the first write and dropped by ResetModule; readers
 * take a missing block as zero. Temporaries are nodes in the module's own declaration list, handed
 * out and returned like a stack, so a released one is reused before another is made. Operands own
 * their text, and literals and names from the syntax tree are converted to them by one shared
 * function.
 */
#include "VornCompiler/Modules.h"

#include "VornCompiler/Compiler.h"
#include "VornCompiler/Declarations.h"
#include "VornCompiler/Program.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler {

CModule::CModule(CNode* parent, int32_t line, int32_t kind, std::string name)
    : CScope(parent, line, kind, std::move(name)) {}

// Creates the block on demand, so only writers should call it. References into it end with
// ResetModule.
CModule::CCodeData& CModule::Code() {
  if (code_ == nullptr) code_ = std::make_unique<CCodeData>();
  return *code_;
}

void CModule::ResetModule(const CCompiler& compiler) {
  ResetTable(compiler);
  // The temporaries, the data pairs and the data size belong to one compilation; a kept module
  // would add them up.
  code_.reset();
}

void CModule::AddData(const CDataSymbol& declaration, CProgram& program) {
  const int32_t words = declaration.SizeInWords();
  Code().dataSize += words;
  // Words of a task-like module count twice, in its own size and in the program's global total;
  // other modules keep theirs to themselves.
  if (IsTaskLike(Kind())) program.AddGlobalData(words);
}

// Pairs lie flat in one array: pair i is at 2i and 2i + 1. Both values must be added together or
// all later pairs are misread.
void CModule::AddDataPair(int32_t a, int32_t b) {
  CSmallArray<int32_t, 4>& pairs = Code().dataPairs;
  pairs.Add(a);
  pairs.Add(b);
}

void CModule::ShiftDataPairs(int32_t words) {
  if (code_ == nullptr) return;
  CSmallArray<int32_t, 4>& pairs = code_->dataPairs;
  // Only the first value of each pair moves: (3, 7) shifted by 2 becomes (5, 7).
  for (int32_t i = 0; i < pairs.Count(); i += 2) pairs[i] += words;
}

void CModule::DataPair(int32_t index, int32_t& a, int32_t& b) const {
  // Must come before the reads below, which use the block without a null test; ThrowInternal does
  // not return.
  if (index < 0 || index >= DataPairCount()) ThrowInternal("Stack index out of range");
  a = code_->dataPairs[2 * index];
  b = code_->dataPairs[2 * index + 1];
}

// Relies on the list's order: an optional return variable first, then the parameters without a
// gap. Counting stops at the first node of another kind, so anything inserted between parameters
// would hide the rest.
int32_t CModule::ParameterCount() const {
  const CNode* n = Head();
  if (n != nullptr && n->Kind() == kind::ReturnVariable) n = n->Next();
  int32_t count = 0;
  for (; n != nullptr && n->Kind() == kind::Parameter; n = n->Next()) ++count;
  return count;
}

CDataSymbol* CModule::ReturnVariable() const {
  for (CNode* n = Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::ReturnVariable) return static_cast<CDataSymbol*>(n);
  }
  return nullptr;
}

// --- Temporaries -----------------------------------------------------------------------------

namespace {
bool IsTemporaryOf(const CNode* n, bool numeric) {
  return n != nullptr && n->Kind() == kind::Temporary && static_cast<const CTemporary*>(n)->IsNumeric() == numeric;
}
bool IsHeadDeclaration(const CNode* n) {
  return n != nullptr && (n->Kind() == kind::ReturnVariable || n->Kind() == kind::Parameter);
}
}  // namespace

// Finds the n-th temporary of one flavour, from 0. The count goes down only on nodes of that
// flavour, as the right side of the && runs only for them.
CTemporary* CModule::NthTemporary(bool numeric, int32_t n) const {
  for (CNode* node = Head(); node != nullptr; node = node->Next()) {
    if (IsTemporaryOf(node, numeric) && n-- == 0) return static_cast<CTemporary*>(node);
  }
  return nullptr;
}

// Places a temporary behind the return variable and the parameters, and behind the earlier ones of
// its flavour, so that its position there matches its number. After a parameter, $n0 and $s0, a
// new $n1 goes between the two temporaries.
void CModule::InsertTemporary(std::unique_ptr<CTemporary> temporary, bool numeric) {
  CNode* q = Head();
  if (q == nullptr) {
    Append(std::move(temporary));
    return;
  }
  while (IsHeadDeclaration(q->Next())) q = q->Next();
  while (IsTemporaryOf(q->Next(), true)) q = q->Next();
  if (!numeric) {
    while (q->Next() != nullptr && q->Next()->Kind() == kind::Temporary) q = q->Next();
  }
  // The cursor moves only over leading declarations and temporaries, so another kind here means it
  // still stands on the list's first node, and the temporary belongs before that.
  if (IsHeadDeclaration(q) || q->Kind() == kind::Temporary) {
    q->InsertAfter(std::move(temporary));
  } else {
    Prepend(std::move(temporary));
  }
}

int32_t CModule::TemporariesInUse(bool numeric) const {
  if (code_ == nullptr) return 0;
  return numeric ? code_->numericInUse : code_->stringInUse;
}

int32_t CModule::TemporariesAllocated(bool numeric) const {
  if (code_ == nullptr) return 0;
  return numeric ? code_->numericAllocated : code_->stringAllocated;
}

// Hands out the temporary whose number equals the count in use. Two requests give $n0 and $n1;
// after one release the next request gets $n1 again, without a new node.
CTemporary* CModule::GetTemporary(bool numeric, const CCompiler& compiler) {
  CCodeData& code = Code();
  int32_t& inUse = numeric ? code.numericInUse : code.stringInUse;
  int32_t& allocated = numeric ? code.numericAllocated : code.stringAllocated;
  const int32_t n = inUse++;
  if (allocated >= n + 1) {
    // If the list no longer holds that temporary, a new one is made under the same number.
    if (CTemporary* reused = NthTemporary(numeric, n); reused != nullptr) return reused;
  }
  // The allocated count is the highest number in use so far; releases leave it alone.
  allocated = inUse;
  auto temporary = std::make_unique<CTemporary>(this, 0, (numeric ? "$n" : "$s") + std::to_string(n));
  temporary->SetFlavour(numeric, compiler.Option(opt::StringSize));
  // The plain pointer is taken before ownership moves to the list; it is what the caller gets, and
  // the caller must not delete it.
  CTemporary* made = temporary.get();
  InsertTemporary(std::move(temporary), numeric);
  Insert(made, compiler);
  return made;
}

// Lowers the count without saying which temporary is meant, so the last one obtained must be given
// up first. With $n0 and $n1 held, a release frees $n1.
void CModule::ReleaseTemporary(bool numeric) {
  if (code_ == nullptr) return;
  int32_t& inUse = numeric ? code_->numericInUse : code_->stringInUse;
  if (inUse > 0) --inUse;  // an unmatched release must not make the next request name "$n-1"
}

// --- Operands --------------------------------------------------------------------------------

COperand::COperand(int32_t operandKind, std::string text)
    : kind_(operandKind), text_(std::make_unique<std::string>(std::move(text))) {}

// Copies the text itself, since each operand owns its own; an operand without text stays without.
COperand::COperand(const COperand& other)
    : kind_(other.kind_),
      bits_(other.bits_),
      text_(other.text_ != nullptr ? std::make_unique<std::string>(*other.text_) : nullptr) {}

COperand& COperand::operator=(const COperand& other) {
  // The copy is complete before it is moved in, so a failed allocation leaves the old value
  // intact. This needs the move assignment: without it the line would call itself.
  if (this != &other) *this = COperand(other);
  return *this;
}

const std::string& COperand::TextValue() const {
  static const std::string kEmpty;
  return text_ != nullptr ? *text_ : kEmpty;
}

std::unique_ptr<CNumberOperand> CNumberOperand::Integer(int32_t value) {
  std::unique_ptr<CNumberOperand> operand(new CNumberOperand());
  static_cast<COperand&>(*operand) = COperand::Integer(value);
  return operand;
}

std::unique_ptr<CNumberOperand> CNumberOperand::Float(float value) {
  std::unique_ptr<CNumberOperand> operand(new CNumberOperand());
  static_cast<COperand&>(*operand) = COperand::Float(value);
  return operand;
}

// Kinds must match first, so integer 1 and float 1.0 differ. Identifiers and the remaining kinds
// compare unequal even with themselves.
bool Equal(const COperand& a, const COperand& b) {
  if (a.OperandKind() != b.OperandKind()) return false;
  switch (a.OperandKind()) {
    case operandkind::Integer: return a.IntValue() == b.IntValue();
    case operandkind::Float: return a.FloatValue() == b.FloatValue();
    case operandkind::String: return a.TextValue() == b.TextValue();
    default: return false;
  }
}

// --- CInstruction ----------------------------------------------------------------------------

CInstruction::CInstruction(const CInstruction& other)
    : line_(other.line_),
      instructionKind_(other.instructionKind_),
      operands_(other.operands_),
      address_(other.address_) {}

// An index out of range gives null. The pointer allows changes to the operand even through a const
// instruction.
COperand* CInstruction::Operand(int32_t index) const {
  return index >= 0 && index < operands_.Count() ? const_cast<COperand*>(&operands_[index]) : nullptr;
}

void CInstruction::AddIntOperand(int32_t value) { operands_.Add(COperand::Integer(value)); }
void CInstruction::AddFloatOperand(float value) { operands_.Add(COperand::Float(value)); }
void CInstruction::AddStringOperand(std::string text) {
  operands_.Add(COperand(operandkind::String, std::move(text)));
}
// The setters replace an existing operand and, unlike Operand, do not test the index themselves.
void CInstruction::SetIntOperand(int32_t index, int32_t value) { operands_[index] = COperand::Integer(value); }
void CInstruction::SetFloatOperand(int32_t index, float value) { operands_[index] = COperand::Float(value); }
void CInstruction::SetStringOperand(int32_t index, std::string text) {
  operands_[index] = COperand(operandkind::String, std::move(text));
}

namespace {
// A literal's value cut to 32 bits as an integer conversion would (a value beyond 64 bits gives 0).
int32_t Truncated(double value) {
  // Written as a negated range so that NaN also fails and gives 0. The bounds lie just inside the
  // 64-bit range, beyond which the cast below would be undefined.
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  // The fraction is dropped and the low 32 bits are kept: 4294967295 becomes -1 and 4294967297
  // becomes 1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}
}  // namespace

// Returns false for a token with no operand form and leaves `operand` as it was.
bool CInstruction::FromLeaf(const CLeaf& leaf, COperand& operand) {
  switch (leaf.TokenId()) {
    case tok::Identifier: operand = COperand(operandkind::Identifier, leaf.Text()); return true;
    case tok::IntegerLiteral:
    case tok::CharacterLiteral: operand = COperand::Integer(Truncated(leaf.Value())); return true;
    case tok::FloatLiteral: operand = COperand::Float(static_cast<float>(leaf.Value())); return true;
    case tok::StringLiteral: operand = COperand(operandkind::String, leaf.Text()); return true;
    default: return false;
  }
}

// A leaf that cannot be converted adds nothing, so the operand count may stay the same.
void CInstruction::AddOperandFrom(const CLeaf& leaf) {
  if (COperand operand; FromLeaf(leaf, operand)) operands_.Add(std::move(operand));
}

void CInstruction::SetOperandFrom(int32_t index, const CLeaf& leaf) {
  if (COperand operand; FromLeaf(leaf, operand)) operands_[index] = std::move(operand);
}

}  // namespace vm::compiler
