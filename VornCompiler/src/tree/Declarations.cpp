/*
 * Holds what the compiler records about declared data, defines and API entries. A data symbol gets
 * its type from a parsed expression or a bare type code, and its storage size is then worked out
 * from type, element size, element count and dimensions. Attributes such as the initialiser and
 * dimensions live in a side block, created on the first write. A define packs its tokens into one
 * byte string of variable-length numbers and text. An API symbol keeps flag words per parameter
 * and result, and types are derived from them on request.
 */
#include "VornCompiler/Declarations.h"

#include <algorithm>
#include <cstring>

#include "VornCompiler/Tokens.h"

namespace vm::compiler {

// --- CDataSymbol -----------------------------------------------------------------------------

CDataSymbol::CDataSymbol(CNode* parent, int32_t line, int32_t kind, std::string name)
    : CSymbol(parent, line, kind, std::move(name)) {}

CDataSymbol::~CDataSymbol() = default;

namespace {

// Null, an operation and any other token all give Structure, so a user type's name needs no case
// of its own.
int32_t TypeCodeOfKeyword(const CExpression* e) {
  if (e == nullptr || !e->IsLeaf()) return type::Structure;
  switch (static_cast<const CLeaf*>(e)->TokenId()) {
    case tok::Integer: return type::Integer;
    case tok::Float: return type::Float;
    case tok::String: return type::String;
    case tok::Time: return type::Time;
    default: return type::Structure;
  }
}

}  // namespace

void CDataSymbol::SetType(std::unique_ptr<CExpression> typeExpression) {
  typeExpression_ = std::move(typeExpression);
  const CExpression* judged = typeExpression_.get();
  // "String * 20" is judged by its first operand.
  if (judged != nullptr && !judged->IsLeaf()) {
    const auto* product = static_cast<const COperation*>(judged);
    // The whole product stays in typeExpression_, so SizedStringLength can still find the 20.
    if (product->OperatorId() == op::Multiply && product->Operand(0) != nullptr && product->Operand(0)->IsLeaf()) {
      judged = product->Operand(0);
    }
  }
  typeCode_ = TypeCodeOfKeyword(judged);
}

void CDataSymbol::SetTypeCode(int32_t code) {
  int32_t token = 0;
  switch (code) {
    case type::Integer: token = tok::Integer; break;
    case type::Float: token = tok::Float; break;
    case type::String: token = tok::String; break;
    case type::Time: token = tok::Time; break;
    case type::Structure: token = tok::Identifier; break;
    default: break;
  }
  // The new leaf replaces any sized-string product, so its length is lost. A code outside the five
  // cases keeps the earlier expression.
  if (token != 0) typeExpression_ = std::make_unique<CLeaf>(std::string(), token, code);
  typeCode_ = code;
}

// The symbol still owns the result, which lasts only until the type expression is replaced.
CExpression* CDataSymbol::SizedStringLength() const {
  const CExpression* e = typeExpression_.get();
  if (e == nullptr || e->IsLeaf()) return nullptr;
  const auto* product = static_cast<const COperation*>(e);
  return product->OperatorId() == op::Multiply ? product->Operand(1) : nullptr;
}

// Allocates on first use, so code that only reads should test rare_ instead.
CDataSymbol::CRare& CDataSymbol::Rare() {
  if (rare_ == nullptr) rare_ = std::make_unique<CRare>();
  return *rare_;
}

// Clearing a symbol that has no side block allocates nothing; SetInitialiser follows the same
// rule.
void CDataSymbol::SetTypeDeclaration(CNode* structure) {
  if (structure != nullptr || rare_ != nullptr) Rare().typeDeclaration = structure;
}

void CDataSymbol::SetInitialiser(std::unique_ptr<CExpression> initialiser) {
  if (initialiser != nullptr || rare_ != nullptr) Rare().initialiser = std::move(initialiser);
}

void CDataSymbol::AddDimension(CRange range) {
  CRare& rare = Rare();
  if (rare.dimensions == nullptr) rare.dimensions = std::make_unique<CTreeList<CRange>>();
  rare.dimensions->Add(std::move(range));
}

CRange& CDataSymbol::Dimension(int32_t index) {
  if (rare_ == nullptr || rare_->dimensions == nullptr) ThrowInternal(containers_detail::kStackIndex);
  return (*rare_->dimensions)[index];
}

bool CDataSymbol::IsByRef() const { return passingMode_ == tok::ByRef; }

// The code alone is not enough, because TypeCodeOfKeyword gives Structure for any type it does not
// recognise.
bool CDataSymbol::IsStructureInstance() const {
  const CNode* structure = TypeDeclaration();
  return typeCode_ == type::Structure && structure != nullptr && structure->Kind() == kind::Structure;
}

int64_t CDataSymbol::StorageWords() const {
  if (IsByRef()) return 1;
  int64_t element = elementSize_;
  // Four characters to a word, rounded up, plus one word: size 20 takes 6 words, size 21 takes 7.
  if (IsString()) element = elementSize_ / 4 + 1 + (elementSize_ % 4 != 0 ? 1 : 0);
  int64_t words = element * elementCount_;
  // An array adds two words per dimension and one more: ten one-word elements in one dimension
  // take 10 + 3 = 13.
  if (DimensionCount() != 0) words += 2 * static_cast<int64_t>(DimensionCount()) + 1;
  return words;
}

void CTemporary::SetFlavour(bool numeric, int32_t defaultStringSize) {
  numeric_ = numeric;
  SetTypeCode(numeric ? type::Integer : type::String);
  SetElementCount(1);
  SetElementSize(numeric ? 1 : defaultStringSize);
}

// --- CDefine ---------------------------------------------------------------------------------

namespace {

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
// 02 in hex.
void AddNumber(std::string& into, uint64_t value) {
  for (; value >= 0x80; value >>= 7) into.push_back(static_cast<char>(0x80 | (value & 0x7F)));
  into.push_back(static_cast<char>(value));
}

}  // namespace

void CDefine::AddToken(std::string& tokens, std::string_view text, int32_t id, int32_t column) {
  // Going through uint32_t stops a negative value from being sign-extended to 64 bits, so it takes
  // five bytes, not ten.
  AddNumber(tokens, static_cast<uint32_t>(id));
  AddNumber(tokens, static_cast<uint32_t>(column));
  AddNumber(tokens, text.size());
  tokens.append(text);
}

void CDefine::SetTokens(std::string_view tokens, int32_t count) {
  tokens_.reset();
  if (!tokens.empty()) {
    tokens_ = std::make_unique_for_overwrite<char[]>(tokens.size());
    std::memcpy(tokens_.get(), tokens.data(), tokens.size());
  }
  count_ = count;
}

// Moves `at` past the number. Nothing checks for the end of the tokens, so `at` must stand where
// AddNumber began a number.
uint64_t CDefine::ReadNumber(size_t& at) const {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(tokens_[at++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// --- CVmlApi ---------------------------------------------------------------------------------

CVmlApi::CVmlApi(CNode* parent, int32_t line, std::string name) : CSymbol(parent, line, kind::VmlApi, std::move(name)) {
  SetCounts(0, 0, 0);
}

CVmlApi::CVmlApi(const CVmlApi& other) = default;

// Resets all flags to 0, so flags have to be set after the counts.
void CVmlApi::SetCounts(int32_t minimum, int32_t parameters, int32_t results) {
  minimum_ = minimum;
  parameterCount_ = parameters;
  resultCount_ = results;
  parameterFlags_.Clear();
  resultFlags_.Clear();
  // At least one entry is kept even for a count of 0 or -1, since TypeAt reads entry 0 when the
  // count is -1.
  for (int32_t i = 0; i < std::max(1, parameters); ++i) parameterFlags_.Add(0);
  for (int32_t i = 0; i < std::max(1, results); ++i) resultFlags_.Add(0);
}

namespace {
// The order decides when several bits are set: Float wins over Integer, and Integer over String.
int32_t TypeOfFlags(uint32_t flags) {
  if ((flags & vmltype::Float) != 0) return type::Float;
  if ((flags & vmltype::Integer) != 0) return type::Integer;
  if ((flags & vmltype::String) != 0) return type::String;
  return type::Void;
}

int32_t TypeAt(const CGrowArray<uint32_t>& flags, int32_t count, int32_t index) {
  // With a count of -1, every index shares the first entry's type.
  if (count == -1) return TypeOfFlags(flags[0]);
  if (index < 0 || index >= count) return type::Void;
  return TypeOfFlags(flags[index]);
}
}  // namespace

int32_t CVmlApi::ParameterType(int32_t index) const { return TypeAt(parameterFlags_, parameterCount_, index); }

int32_t CVmlApi::ResultType(int32_t index) const {
  // Only result 0 is hidden by this flag; later results are still looked up.
  if (index == 0 && (commandFlags_ & vmlflag::NoResult) != 0) return type::Void;
  return TypeAt(resultFlags_, resultCount_, index);
}

}  // namespace vm::compiler
