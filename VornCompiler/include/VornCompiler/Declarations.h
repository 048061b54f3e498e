#pragma once
// Declaration nodes: data declarations (constants, variables, parameters, return variables,
// structure members, temporaries), Define entries, controller commands from the symbol table,
// labels, structures and Option statements.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "VornCompiler/Containers.h"
#include "VornCompiler/Expression.h"
#include "VornCompiler/Symbol.h"

namespace vm::compiler {

class CInstruction;

class CDataSymbol : public CSymbol {
 public:
  CDataSymbol(CNode* parent, int32_t line, int32_t kind, std::string name = {});
  ~CDataSymbol() override;
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  virtual bool IsNumeric() const { return typeCode_ == type::Integer || typeCode_ == type::Float; }
  virtual bool IsString() const { return typeCode_ == type::String; }

  // Stores the expression after "As" and derives the type code from it: Integer 1, Float 2,
  // String 3 (also "String * n"), Time 5, anything else 6 (a structure).
  void SetType(std::unique_ptr<CExpression> typeExpression);
  CExpression* TypeExpression() const { return typeExpression_.get(); }
  // Stores the code; for 1, 2, 3, 5 and 6 also a matching type leaf with an empty text.
  void SetTypeCode(int32_t code);
  int32_t TypeCode() const { return typeCode_; }
  // The n of "String * n", or null.
  CExpression* SizedStringLength() const;
  CNode* TypeDeclaration() const { return rare_ != nullptr ? rare_->typeDeclaration : nullptr; }
  void SetTypeDeclaration(CNode* structure);

  // Token 50 ByVal or 51 ByRef; 0 when not given.
  void SetPassingMode(int32_t token) { passingMode_ = token; }
  int32_t PassingMode() const { return passingMode_; }
  bool IsByRef() const;
  bool IsArray() const { return DimensionCount() != 0 || elementCount_ == -1; }
  bool IsStructureInstance() const;

  void AddDimension(CRange range);
  CRange& Dimension(int32_t index);
  const CRange& Dimension(int32_t index) const { return const_cast<CDataSymbol*>(this)->Dimension(index); }
  int32_t DimensionCount() const {
    return rare_ != nullptr && rare_->dimensions != nullptr ? rare_->dimensions->Count() : 0;
  }
  CExpression* Initialiser() const { return rare_ != nullptr ? rare_->initialiser.get() : nullptr; }
  void SetInitialiser(std::unique_ptr<CExpression> initialiser);

  // Product of the dimensions; 1 for a scalar; -1 for an open-array parameter.
  int32_t ElementCount() const { return elementCount_; }
  void SetElementCount(int32_t count) { elementCount_ = count; }
  // Characters for a String, else words per element.
  int32_t ElementSize() const { return elementSize_; }
  void SetElementSize(int32_t size) { elementSize_ = size; }
  int32_t Address() const { return address_; }
  void SetAddress(int32_t address) { address_ = address; }

  // Words of data: 1 for ByRef; else element words × element count, plus 2 × dimensions + 1 for
  // an array's descriptor. The analysis refuses a declaration of more words than 32 bits count
  // (StorageWords tells), so SizeInWords holds for every declaration the code generator meets.
  int32_t SizeInWords() const { return static_cast<int32_t>(StorageWords()); }
  int64_t StorageWords() const;

 private:
  // First, in the word the symbol leaves free after its hash: a parameter, which a large program
  // keeps for each of its Subs, takes 120 bytes, not 128.
  int32_t typeCode_ = 0;
  std::unique_ptr<CExpression> typeExpression_;
  // What few declarations have: a structure's declaration, dimensions, an initialiser. Made by
  // the first of them: a large program keeps a parameter of each Sub, scalar and of a simple
  // type as most are, and each takes 104 bytes, not 120.
  struct CRare {
    static void* operator new(size_t size) { return nodeheap::Allocate(size); }
    static void operator delete(void* place, size_t size) noexcept { nodeheap::Free(place, size); }
    CNode* typeDeclaration = nullptr;
    std::unique_ptr<CTreeList<CRange>> dimensions;
    std::unique_ptr<CExpression> initialiser;
  };
  CRare& Rare();
  std::unique_ptr<CRare> rare_;
  int32_t passingMode_ = 0;
  int32_t elementCount_ = 1;
  int32_t elementSize_ = 1;
  int32_t address_ = 0;
};

class CConstant : public CDataSymbol {
 public:
  CConstant(CNode* parent, int32_t line, std::string name = {})
      : CDataSymbol(parent, line, kind::Constant, std::move(name)) {}
};
class CVariable : public CDataSymbol {
 public:
  CVariable(CNode* parent, int32_t line, std::string name = {})
      : CDataSymbol(parent, line, kind::Variable, std::move(name)) {}
};
class CParameter : public CDataSymbol {
 public:
  CParameter(CNode* parent, int32_t line, std::string name = {})
      : CDataSymbol(parent, line, kind::Parameter, std::move(name)) {}
};
class CReturnVariable : public CDataSymbol {
 public:
  CReturnVariable(CNode* parent, int32_t line, std::string name = {})
      : CDataSymbol(parent, line, kind::ReturnVariable, std::move(name)) {}
};
class CMember : public CDataSymbol {
 public:
  CMember(CNode* parent, int32_t line, std::string name = {})
      : CDataSymbol(parent, line, kind::Member, std::move(name)) {}
};

// A compiler temporary ("$n0", "$s0"): numeric or string, one element.
class CTemporary : public CDataSymbol {
 public:
  CTemporary(CNode* parent, int32_t line, std::string name = {})
      : CDataSymbol(parent, line, kind::Temporary, std::move(name)) {}
  bool IsNumeric() const override { return numeric_; }
  bool IsString() const override { return !numeric_; }
  // Numeric temporaries take one word; string temporaries the default string size.
  void SetFlavour(bool numeric, int32_t defaultStringSize);

 private:
  bool numeric_ = true;
};

// A Define entry and its body tokens.
class CDefine : public CSymbol {
 public:
  struct Token {
    int32_t id;
    std::string_view text;
    int32_t column;  // the lexer's column after the token
  };
  CDefine(CNode* parent, int32_t line, std::string name = {}) : CSymbol(parent, line, kind::Define, std::move(name)) {}
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  // Appends a token to `tokens` in the form SetTokens takes.
  static void AddToken(std::string& tokens, std::string_view text, int32_t id, int32_t column);
  // The Define's tokens, `count` of them as AddToken wrote them, held in a place of their size.
  void SetTokens(std::string_view tokens, int32_t count);
  int32_t TokenCount() const { return count_; }
  // Calls `visit` with each token, in order (a token's text lasts while the Define is unchanged).
  template <class Visit>
  void ForEachToken(const Visit& visit) const {
    size_t at = 0;
    for (int32_t i = 0; i < count_; ++i) {
      const auto id = static_cast<int32_t>(static_cast<uint32_t>(ReadNumber(at)));
      const auto column = static_cast<int32_t>(static_cast<uint32_t>(ReadNumber(at)));
      const size_t length = ReadNumber(at);
      visit(Token{id, std::string_view(tokens_.get() + at, length), column});
      at += length;
    }
  }

 private:
  // A program may hold a hundred thousand Defines, most of a few tokens: each token is its kind,
  // its column and its text's length, seven bits a byte, then its text, all in one place.
  uint64_t ReadNumber(size_t& at) const;
  std::unique_ptr<char[]> tokens_;
  int32_t count_ = 0;
};

// Bits of a controller command's flags. What the printer calls "results listed" is what the
// analysis calls writable (values can be assigned), and a command that returns no result is one
// used as a statement.
namespace vmlflag {
inline constexpr uint32_t Readable = 0x1;
inline constexpr uint32_t ResultsListed = 0x2;
inline constexpr uint32_t Writable = ResultsListed;
inline constexpr uint32_t NoResult = 0x4;
inline constexpr uint32_t Command = NoResult;
inline constexpr uint32_t Alias = 0x10;
// An old spelling of a command that has a current one with the same keyword number.
inline constexpr uint32_t Legacy = 0x20;
}  // namespace vmlflag
// Default-parameter kinds: which controller default a call that leaves out its first parameter
// takes.
namespace defaultkind {
inline constexpr int32_t None = 0;
inline constexpr int32_t Axis = 1;
inline constexpr int32_t AxisArray = 2;
inline constexpr int32_t AxisCall = 3;
inline constexpr int32_t Bank = 4;
inline constexpr int32_t Bus = 5;
inline constexpr int32_t Node = 6;
}  // namespace defaultkind
// Bits of a parameter's or result's type flags.
namespace vmltype {
inline constexpr uint32_t Float = 0x1;
inline constexpr uint32_t Integer = 0x2;
inline constexpr uint32_t String = 0x4;
inline constexpr uint32_t Optional = 0x40;
inline constexpr uint32_t Array = 0x80;
}  // namespace vmltype

// One controller command or function of the symbol table.
class CVmlApi : public CSymbol {
 public:
  CVmlApi(CNode* parent, int32_t line, std::string name = {});
  // Copies every field and both type lists; the copier relinks the copy.
  CVmlApi(const CVmlApi& other);
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  int32_t Identifier() const { return identifier_; }
  void SetIdentifier(int32_t id) { identifier_ = id; }
  uint32_t CommandFlags() const { return commandFlags_; }
  void SetCommandFlags(uint32_t flags) { commandFlags_ = flags; }
  bool IsAlias() const { return (commandFlags_ & vmlflag::Alias) != 0; }
  bool IsAbbreviation() const { return abbreviation_; }
  void SetAbbreviation(bool on) { abbreviation_ = on; }
  int32_t CallGroup() const { return callGroup_; }
  void SetCallGroup(int32_t group) { callGroup_ = group; }

  // Stores the counts (-1: any number, all of the first entry's type) and makes both type lists
  // (at least one entry each).
  void SetCounts(int32_t minimum, int32_t parameters, int32_t results);
  int32_t MinimumParameterCount() const { return minimum_; }
  int32_t ParameterCount() const { return parameterCount_; }
  int32_t ResultCount() const { return resultCount_; }
  void SetParameterFlags(int32_t index, uint32_t flags) { parameterFlags_[index] = flags; }
  void SetResultFlags(int32_t index, uint32_t flags) { resultFlags_[index] = flags; }
  uint32_t ParameterFlags(int32_t index) const { return parameterFlags_[index]; }
  uint32_t ResultFlags(int32_t index) const { return resultFlags_[index]; }
  // The type code of a parameter (entry i, or entry 0 for "any number"; Void beyond the count).
  int32_t ParameterType(int32_t index) const;
  // Likewise for results; the first result is Void for a command that returns none.
  int32_t ResultType(int32_t index) const;

 private:
  int32_t identifier_ = 0;
  uint32_t commandFlags_ = 0;
  int32_t minimum_ = 0;
  int32_t parameterCount_ = 0;
  int32_t resultCount_ = 0;
  CGrowArray<uint32_t> parameterFlags_;
  CGrowArray<uint32_t> resultFlags_;
  int32_t callGroup_ = 0;
  bool abbreviation_ = false;
};

class CLabel : public CSymbol {
 public:
  CLabel(CNode* parent, int32_t line, std::string name = {}) : CSymbol(parent, line, kind::Label, std::move(name)) {}
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  // Its code is found by its label number (CCodeGenerator::LabelNumber): the optimiser may
  // remove the label instruction of a label nothing jumps to. The number the code generator's
  // layout gave it (-1: none yet) is held here, in what the symbol's words leave free: a long
  // main part's label statements stay till the program is written, and a table entry beside each
  // took more than the label itself.
  int32_t Number() const { return number_; }
  void SetNumber(int32_t number) { number_ = number; }

 private:
  int32_t number_ = -1;
};

// A structure type: its list holds its members.
class CStructure : public CScope {
 public:
  CStructure(CNode* parent, int32_t line, std::string name = {})
      : CScope(parent, line, kind::Structure, std::move(name)) {}
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;
  bool IsLaidOut() const { return laidOut_; }
  void SetLaidOut(bool on) { laidOut_ = on; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t words) { size_ = words; }
  // A structure whose variables designate a controller a command can be sent to (a->Cmd).
  bool IsRedirectionTarget() const { return redirectionTarget_; }
  void SetRedirectionTarget(bool on) { redirectionTarget_ = on; }

 private:
  bool laidOut_ = false;
  bool redirectionTarget_ = false;
  int32_t size_ = 0;
};

class COptionStatement : public CNode {
 public:
  COptionStatement(CNode* parent, int32_t line) : CNode(parent, line) {}
  int32_t Kind() const override { return kind::Option; }
  bool IsDeclaration() const override { return true; }
  void Print(std::ostream& out, CCompiler& printer, bool full) const override;

  int32_t OptionToken() const { return optionToken_; }
  int32_t ValueToken() const { return valueToken_; }
  const std::string& OptionText() const { return optionText_; }
  const std::string& ValueText() const { return valueText_; }
  void SetOption(int32_t token, std::string text) {
    optionToken_ = token;
    optionText_ = std::move(text);
  }
  // Token 0: no value.
  void SetValue(int32_t token, std::string text) {
    valueToken_ = token;
    valueText_ = std::move(text);
  }

 private:
  int32_t optionToken_ = 0;
  int32_t valueToken_ = 0;
  std::string optionText_;
  std::string valueText_;
};

}  // namespace vm::compiler
