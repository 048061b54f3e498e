#pragma once
// The diagnostics of one compiler call, in the order they were raised until the list is sorted.
// Errors beyond the error limit are dropped; exactly one 2104 "Too many errors" stands for them.
// A large program raises tens of thousands of warnings, mostly with a few texts: each entry is
// kept in four words (its code, line, place in the order raised and the index of its printed
// text), every distinct text stored once, the entries in blocks that grow without copying. A
// text around a name (a Sub's "declared but not used") keeps the texts around it once and the
// name as a use of its pooled copy, which the declaration holds anyway: its whole text is made
// when it is read.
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

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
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
  struct Entry {
    int32_t code = 0;
    int32_t line = 0;
    int32_t sequence = 0;
    uint32_t text : 30 = 0;  // in texts_, or in named_ for a text around a name
    uint32_t named : 1 = 0;
    uint32_t isError : 1 = 0;
  };
  struct Named {
    uint32_t before = 0;  // in texts_
    uint32_t after = 0;
    CPooledUse name;
  };
  static bool Before(const Entry& a, const Entry& b);
  // The entry's printed text, appended.
  void AppendText(std::string& out, const Entry& entry) const;

  std::deque<Entry> entries_;
  std::deque<Named> named_;
  CTextTable texts_;
  int32_t errors_ = 0;
  int32_t warnings_ = 0;
  int32_t sequence_ = 0;
  int32_t limit_ = std::numeric_limits<int32_t>::max();
};

}  // namespace vm::compiler
