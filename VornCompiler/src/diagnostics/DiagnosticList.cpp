#include "VornCompiler/DiagnosticList.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>

namespace vm::compiler {

namespace {
constexpr size_t kPrintBlock = 64 * 1024;

size_t FormHash(int32_t code, bool isError, uint32_t text, uint32_t after) {
  uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(code)) << 1) | (isError ? 1u : 0u);
  h = h * 0x9E3779B97F4A7C15ull ^ text;
  h = h * 0x9E3779B97F4A7C15ull ^ after;
  return static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
}
}  // namespace

CDiagnosticList::CDiagnosticList() = default;

void CDiagnosticList::PlaceForm(uint32_t index) {
  const Form& form = forms_[index];
  const size_t mask = formSlots_.size() - 1;
  for (size_t slot = FormHash(form.code, form.isError != 0, form.text, form.after) & mask;; slot = (slot + 1) & mask) {
    if (formSlots_[slot] == 0) {
      formSlots_[slot] = index + 1;
      return;
    }
  }
}

uint32_t CDiagnosticList::FormIndex(int32_t code, bool isError, uint32_t text, uint32_t after) {
  if (!formSlots_.empty()) {
    const size_t mask = formSlots_.size() - 1;
    for (size_t slot = FormHash(code, isError, text, after) & mask; formSlots_[slot] != 0; slot = (slot + 1) & mask) {
      const Form& form = forms_[formSlots_[slot] - 1];
      if (form.code == code && (form.isError != 0) == isError && form.text == text && form.after == after) {
        return formSlots_[slot] - 1;
      }
    }
  }
  const auto index = static_cast<uint32_t>(forms_.size());
  forms_.push_back(Form{code, text, isError ? 1u : 0u, after});
  if (2 * forms_.size() > formSlots_.size()) {
    std::vector<uint32_t>(std::bit_ceil(std::max<size_t>(16, 4 * forms_.size())), 0).swap(formSlots_);
    for (uint32_t i = 0; i < forms_.size(); ++i) PlaceForm(i);
  } else {
    PlaceForm(index);
  }
  return index;
}

void CDiagnosticList::Append(const Entry& entry) {
  if (numbered_) {
    sorted_.push_back(Numbered{entry, sequence_++});
  } else {
    // Until the first sort an entry's place is its place in the order raised.
    raised_.push_back(entry);
    ++sequence_;
  }
}

void CDiagnosticList::Number() {
  if (numbered_) return;
  // Moved a block at a time: the raised entries' blocks go as the numbered ones fill.
  int32_t place = 0;
  while (!raised_.empty()) {
    sorted_.push_back(Numbered{raised_.front(), place++});
    raised_.pop_front();
  }
  std::deque<Entry>().swap(raised_);
  numbered_ = true;
}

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
  Entry entry;
  entry.line = d.Line();
  if (const auto* around = dynamic_cast<const CAroundName*>(&d); around != nullptr) {
    const uint32_t before = texts_.Add(around->Before());
    const uint32_t after = texts_.Add(around->After());
    namedForms_.push_back(FormIndex(d.Code(), d.IsError(), before, after));
    names_.emplace_back(around->Name());
    entry.ref = static_cast<uint32_t>(names_.size() - 1);
    entry.named = 1;
  } else {
    entry.ref = FormIndex(d.Code(), d.IsError(), texts_.Add(d.Text()), kNoText);
  }
  Append(entry);
  return Count() - 1;
}

void CDiagnosticList::AppendText(std::string& out, const Entry& entry) const {
  const Form& form = FormOf(entry);
  out += texts_.At(form.text);
  if (entry.named == 0) return;
  out += names_[entry.ref].Text();
  out += texts_.At(form.after);
}

CGeneral CDiagnosticList::At(int32_t index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("CDiagnosticList::At");
  const Entry& entry = EntryAt(static_cast<size_t>(index));
  const Form& form = FormOf(entry);
  std::string text;
  AppendText(text, entry);
  CGeneral diagnostic(form.code, std::move(text), form.isError != 0);
  diagnostic.SetLine(entry.line);
  return diagnostic;
}

void CDiagnosticList::Truncate(int32_t n) {
  if (n < 0) n = 0;
  if (n == 0) {
    std::deque<Entry>().swap(raised_);
    std::deque<Numbered>().swap(sorted_);
    std::deque<CPooledUse>().swap(names_);
    std::deque<uint32_t>().swap(namedForms_);
    std::vector<Form>().swap(forms_);
    std::vector<uint32_t>().swap(formSlots_);
    texts_.Clear();
    numbered_ = false;
  } else {
    // The entries kept keep their places in the order raised; those raised next count from 0.
    Number();
    if (static_cast<size_t>(n) < sorted_.size()) {
      sorted_.resize(static_cast<size_t>(n));
      sorted_.shrink_to_fit();
      // Only the kept entries' texts and forms stay.
      CTextTable texts = std::move(texts_);
      texts_ = CTextTable();
      std::vector<Form> forms;
      forms.swap(forms_);
      std::vector<uint32_t>().swap(formSlots_);
      std::deque<CPooledUse> names;
      names.swap(names_);
      std::deque<uint32_t> namedForms;
      namedForms.swap(namedForms_);
      for (Numbered& kept : sorted_) {
        Entry& entry = kept.entry;
        const Form form = forms[entry.named != 0 ? namedForms[entry.ref] : entry.ref];
        if (entry.named == 0) {
          entry.ref = FormIndex(form.code, form.isError != 0, texts_.Add(texts.At(form.text)), kNoText);
          continue;
        }
        const uint32_t before = texts_.Add(texts.At(form.text));
        const uint32_t after = texts_.Add(texts.At(form.after));
        namedForms_.push_back(FormIndex(form.code, form.isError != 0, before, after));
        names_.push_back(names[entry.ref]);
        entry.ref = static_cast<uint32_t>(names_.size() - 1);
      }
    }
  }
  errors_ = Count();
  warnings_ = 0;
  sequence_ = 0;
}

bool CDiagnosticList::Before(const Numbered& a, const Numbered& b, const CDiagnosticList& list) {
  const bool aLast = list.FormOf(a.entry).code == kDiagTooManyErrors;
  const bool bLast = list.FormOf(b.entry).code == kDiagTooManyErrors;
  if (aLast != bLast) return bLast;
  const int32_t la = a.entry.line;
  const int32_t lb = b.entry.line;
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
  Number();
  bool inPlace = true;
  for (size_t i = 0; i < sorted_.size() && inPlace; ++i) {
    const Numbered& e = sorted_[i];
    inPlace = (e.entry.line != 0 || FormOf(e.entry).code == kDiagTooManyErrors) &&
              (i == 0 || sorted_[i - 1].sequence < e.sequence);
  }
  if (inPlace) {
    std::sort(sorted_.begin(), sorted_.end(), [this](const Numbered& a, const Numbered& b) {
      const bool aLast = FormOf(a.entry).code == kDiagTooManyErrors;
      const bool bLast = FormOf(b.entry).code == kDiagTooManyErrors;
      if (aLast != bLast) return bLast;
      if (a.entry.line != b.entry.line) return a.entry.line < b.entry.line;
      return a.sequence < b.sequence;
    });
    return;
  }
  const size_t n = sorted_.size();
  std::deque<Numbered> scratch(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t mid = std::min(low + width, n);
      const size_t high = std::min(low + 2 * width, n);
      size_t i = low, j = mid, k = low;
      while (i < mid && j < high) {
        scratch[k++] = Before(sorted_[j], sorted_[i], *this) ? sorted_[j++] : sorted_[i++];
      }
      while (i < mid) scratch[k++] = sorted_[i++];
      while (j < high) scratch[k++] = sorted_[j++];
    }
    sorted_.swap(scratch);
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
  const size_t count = static_cast<size_t>(Count());
  for (size_t i = 0; i < count; ++i) {
    const Entry& entry = EntryAt(i);
    const Form& form = FormOf(entry);
    if (form.code != 0) {
      text += form.isError != 0 ? "Error " : "Warning ";
      number(form.code);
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
