/*
 * Words the compiler's diagnostics: each type's Print writes its message to a stream from the
 * pieces the object holds, without a line end. Text runs Print over a string stream, so both forms
 * read the same. Option diagnostics differ from the others in that one type serves several codes,
 * and the code picks the sentence.
 */
#include "VornCompiler/Diagnostics.h"

#include <sstream>

namespace vm::compiler {

void CDiagnostic::Print(std::ostream&) const {}

std::unique_ptr<CDiagnostic> CDiagnostic::Clone() const { return std::make_unique<CDiagnostic>(*this); }

std::string CDiagnostic::Text() const {
  std::ostringstream out;
  Print(out);
  return out.str();
}

void CGeneral::Print(std::ostream& out) const { out << text_; }

std::unique_ptr<CDiagnostic> DefineContinued(const std::string& name) {
  return std::make_unique<CGeneral>(kDiagDefineContinued, "Line continuation in Define" +
                                                              (name.empty() ? std::string() : " '" + name + "'") +
                                                              ": a Define ends at the end of its line");
}

void CAroundName::Print(std::ostream& out) const { out << before_ << name_ << after_; }

void CUnterminatedString::Print(std::ostream& out) const { out << "Unterminated string '" << text_ << "'"; }

void CBadNumber::Print(std::ostream& out) const { out << "Badly formed number '" << text_ << "'"; }

void CWithout::Print(std::ostream& out) const { out << "'" << found_ << "' without '" << opener_ << "'"; }

namespace {
void WriteBareOrQuoted(std::ostream& out, const std::string& text) {
  // Text that starts with '<' goes out bare, the rest in quotes: ")" and "<name>" give "Expected
  // ')' found <name>". Empty text gives ''.
  if (!text.empty() && text[0] == '<') {
    out << text;
  } else {
    out << "'" << text << "'";
  }
}
}  // namespace

void CExpectedFound::Print(std::ostream& out) const {
  out << "Expected ";
  WriteBareOrQuoted(out, expected_);
  out << " found ";
  WriteBareOrQuoted(out, found_);
}

void CUnexpected::Print(std::ostream& out) const { out << "Unexpected '" << text_ << "'"; }

COptionDiagnostic::COptionDiagnostic(int32_t code, const std::string& statementText, std::string valueText)
    : Cloneable(code), value_(std::move(valueText)) {
  const std::string::size_type blank = statementText.find(' ');
  // The name is what follows the first blank: "Option Base 1" gives "Base 1". Without a blank, or
  // with one in front, the whole text is kept.
  name_ = blank == std::string::npos || blank == 0 ? statementText : statementText.substr(blank + 1);
}

void COptionDiagnostic::Print(std::ostream& out) const {
  switch (Code()) {
    case 2345:
      out << "Unrecognised option '" << name_ << "' specified";
      break;
    case 2346:
      out << "Unsupported option '" << name_ << "' specified";
      break;
    case 2347:
      // An empty value means none was given, so one code has two sentences.
      if (value_.empty()) {
        out << "No value specified for option '" << name_ << "'";
      } else {
        out << "Bad value '" << value_ << "' specified for option '" << name_ << "'";
      }
      break;
    case 2348:
      out << "Option '" << name_ << "' set more than once";
      break;
    // Another code prints nothing, and Text is then empty.
    default:
      break;
  }
}

}  // namespace vm::compiler
