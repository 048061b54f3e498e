#include "VornCompiler/DiagnosticList.h"

#include <algorithm>

namespace vm::compiler {

CDiagnosticList::CDiagnosticList() { entries_.reserve(50); }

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
  entries_.push_back(Entry{std::move(diagnostic), sequence_++});
  return Count() - 1;
}

void CDiagnosticList::Truncate(int32_t n) {
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) < entries_.size()) entries_.resize(static_cast<size_t>(n));
  errors_ = Count();
  warnings_ = 0;
  sequence_ = 0;
}

bool CDiagnosticList::Before(const Entry& a, const Entry& b) {
  const bool aLast = a.diagnostic->Code() == kDiagTooManyErrors;
  const bool bLast = b.diagnostic->Code() == kDiagTooManyErrors;
  if (aLast != bLast) return bLast;
  const int32_t la = a.diagnostic->Line();
  const int32_t lb = b.diagnostic->Line();
  if (la != 0 && lb != 0 && la != lb) return la < lb;
  return a.sequence < b.sequence;
}

// The comparison is not a strict weak order once entries without a line sit between entries with
// lines (by sequence they come before a later line, by line after it), which the standard sorts
// do not allow. A merge sort is well defined for any comparison: it keeps equal runs in order and
// gives the same result every time.
void CDiagnosticList::Sort() {
  const size_t n = entries_.size();
  std::vector<Entry> scratch(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t mid = std::min(low + width, n);
      const size_t high = std::min(low + 2 * width, n);
      size_t i = low, j = mid, k = low;
      while (i < mid && j < high) scratch[k++] = std::move(Before(entries_[j], entries_[i]) ? entries_[j++] : entries_[i++]);
      while (i < mid) scratch[k++] = std::move(entries_[i++]);
      while (j < high) scratch[k++] = std::move(entries_[j++]);
    }
    entries_.swap(scratch);
  }
}

void CDiagnosticList::Print(std::ostream& out) const {
  for (const Entry& entry : entries_) {
    const CDiagnostic& d = *entry.diagnostic;
    if (d.Code() != 0) out << (d.IsError() ? "Error" : "Warning") << ' ' << d.Code() << " - ";
    d.Print(out);
    if (d.Line() > 0) out << " on line " << d.Line();
    out << '\n';
  }
  out << errors_ << " errors and " << warnings_ << " warnings\n";
}

}  // namespace vm::compiler
