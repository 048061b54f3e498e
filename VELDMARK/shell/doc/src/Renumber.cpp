/*
 * Renumbers and reformats an NC program held as lines of text, without touching a document or
 * dialog. RenumberLines walks each line character by character, builds a new copy and keeps it
 * only if something changed. Hooks let the caller resolve labels, ask the operator and cancel. If
 * the run is abandoned or cancelled, the result holds the original lines, never a half-finished
 * program.
 */
#include "VELDMARK/shell/doc/Renumber.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "VELDMARK/core/AppProfile.h"

namespace {

// The end of a line, which counts as a comment character.
constexpr char kEnd = '\0';

struct Number {
  bool found = false;
  long value = 0;
  std::size_t end = 0;  // just after the digits (or where the reading began)
};

// A decimal number at pos, after any blanks, as the C library reads one.
Number ReadNumber(const std::string& text, std::size_t pos) {
  Number n;
  n.end = pos;
  std::size_t p = pos;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const std::size_t digits = p;
  long value = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) != 0) {
    // Digits beyond the ninth are consumed but not counted, which prevents overflow: 1234567890
    // reads as 123456789, with end after the last digit.
    if (value < 100000000L) value = value * 10 + (text[p] - '0');
    ++p;
  }
  // Without digits, end stays at the starting position, so a caller that continues from there
  // skips nothing.
  if (p == digits) return n;
  n.found = true;
  n.value = negative ? -value : value;
  n.end = p;
  return n;
}

// Whether the output holds an M (else an m) followed by the number 99: a sub-program return.
bool HasReturn(const std::string& out) {
  for (char letter : {'M', 'm'}) {
    for (std::size_t at = out.find(letter); at != std::string::npos; at = out.find(letter, at + 1)) {
      // The whole number is read, so "M 99" and "M099" match while "M990" does not.
      const Number n = ReadNumber(out, at + 1);
      if (n.found && n.value == 99) return true;
    }
  }
  return false;
}

int Clamp(int value, int low, int high) { return std::clamp(value, low, high); }

}  // namespace

void RenumberSettings::Exchange(CAppProfile& profile, const char* section, bool save) {
  if (save) {
    profile.WriteProfileInt(section, "RenumStart", start);
    profile.WriteProfileInt(section, "RenumIncr", increment);
    profile.WriteProfileInt(section, "RenumberNCodes", nCodeMode);
    profile.WriteProfileInt(section, "RenumAddSpaces", spaceMode);
    profile.WriteProfileInt(section, "RenumStripComments", stripComments);
    return;
  }
  // Stored values are forced into range on loading. The increment is at least 1, so that line
  // numbers keep rising.
  start = Clamp(profile.GetProfileInt(section, "RenumStart", 1), 0, 10000);
  increment = Clamp(profile.GetProfileInt(section, "RenumIncr", 1), 1, 10000);
  nCodeMode = Clamp(profile.GetProfileInt(section, "RenumberNCodes", 0), 0, 2);
  spaceMode = Clamp(profile.GetProfileInt(section, "RenumAddSpaces", 0), 0, 2);
  stripComments = profile.GetProfileInt(section, "RenumStripComments", 0) != 0 ? 1 : 0;
}

RenumberResult RenumberLines(const std::vector<std::string>& lines, const RenumberSettings& settings,
                             const std::string& commentChars, const RenumberHooks& hooks) {
  RenumberResult result;
  const bool renumbering = settings.nCodeMode == kRenumberNCodes;
  const auto isComment = [&commentChars](char c) { return c == kEnd || commentChars.find(c) != std::string::npos; };
  const std::size_t count = lines.size();
  // Line i gets start + i * increment, and the count moves on for blank and copied lines too. The
  // new label targets are computed by the same formula, so the two must change together.
  long running = settings.start;
  bool copyNext = false;
  result.lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& line = lines[i];
    const bool copyAsIs = copyNext;
    copyNext = false;
    std::string out;
    bool started = false;
    bool comment = false;
    bool changed = false;
    bool spacing = settings.spaceMode == kInsertSpaces;
    std::size_t pos = 0;
    for (;;) {
      const char raw = pos < line.size() ? line[pos] : kEnd;
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
      // An empty last line stays as it is.
      if (line.empty() && i + 1 == count) break;
      if (comment || copyAsIs) {
        out.append(line, pos, std::string::npos);
        break;
      }
      comment = isComment(raw);
      // A comment that opens a line is kept while renumbering: "(TEXT)" becomes "N10(TEXT)". In
      // the other modes it is removed. The end of the line counts as a comment, so stripping also
      // trims trailing blanks.
      if (comment && settings.stripComments != 0 && (started || !renumbering)) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        changed = true;
        break;
      }
      if (c == '$' || c == '%') started = true;
      // A blank goes before a letter or comment that follows a non-blank: "G1X5Y2" becomes "G1 X5
      // Y2". It stops at the comment, whose text must stay as written.
      if (spacing && started && c != kEnd) {
        if ((std::isalpha(static_cast<unsigned char>(c)) != 0 || comment) && !out.empty() && out.back() != ' ') {
          out += ' ';
          changed = true;
        }
        if (comment) spacing = false;
      }
      if (c == ' ') {
        if (settings.spaceMode == kRemoveSpaces) {
          changed = true;
        } else {
          out += raw;
        }
        ++pos;
        continue;
      }
      if (c == 'N') {
        out += 'N';
        ++pos;
        // Once the line has started, an N is an ordinary letter and its number is left alone.
        if (started) continue;
        started = true;
        if (settings.nCodeMode == kIgnoreNCodes) continue;
        const Number old = ReadNumber(line, pos);
        if (renumbering) {
          // The right number already: the digits follow as they are.
          if (old.value == running) continue;
          out += std::to_string(running);
          pos = old.end;
        } else {
          // Takes back the N just written, then skips its number and the blanks after it: "N10 G1"
          // becomes "G1".
          out.pop_back();
          pos = old.end;
          while (pos < line.size() && line[pos] == ' ') ++pos;
        }
        changed = true;
        continue;
      }
      if (c == 'O') {
        out += 'O';
        started = true;
        ++pos;
        continue;
      }
      if (c == 'P' && started) {
        out += raw;
        ++pos;
        // P is a return target only after an M99 on the same line. With start 10, increment 10 and
        // the label on line index 4, "M99 P200" becomes "M99 P50", since 10 + 4 * 10 is 50.
        if (!renumbering || !HasReturn(out)) continue;
        const Number label = ReadNumber(line, pos);
        if (!label.found) continue;
        const int target = hooks.labelLine ? hooks.labelLine(label.value) : -1;
        if (target >= 0) {
          out += std::to_string(settings.start + static_cast<long>(target) * settings.increment);
          pos = label.end;
          changed = true;
        } else if (!hooks.continueWithoutLabel || !hooks.continueWithoutLabel()) {
          RenumberResult abandoned;
          abandoned.lines = lines;
          abandoned.abandoned = true;
          return abandoned;
        }
        continue;
      }
      if (c == 'M') {
        const Number code = ReadNumber(line, pos + 1);
        // M20 makes the next line pass through unchanged, without a new number, though it still
        // uses one up.
        if (code.found && code.value == 20) copyNext = true;
      }
      // Any other character, and the end of the line.
      if (!started) {
        started = true;
        if (renumbering) {
          // The number goes first; the same character is looked at again.
          out += 'N';
          out += std::to_string(running);
          changed = true;
          continue;
        }
      }
      if (c == kEnd) break;
      out += raw;
      ++pos;
    }
    // The built copy may differ in small ways, such as 'n' written as 'N'. An unchanged line
    // therefore keeps its original text.
    result.lines.push_back(changed ? out : line);
    result.changed = result.changed || changed;
    running += settings.increment;
    const int percent = static_cast<int>(static_cast<double>(i) * 100.0 / static_cast<double>(count) + 0.5);
    if (hooks.progress && !hooks.progress(percent)) {
      RenumberResult cancelled;
      cancelled.lines = lines;
      cancelled.cancelled = true;
      return cancelled;
    }
  }
  return result;
}
