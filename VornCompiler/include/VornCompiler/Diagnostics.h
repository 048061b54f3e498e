#pragma once
// The compiler's diagnostics: every error, warning and message is an object with a code, a source
// line, an error flag and a way to print its text. Phases throw one (fatal for the compilation;
// the engine catches any diagnostic by reference to this base and keeps a copy) or report it
// through CCompilerPhase::Report.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace vm::compiler {

// Codes the engine itself raises.
inline constexpr int32_t kDiagInternal = 2100;
inline constexpr int32_t kDiagTooManyErrors = 2104;
// A Define whose statement goes on with a line continuation: its body would take in the next line.
inline constexpr int32_t kDiagDefineContinued = 2111;
inline constexpr int32_t kDiagUnterminatedString = 2150;
inline constexpr int32_t kDiagBadCharacterCode = 2152;
inline constexpr int32_t kDiagBadNumber = 2153;
inline constexpr int32_t kDiagNoVorn = 2333;

class CDiagnostic {
 public:
  // code 0 is a message; 2100 to 2411 are errors and warnings. line 0 means no line.
  explicit CDiagnostic(int32_t code, bool isError = true, int32_t line = 0)
      : code_(code), line_(line), isError_(isError) {}
  virtual ~CDiagnostic() = default;

  // Writes the diagnostic's text; the base writes nothing.
  virtual void Print(std::ostream& out) const;
  // A heap copy of the same class, for the list that keeps what a phase threw.
  virtual std::unique_ptr<CDiagnostic> Clone() const;

  // The printed text as a string.
  virtual std::string Text() const;

  int32_t Code() const { return code_; }
  int32_t Line() const { return line_; }
  void SetLine(int32_t line) { line_ = line; }
  bool IsError() const { return isError_; }

 private:
  int32_t code_;
  int32_t line_;
  bool isError_;
};

namespace diagnostics_detail {
// Clone for a class derived from CDiagnostic: a copy of the most derived object.
template <class Derived>
class Cloneable : public CDiagnostic {
 public:
  using CDiagnostic::CDiagnostic;
  std::unique_ptr<CDiagnostic> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};
}  // namespace diagnostics_detail

// A fixed text.
class CGeneral : public diagnostics_detail::Cloneable<CGeneral> {
 public:
  CGeneral(int32_t code, std::string text, bool isError = true)
      : Cloneable(code, isError), text_(std::move(text)) {}
  void Print(std::ostream& out) const override;
  std::string Text() const override { return text_; }
  const std::string& GetText() const { return text_; }

 private:
  std::string text_;
};

// kDiagDefineContinued for the Define of that name (empty: the continuation stands where the name
// should).
std::unique_ptr<CDiagnostic> DefineContinued(const std::string& name);

// A fixed text around a name, "<before><name><after>": a list keeps the few texts around the
// names of many such diagnostics once each, and the name as a use of its pooled copy.
class CAroundName : public diagnostics_detail::Cloneable<CAroundName> {
 public:
  CAroundName(int32_t code, std::string before, std::string name, std::string after, bool isError = true)
      : Cloneable(code, isError), before_(std::move(before)), name_(std::move(name)), after_(std::move(after)) {}
  void Print(std::ostream& out) const override;
  std::string Text() const override { return before_ + name_ + after_; }
  const std::string& Before() const { return before_; }
  const std::string& Name() const { return name_; }
  const std::string& After() const { return after_; }

 private:
  std::string before_;
  std::string name_;
  std::string after_;
};

// 2150: "Unterminated string '<text>'" (the text in its quoted source form).
class CUnterminatedString : public diagnostics_detail::Cloneable<CUnterminatedString> {
 public:
  explicit CUnterminatedString(std::string text) : Cloneable(kDiagUnterminatedString), text_(std::move(text)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string text_;
};

// 2153: "Badly formed number '<text>'".
class CBadNumber : public diagnostics_detail::Cloneable<CBadNumber> {
 public:
  explicit CBadNumber(std::string text) : Cloneable(kDiagBadNumber), text_(std::move(text)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string text_;
};

// "'<found>' without '<opener>'".
class CWithout : public diagnostics_detail::Cloneable<CWithout> {
 public:
  CWithout(int32_t code, std::string found, std::string opener)
      : Cloneable(code), found_(std::move(found)), opener_(std::move(opener)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string found_;
  std::string opener_;
};

// "Expected <expected> found <found>"; each written bare when it begins with '<', else quoted.
class CExpectedFound : public diagnostics_detail::Cloneable<CExpectedFound> {
 public:
  CExpectedFound(int32_t code, std::string expected, std::string found)
      : Cloneable(code), expected_(std::move(expected)), found_(std::move(found)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string expected_;
  std::string found_;
};

// "Unexpected '<text>'".
class CUnexpected : public diagnostics_detail::Cloneable<CUnexpected> {
 public:
  CUnexpected(int32_t code, std::string text) : Cloneable(code), text_(std::move(text)) {}
  void Print(std::ostream& out) const override;

 private:
  std::string text_;
};

// 2345 to 2348, on an Option statement's text and the value given for it.
class COptionDiagnostic : public diagnostics_detail::Cloneable<COptionDiagnostic> {
 public:
  // The option's name is the statement text after its first blank, or the whole text when it has
  // no blank or begins with one.
  COptionDiagnostic(int32_t code, const std::string& statementText, std::string valueText);
  void Print(std::ostream& out) const override;

 private:
  std::string name_;
  std::string value_;
};

}  // namespace vm::compiler
