#include "VornCompiler/DiagnosticList.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace vm::compiler {

namespace {
constexpr size_t kPrintBlock = 64 * 1024;
}  // namespace

CDiagnosticList::CDiagnosticList() = default;

int32_t CDiagnosticList::Add(std::unique_ptr<CDiagnostic> diagnostic, bool force) {
  if (diagnostic->IsError()) {
    if (errors_ >= limit_ && !force) {
      if (errors_ != limit_) return errors_;
      diagnostic = std::make_unique<CGeneral>(kDiagTooManyErrors, "Too many errors");
    }
    ++errors_;
  } else {
    ++warnings_;
  }
  const CDiagnostic& d = *diagnostic;
  const uint32_t isError = d.IsError() ? 1u : 0u;
  if (const auto* around = dynamic_cast<const CAroundName*>(&d); around != nullptr) {
    named_.push_back(Named{texts_.Add(around->Before()), texts_.Add(around->After()), CPooledUse(around->Name())});
    entries_.push_back(Entry{d.Code(), d.Line(), sequence_++, static_cast<uint32_t>(named_.size() - 1), 1u, isError});
  } else {
    entries_.push_back(Entry{d.Code(), d.Line(), sequence_++, texts_.Add(d.Text()), 0u, isError});
  }
  return Count() - 1;
}

void CDiagnosticList::AppendText(std::string& out, const Entry& entry) const {
  if (entry.named == 0) {
    out += texts_.At(entry.text);
    return;
  }
  const Named& named = named_[entry.text];
  out += texts_.At(named.before);
  out += named.name.Text();
  out += texts_.At(named.after);
}

CGeneral CDiagnosticList::At(int32_t index) const {
  const Entry& entry = entries_.at(static_cast<size_t>(index));
  std::string text;
  AppendText(text, entry);
  CGeneral diagnostic(entry.code, std::move(text), entry.isError != 0);
  diagnostic.SetLine(entry.line);
  return diagnostic;
}

void CDiagnosticList::Truncate(int32_t n) {
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) < entries_.size()) {
    entries_.resize(static_cast<size_t>(n));
    entries_.shrink_to_fit();
    // Only the kept entries' texts stay.
    CTextTable kept;
    std::deque<Named> keptNamed;
    for (Entry& entry : entries_) {
      if (entry.named == 0) {
        entry.text = kept.Add(texts_.At(entry.text));
        continue;
      }
      const Named& named = named_[entry.text];
      keptNamed.push_back(Named{kept.Add(texts_.At(named.before)), kept.Add(texts_.At(named.after)), named.name});
      entry.text = static_cast<uint32_t>(keptNamed.size() - 1);
    }
    texts_ = std::move(kept);
    named_ = std::move(keptNamed);
  }
  errors_ = Count();
  warnings_ = 0;
  sequence_ = 0;
}

bool CDiagnosticList::Before(const Entry& a, const Entry& b) {
  const bool aLast = a.code == kDiagTooManyErrors;
  const bool bLast = b.code == kDiagTooManyErrors;
  if (aLast != bLast) return bLast;
  const int32_t la = a.line;
  const int32_t lb = b.line;
  if (la != 0 && lb != 0 && la != lb) return la < lb;
  return a.sequence < b.sequence;
}

// The comparison is not a strict weak order once entries without a line sit between entries with
// lines (by sequence they come before a later line, by line after it), which the standard sorts
// do not allow. A merge sort is well defined for any comparison: it keeps equal runs in order and
// gives the same result every time. A list still in the order raised, with a line on every entry
// but 2104, is ordered by (2104 last, line, sequence) with no two entries equal: its one sorted
// order is the merge sort's, which a sort in place finds without the merge's copy of the list
// (megabytes for a large program's warnings).
void CDiagnosticList::Sort() {
  bool inPlace = true;
  for (size_t i = 0; i < entries_.size() && inPlace; ++i) {
    const Entry& e = entries_[i];
    inPlace = (e.line != 0 || e.code == kDiagTooManyErrors) && (i == 0 || entries_[i - 1].sequence < e.sequence);
  }
  if (inPlace) {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      const bool aLast = a.code == kDiagTooManyErrors;
      const bool bLast = b.code == kDiagTooManyErrors;
      if (aLast != bLast) return bLast;
      if (a.line != b.line) return a.line < b.line;
      return a.sequence < b.sequence;
    });
    return;
  }
  const size_t n = entries_.size();
  std::deque<Entry> scratch(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t mid = std::min(low + width, n);
      const size_t high = std::min(low + 2 * width, n);
      size_t i = low, j = mid, k = low;
      while (i < mid && j < high) scratch[k++] = Before(entries_[j], entries_[i]) ? entries_[j++] : entries_[i++];
      while (i < mid) scratch[k++] = entries_[i++];
      while (j < high) scratch[k++] = entries_[j++];
    }
    entries_.swap(scratch);
  }
}

void CDiagnosticList::Print(std::ostream& out) const {
  // Tens of thousands of lines go out in a few large writes.
  std::string text;
  const auto number = [&text](int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
  };
  for (const Entry& entry : entries_) {
    if (entry.code != 0) {
      text += entry.isError ? "Error " : "Warning ";
      number(entry.code);
      text += " - ";
    }
    AppendText(text, entry);
    if (entry.line > 0) {
      text += " on line ";
      number(entry.line);
    }
    text += '\n';
    if (text.size() >= kPrintBlock) {
      out << text;
      text.clear();
    }
  }
  number(errors_);
  text += " errors and ";
  number(warnings_);
  text += " warnings\n";
  out << text;
}

}  // namespace vm::compiler
