#pragma once
// The diagnostics of one compiler call, in the order they were raised until the list is sorted.
// Errors beyond the error limit are dropped; exactly one 2104 "Too many errors" stands for them.
// A large program raises tens of thousands of warnings, mostly of a few kinds: each distinct text
// is stored once, each distinct (code, error flag, text) once as a form, and an entry is its line
// and its form in two words, its place in the order raised being its place in the list until the
// first sort (from then on an entry carries it in a third word). A text around a name (a Sub's
// "declared but not used") keeps the texts around it once and the name as a use of its pooled
// copy, which the declaration holds anyway: its whole text is made when it is read. The entries
// lie in blocks that grow without copying.
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "VornCompiler/Diagnostics.h"
#include "VornCompiler/TextPool.h"
#include "VornCompiler/TextTable.h"

namespace vm::compiler {

class CDiagnosticList {
 public:
  CDiagnosticList();

  // Appends; returns the entry's index, or the error count when the diagnostic was dropped. An
  // error past the limit is dropped unless `force` is set; the first one past it is replaced by
  // 2104, which is counted, so the count passes the limit and every later error is dropped.
  int32_t Add(std::unique_ptr<CDiagnostic> diagnostic, bool force = false);

  // Deletes the entries from index n on; the count and the error count become n, the warning
  // count and the sequence number 0 (the kept entries are the errors of a symbol-table load).
  void Truncate(int32_t n);

  // 2104 after every other entry; two entries that both have a line and differ in it by line;
  // any others in the order they were raised.
  void Sort();

  // Each entry as "Error 2243 - <text> on line 1" ("Warning" for a warning, no code part for a
  // message, no line part without a line), then "<e> errors and <w> warnings".
  void Print(std::ostream& out) const;

  int32_t Count() const { return static_cast<int32_t>(numbered_ ? sorted_.size() : raised_.size()); }
  int32_t ErrorCount() const { return errors_; }
  int32_t WarningCount() const { return warnings_; }
  int32_t ErrorLimit() const { return limit_; }
  void SetErrorLimit(int32_t limit) { limit_ = limit; }
  // The entry as a diagnostic of its code, line, error flag and printed text.
  CGeneral At(int32_t index) const;
  bool HasError() const { return errors_ > 0; }
  // The distinct texts held.
  size_t TextCount() const { return texts_.Count(); }

 private:
  // Raised: the line and the form (or, for a text around a name, its place in names_).
  struct Entry {
    int32_t line = 0;
    uint32_t ref : 31 = 0;
    uint32_t named : 1 = 0;
  };
  // Once sorted: with the place in the order raised.
  struct Numbered {
    Entry entry;
    int32_t sequence = 0;
  };
  // What entries share: the code, the error flag and the text (for a text around a name, the
  // texts before and after it), in texts_.
  struct Form {
    int32_t code = 0;
    uint32_t text : 31 = 0;
    uint32_t isError : 1 = 0;
    uint32_t after = kNoText;
  };
  static constexpr uint32_t kNoText = UINT32_MAX;
  static bool Before(const Numbered& a, const Numbered& b, const CDiagnosticList& list);
  const Entry& EntryAt(size_t index) const { return numbered_ ? sorted_[index].entry : raised_[index]; }
  const Form& FormOf(const Entry& entry) const { return forms_[entry.named != 0 ? namedForms_[entry.ref] : entry.ref]; }
  // The index of the form, entered when it is new.
  uint32_t FormIndex(int32_t code, bool isError, uint32_t text, uint32_t after);
  // Enters the form's index in the slot its fields lead to.
  void PlaceForm(uint32_t index);
  void Append(const Entry& entry);
  // The entries from now on carry their place in the order raised.
  void Number();
  // The entry's printed text, appended.
  void AppendText(std::string& out, const Entry& entry) const;

  bool numbered_ = false;
  std::deque<Entry> raised_;    // until numbered
  std::deque<Numbered> sorted_;  // once numbered
  std::deque<CPooledUse> names_;
  std::deque<uint32_t> namedForms_;
  std::vector<Form> forms_;
  // Open addressing over forms_: each slot an index + 1, or 0 where empty; never more than half full.
  std::vector<uint32_t> formSlots_;
  CTextTable texts_;
  int32_t errors_ = 0;
  int32_t warnings_ = 0;
  int32_t sequence_ = 0;
  int32_t limit_ = std::numeric_limits<int32_t>::max();
};

}  // namespace vm::compiler
