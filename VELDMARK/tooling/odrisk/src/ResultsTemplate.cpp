/*
 * Fills an HTML results template from the probe samples and the macro variables. Fill scans for
 * "@{NAME}" and "@={expression}", MatchingBrace finds where each one ends, SubstituteFields
 * resolves nested names from the inside out, and TemplateField turns a name into text. Plain
 * fields are escaped for HTML, while expressions yield only a whole number. An unknown name, an
 * absent sample or a failed evaluation becomes empty text, so filling reports no errors.
 */
#include "VELDMARK/tooling/odrisk/ResultsTemplate.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "VELDMARK/core/EvalExpression.h"
#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"
#include "platform/sys/Files.h"

namespace veld {

namespace results_template_detail {

constexpr double kIntegerNudge = 0.000001;

// Empty text does not count as digits, so a bare "#" or "SAMPLESEL" without a number is refused
// before ParseIndex, which would read it as 0.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int ParseIndex(std::string_view digits) {
  long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Checking after each digit also keeps the multiplication far from overflow, however long the
    // digit string is. Callers see -1, which matches no sample.
    if (value > 1000000) return -1;  // no part holds that many samples
  }
  return static_cast<int>(value);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && vm::sys::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string LocalTime(std::time_t when, const char* format) {
  std::tm local{};
  // localtime_r writes into the local struct, so concurrent callers share no static buffer. A time
  // that cannot be converted gives empty text.
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// SMP fields: after "SMP", optional sample digits, then "." and a point 0-4 or "AVG".
std::string SampleField(std::string_view rest, const ProbeSampleSet& samples) {
  std::size_t p = 0;
  while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p]))) ++p;
  if (p >= rest.size() || rest[p] != '.') return {};
  // "SMP.2" reads point 2 of the current sample and "SMP3.2" reads point 2 of sample 3, both
  // counted from zero. GetSample copies the whole sample in one call, so an average cannot mix
  // values from before and after a new reading.
  const int index = p == 0 ? samples.GetCurrentSample() : ParseIndex(rest.substr(0, p));
  const std::string_view what = rest.substr(p + 1);
  double values[kProbePoints];
  if (index < 0 || !samples.GetSample(index, values)) return {};
  if (vm::sys::EqualsNoCase(what, "AVG")) {
    double sum = 0;
    for (double v : values) sum += v;
    return FormatTemplateInteger(sum / kProbePoints);
  }
  if (what.size() != 1 || what[0] < '0' || what[0] >= '0' + kProbePoints) return {};
  return FormatTemplateInteger(values[what[0] - '0']);
}

// Finds the brace that closes the one at `open`; npos when it is missing.
std::size_t MatchingBrace(std::string_view text, std::size_t open) {
  // In "{a{b}c}" the depth runs 1, 2, 1, 0, so the brace at index 6 is returned and not the inner
  // one at 4.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    else if (text[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The expression text with every {NAME} replaced by the field's value (inner braces first).
std::string SubstituteFields(std::string_view text, const ResultsTemplateContext& context) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    const std::size_t close = MatchingBrace(text, i);
    // An unclosed brace is not an error: the rest of the text is copied as it stands.
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    // With sample 2 current, "{SMP{CURSAMPLE}.0}" first becomes the name "SMP2.0" and is then
    // looked up. The value put in its place is not scanned again.
    const std::string name = SubstituteFields(text.substr(i + 1, close - i - 1), context);
    out += TemplateField(name, context);
    i = close + 1;
  }
  return out;
}

std::string Fill(std::string_view text, const ResultsTemplateContext& context);

std::string ExpressionValue(std::string_view expression, const ResultsTemplateContext& context) {
  const std::string substituted = SubstituteFields(expression, context);
  // Substitution can make the text longer than the template's own, so the evaluator's limit is
  // checked afterwards. Text over the limit is not evaluated and gives an empty result.
  if (substituted.size() > static_cast<std::size_t>(kEvalMaxText)) return {};
  int error = 0;
  const double value = EvalExpression(substituted.c_str(), &error);
  return error == kEvalOk ? FormatTemplateInteger(value) : std::string();
}

std::string Fill(std::string_view text, const ResultsTemplateContext& context) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = text.find('@', i);
    if (at == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, at - i));
    // An "@" at the very end is handled too: substr accepts a start equal to the size and returns
    // an empty view. An "@" followed by neither "{" nor "={" is ordinary text and is kept.
    const bool expression = text.substr(at + 1, 2) == "={";
    const bool field = at + 1 < text.size() && text[at + 1] == '{';
    if (!expression && !field) {
      out += '@';
      i = at + 1;
      continue;
    }
    const std::size_t open = expression ? at + 2 : at + 1;
    const std::size_t close = MatchingBrace(text, open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    if (expression) {
      out += ExpressionValue(inner, context);
    } else {
      const std::string name = SubstituteFields(inner, context);
      // The header is page markup, so it goes in unescaped and gets its own fields filled. Without
      // forScreen, as when saving, the field leaves nothing behind.
      if (vm::sys::EqualsNoCase(name, "HEADERHTML")) {
        // The header is filled once: a header naming itself gets nothing there.
        if (context.forScreen && !context.headerTemplate.empty()) {
          ResultsTemplateContext header = context;
          header.headerTemplate.clear();
          out += Fill(context.headerTemplate, header);
        }
      } else {
        out += EscapeHtml(TemplateField(name, context));
      }
    }
    i = close + 1;
  }
  return out;
}

}  // namespace results_template_detail

using namespace results_template_detail;

std::string FormatTemplateInteger(double value) {
  if (!std::isfinite(value)) return {};
  // Truncates toward zero after a small push away from it, so rounding noise does not cost a whole
  // unit: 2.9999999 prints as 3 and -2.9999999 as -3, while 2.5 still prints as 2.
  const double nudged = std::trunc(value + (value < 0 ? -kIntegerNudge : kIntegerNudge));
  // Limiting the result to 32 bits keeps the cast defined where long is that narrow, and the
  // longest text, "-2147483648", fits the buffer.
  if (nudged > 2147483647.0 || nudged < -2147483648.0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(nudged));
  return text;
}

std::string TemplateField(std::string_view name, const ResultsTemplateContext& context) {
  const ProbeSampleSet* samples = context.samples;
  // Variables are handled before the null check on samples, so "#501" works without a sample set.
  // Six digits at most means 999999 at most, which ParseIndex accepts, so the callback is not
  // handed its -1.
  if (!name.empty() && name[0] == '#') {
    const std::string_view digits = name.substr(1);
    double value = 0;
    if (!AllDigits(digits) || digits.size() > 6 || !context.variable || !context.variable(ParseIndex(digits), &value))
      return {};
    return FormatTemplateInteger(value);
  }
  if (samples == nullptr) return {};
  // Meant for the options of an HTML list: with sample 2 current, "SAMPLESEL2" gives "selected"
  // and "SAMPLESEL1" gives nothing.
  if (StartsWithNoCase(name, "SAMPLESEL")) {
    const std::string_view digits = name.substr(9);
    return AllDigits(digits) && ParseIndex(digits) == samples->GetCurrentSample() ? "selected" : "";
  }
  if (vm::sys::EqualsNoCase(name, "SAMPLESMASK")) return std::to_string(samples->GetSampleMask());
  if (StartsWithNoCase(name, "SMP")) return SampleField(name.substr(3), *samples);
  if (vm::sys::EqualsNoCase(name, "DATE")) return LocalTime(samples->GetStartTime(), "%m/%d/%Y");
  if (vm::sys::EqualsNoCase(name, "TIME")) return LocalTime(samples->GetStartTime(), "%I:%M %p");
  if (vm::sys::EqualsNoCase(name, "PARTPROGRAM")) return samples->GetPartProgram();
  if (vm::sys::EqualsNoCase(name, "CURSAMPLE")) return std::to_string(samples->GetCurrentSample());
  if (vm::sys::EqualsNoCase(name, "STATUSMSG")) return context.forScreen ? samples->GetStatusMessage() : "";
  return {};
}

std::string FillResultsTemplate(std::string_view text, const ResultsTemplateContext& context) {
  return Fill(text, context);
}

// Works in a single pass, so the "&" of an entity it has just written is not escaped again. Both
// quote characters are covered, which lets a value stand inside an attribute quoted either way.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace veld
