#pragma once
// The worksheet's template language. A template is HTML in which two constructs are replaced:
//   @{NAME}        the value of field NAME;
//   @={EXPRESSION} every {NAME} inside replaced by its field value, the text evaluated as an NC
//                  expression and written as an integer.
// A construct ends at the brace that matches its opening one; one without its closing brace is
// copied as it stands from its at sign to the end. Field names are compared without regard to
// case; an unknown name or a value that cannot be produced gives an empty text.
//
// Fields: #n (macro variable n), SMPn.i (value i of sample n), SMPn.AVG, SMP.i and SMP.AVG (the
// current sample), DATE, TIME, PARTPROGRAM, CURSAMPLE, SAMPLESMASK, SAMPLESELn ("selected" for the
// current sample), and on screen only HEADERHTML (the header page, itself filled in, one level
// deep) and STATUSMSG. Texts are inserted escaped for HTML; only HEADERHTML is inserted as it is.
#include <functional>
#include <string>
#include <string_view>

namespace veld {

class ProbeSampleSet;

struct ResultsTemplateContext {
  const ProbeSampleSet* samples = nullptr;
  // Macro variable n; false when it is not defined.
  std::function<bool(int number, double* value)> variable;
  // True for the page on screen, false for saved results (no header, no status message).
  bool forScreen = false;
  // The header page's template text (empty: none); filled with the same fields.
  std::string headerTemplate;
};

// The integer text of a value: moved 0.000001 away from zero, then truncated toward zero, so
// 2.9999995 gives "3" and -1.4 gives "-1". Empty for a value that is not a finite number or does
// not fit.
std::string FormatTemplateInteger(double value);

// The value of one field ("" when unknown or not available).
std::string TemplateField(std::string_view name, const ResultsTemplateContext& context);

std::string FillResultsTemplate(std::string_view text, const ResultsTemplateContext& context);

// Text made safe inside HTML (& < > " ').
std::string EscapeHtml(std::string_view text);

}  // namespace veld
