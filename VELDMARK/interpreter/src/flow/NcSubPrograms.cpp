/*
 * Keeps track of which line runs next and carries out sub-program calls, returns, repeats and
 * GOTO. A pre-scan enters the O numbers of the program in a table and checks the M99 P targets; N
 * labels join the table when they are first looked up. At run time a call pushes a frame and sets
 * nextLine, and a return or repeat uses up the frame's count until it is popped. Table and frame
 * stack live behind untyped pointers in the context's NcSubState, so nc_sub_reset has to create
 * them before inserts or calls can succeed.
 */
#include "VELDMARK/interpreter/NcSubPrograms.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/interpreter/CTextServer.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"

namespace veld {

namespace sub_detail {

constexpr int kMinimumSize = 5;
constexpr int kLineSize = 128;

// A hash table with linear probing. Number -1 marks a free slot, which is why negative numbers are
// refused on insert.
struct Table {
  std::vector<NcSubEntry> entries;
};
// The back of frames is the innermost call; sub.depth is kept equal to the number of frames.
struct Stack {
  std::vector<NcSubFrame> frames;
};

NcInterpreter* Interp(CtlCore* core) { return core->interpreter; }
NcSubState& Sub(NcInterpreter* interp) { return interp->host.context->sub; }
Table* TableOf(NcInterpreter* interp) { return static_cast<Table*>(Sub(interp).numberTable); }
Stack* StackOf(NcInterpreter* interp) { return static_cast<Stack*>(Sub(interp).callStack); }

// Zero or a negative setting selects the fallback, and small ones are raised: 0 gives 20, 3 gives
// 5.
int SizeOf(int configured, int fallback) {
  const int n = configured > 0 ? configured : fallback;
  return n < kMinimumSize ? kMinimumSize : n;
}

void SetStatus(CtlCore* core, int code) { ctl_set_status_code(core, code); }

// Skips blanks; parses an optional sign and digits. False when there are no digits.
bool ReadInt(const char* p, long* value, const char** end) {
  const char* s = p;
  while (*s == ' ' || *s == '\t') ++s;
  char* e = nullptr;
  const long v = std::strtol(s, &e, 10);
  if (e == s) return false;
  *value = v;
  if (end != nullptr) *end = e;
  return true;
}

bool IsCommentChar(CtlCore* core, char c) {
  const char* chars = core->commentChars != nullptr ? core->commentChars : "(;";
  for (const char* p = chars; *p != '\0'; ++p) {
    if (*p == c) return true;
  }
  return false;
}

// The unsigned parameter matters: as a plain char, a byte of 128 or more could be negative and
// pass for a control character.
bool LineEnds(unsigned char c) { return c <= 13 || c >= 128; }

}  // namespace sub_detail

using namespace sub_detail;

// Can be called again for a new run: existing objects are reused, while the table takes its size
// anew from the core's settings. False means memory ran out.
bool nc_sub_reset(NcInterpreter* interp) {
  CtlCore* core = interp->host.core;
  NcSubState& sub = Sub(interp);
  const int subs = SizeOf(core != nullptr ? core->maxSubs : 0, 20);
  const int depth = SizeOf(core != nullptr ? core->maxSubDepth : 0, 20);
  Table* table = TableOf(interp);
  if (table == nullptr) {
    table = new (std::nothrow) Table;
    if (table == nullptr) return false;
    sub.numberTable = table;
  }
  Stack* stack = StackOf(interp);
  if (stack == nullptr) {
    stack = new (std::nothrow) Stack;
    if (stack == nullptr) return false;
    sub.callStack = stack;
  }
  // The table gets its full size here and does not grow afterwards, so O numbers and N labels
  // together must fit into subs slots.
  table->entries.assign(static_cast<size_t>(subs), NcSubEntry{-1, 0, 0});
  stack->frames.clear();
  stack->frames.reserve(static_cast<size_t>(depth));
  sub.nextLine = 0;
  sub.depth = 0;
  sub.repetition = 1;
  sub.jump = 0;
  return true;
}

// The casts back to the real types are needed for the vectors to be destroyed. With the pointers
// nulled, a second call does nothing and a later reset allocates afresh.
void nc_sub_free(NcContext* ctx) {
  delete static_cast<Table*>(ctx->sub.numberTable);
  delete static_cast<Stack*>(ctx->sub.callStack);
  ctx->sub.numberTable = nullptr;
  ctx->sub.callStack = nullptr;
}

// nextLine moves on before the line is executed, so a jump made by that line overwrites it and is
// not advanced past its target.
int nc_sub_next_line(NcInterpreter* interp) {
  NcSubState& sub = Sub(interp);
  sub.currentLine = sub.nextLine;
  return sub.nextLine++;
}

int nc_sub_peek_next(NcInterpreter* interp) { return Sub(interp).nextLine; }

// While an external source runs, currentLine counts lines of that source. The outermost source
// frame holds the line the main text had reached, so the search starts at the oldest frame.
int nc_sub_program_line(NcInterpreter* interp) {
  if (const Stack* stack = StackOf(interp)) {
    for (const NcSubFrame& frame : stack->frames)
      if (frame.source != 0) return frame.returnLine;
  }
  return Sub(interp).currentLine;
}

void nc_sub_set_next(NcInterpreter* interp, int index) { Sub(interp).nextLine = index; }

// Number and kind together form the key. With 20 slots, O1001 and N1001 both start at slot 1 and
// the later one moves to the next free slot. Returns the line index, or -1.
int nc_sub_find(CtlCore* core, int number, char kind) {
  NcInterpreter* interp = Interp(core);
  Table* table = interp != nullptr ? TableOf(interp) : nullptr;
  if (table == nullptr || number < 0 || table->entries.empty()) return -1;
  const size_t n = table->entries.size();
  const size_t home = static_cast<size_t>(number) % n;
  for (size_t i = 0; i < n; ++i) {
    const NcSubEntry& e = table->entries[(home + i) % n];
    if (e.number == number && e.kind == kind) return e.line;
  }
  return -1;
}

// Returns 1 when stored. Each failure returns 0 with a status code: no table or a full one, a
// negative number, or a number already present with the same kind.
int nc_sub_insert(CtlCore* core, int number, int line, char kind) {
  NcInterpreter* interp = Interp(core);
  Table* table = interp != nullptr ? TableOf(interp) : nullptr;
  if (table == nullptr || table->entries.empty()) {
    SetStatus(core, kNcSubStatusTooMany);
    return 0;
  }
  if (number < 0) {
    SetStatus(core, kNcSubStatusBadValue);
    return 0;
  }
  if (nc_sub_find(core, number, kind) >= 0) {
    SetStatus(core, kNcSubStatusDuplicate);
    return 0;
  }
  const size_t n = table->entries.size();
  const size_t home = static_cast<size_t>(number) % n;
  for (size_t i = 0; i < n; ++i) {
    NcSubEntry& e = table->entries[(home + i) % n];
    if (e.number == -1) {
      e = NcSubEntry{number, line, kind};
      return 1;
    }
  }
  SetStatus(core, kNcSubStatusTooMany);
  return 0;
}

// On entry *number is an N number; on success it becomes the line index of that label. A failed
// lookup leaves it unchanged and sets a status.
int nc_sub_find_n(CtlCore* core, int* number) {
  const int found = nc_sub_find(core, *number, 'N');
  if (found >= 0) {
    *number = found;
    return 1;
  }
  NcInterpreter* interp = Interp(core);
  CTextServer* text = interp != nullptr ? nc_interp_program_text(interp) : nullptr;
  const int count = text != nullptr ? text->GetLineCount() : 0;
  char line[kLineSize];
  for (int i = 0; i < count; ++i) {
    const int n = text->GetLine(i, line, kLineSize - 1);
    line[n > 0 ? n : 0] = '\0';
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // The first O line ends the search, so a label inside a sub-program is not found by this scan.
    if (*p == 'O' || *p == 'o') {
      SetStatus(core, kNcSubStatusNotMain);
      return 0;
    }
    long value = 0;
    // The label is stored on its first use, which spares later jumps the scan. A full table makes
    // the lookup fail even though the line was found.
    if ((*p == 'N' || *p == 'n') && ReadInt(p + 1, &value, nullptr) && value == *number) {
      if (nc_sub_insert(core, *number, i, 'N') == 0) return 0;
      *number = i;
      return 1;
    }
  }
  SetStatus(core, kNcSubStatusGotoNotFound);
  return 0;
}

namespace sub_detail {

// Checks the M99 P targets of one line. 0 when fine, else the failing offset + 1.
int ScanReturns(CtlCore* core, const char* line) {
  if (std::strpbrk(line, "Mm") == nullptr) return 0;  // most lines: no M word at all
  for (const char* p = line; !LineEnds(static_cast<unsigned char>(*p)); ++p) {
    if (IsCommentChar(core, *p)) break;
    if (*p != 'M' && *p != 'm') continue;
    long m = 0;
    // The whole number is read, so M990 is not taken for M99, while M099 is.
    if (!ReadInt(p + 1, &m, nullptr) || m != 99) continue;
    // The first P of the line, before a comment.
    for (const char* q = line; !LineEnds(static_cast<unsigned char>(*q)); ++q) {
      if (IsCommentChar(core, *q)) break;
      if (*q != 'P' && *q != 'p') continue;
      long target = 0;
      if (!ReadInt(q + 1, &target, nullptr)) break;
      if (target < 0 || target > 2147483647) {
        // A negative target (or one beyond the numbers a sub-program may have) can never be
        // found: report it as a bad value instead of failing without a reason.
        SetStatus(core, kNcSubStatusBadValue);
        return static_cast<int>(q - line) + 1;
      }
      int number = static_cast<int>(target);
      // The lookup overwrites number with a line index that is not needed here. What counts is
      // that a missing label is reported before the run, and that a found one is already in the
      // table.
      if (nc_sub_find_n(core, &number) == 0) return static_cast<int>(q - line) + 1;
      break;
    }
  }
  return 0;
}

// The progress box of the pre-scan, closed on every way out.
class ScanProgress {
 public:
  ScanProgress() { ProgressStatusBegin("Parsing for sub-programs (M98, M99)...", 0, record_); }
  ~ScanProgress() { ProgressStatusEnd(record_); }
  ScanProgress(const ScanProgress&) = delete;
  ScanProgress& operator=(const ScanProgress&) = delete;
  // The box is updated when its percentage changes, and every kLinesPerLook lines in between so
  // that a press of Stop (and the messages a long scan must keep pumping) is still seen: not for
  // every line of a long program.
  void Line(int done, int count) {
    // Rounded to the nearest percent: 2 of 3 lines give (200 + 1) / 3 = 67.
    const int percent = count > 0 ? (done * 100 + count / 2) / count : 100;
    // lastPercent_ starts at -1, so the first line updates the box.
    if (percent == lastPercent_ && ++linesSinceLook_ < kLinesPerLook) return;
    lastPercent_ = percent;
    linesSinceLook_ = 0;
    ProgressStatusUpdate(record_, percent);
  }

 private:
  static constexpr int kLinesPerLook = 256;
  ProgressStatusRecord record_;
  int lastPercent_ = -1;
  int linesSinceLook_ = 0;
};

}  // namespace sub_detail

// Returns 0 when the program may run and 1 when it may not. For a faulty line, stopLine and
// stopColumn point at the word that failed.
int nc_sub_scan_program(CtlCore* core) {
  NcInterpreter* interp = Interp(core);
  if (interp == nullptr) return 1;
  Table* table = TableOf(interp);
  if (table == nullptr) {
    if (!nc_sub_reset(interp)) {
      SetStatus(core, kNcSubStatusNoMemory);
      return 1;
    }
    table = TableOf(interp);
  }
  // Labels cached from an earlier program would point at wrong lines, so they go together with the
  // O numbers.
  for (NcSubEntry& e : table->entries) e = NcSubEntry{-1, 0, 0};
  CTextServer* text = nc_interp_program_text(interp);
  const int count = text != nullptr ? text->GetLineCount() : 0;
  ScanProgress progress;
  char line[kLineSize];
  for (int i = 0; i < count; ++i) {
    const int n = text->GetLine(i, line, kLineSize - 1);
    line[n > 0 ? n : 0] = '\0';
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    int failAt = 0;
    if (*p == 'O' || *p == 'o') {
      long number = 0;
      if (ReadInt(p + 1, &number, nullptr)) {
        if (number < 0 || number > 2147483647) {
          SetStatus(core, kNcSubStatusBadValue);
          failAt = static_cast<int>(p - line) + 1;
        } else if (nc_sub_insert(core, static_cast<int>(number), i, 'O') == 0) {
          // The offset is made to count from 1 so that 0 can mean no failure: a duplicate "  O5"
          // has offset 2 and gives column 3.
          failAt = static_cast<int>(p - line) + 1;
        }
      }
    }
    if (failAt == 0) failAt = ScanReturns(core, line);
    if (failAt != 0) {
      core->stopLine = i;
      core->stopColumn = failAt;  // the core's stop column counts from 1
      return 1;
    }
    progress.Line(i + 1, count);
  }
  return 0;
}

// Returns 0 on success, 1 when the label is not found. Open calls are dropped before the lookup,
// so they are gone even when it fails. Without search, just the labels already in the table are
// tried and a miss sets no status.
int nc_sub_goto(NcInterpreter* interp, int number, bool search) {
  NcSubState& sub = Sub(interp);
  sub.depth = 0;
  if (Stack* stack = StackOf(interp)) stack->frames.clear();
  int target = number;
  if (search) {
    if (nc_sub_find_n(interp->host.core, &target) == 0) return 1;
  } else {
    target = nc_sub_find(interp->host.core, number, 'N');
    if (target < 0) return 1;
  }
  sub.nextLine = target;
  sub.repetition = 1;
  sub.jump = 0;
  return 0;
}

// There is no return value: a refused call sets a status and leaves depth and nextLine as they
// were, which callers can test.
void nc_sub_call(NcInterpreter* interp, const NcBlock* call) {
  CtlCore* core = interp->host.core;
  NcSubState& sub = Sub(interp);
  Stack* stack = StackOf(interp);
  const int maxDepth = SizeOf(core->maxSubDepth, 20);
  if (stack == nullptr || sub.depth >= maxDepth) {
    SetStatus(core, kNcSubStatusMaxDepth);
    return;
  }
  // Sub-program number -1 stands for an external source, which is entered at its first line
  // without a table lookup.
  int start = 0;
  if (call->subCall.subNumber != -1) {
    start = nc_sub_find(core, call->subCall.subNumber, 'O');
    if (start < 0) {
      SetStatus(core, kNcSubStatusNotFound);
      return;
    }
  }
  // The frame keeps the runs still to come after the first, the calling line, and the caller's
  // repetition number, which the return restores.
  stack->frames.push_back(
      NcSubFrame{start, call->subCall.lineIndex, call->subCall.repeat - 1, sub.repetition,
                 call->subCall.subNumber == -1 ? 1 : 0});
  sub.depth = static_cast<int32_t>(stack->frames.size());
  sub.repetition = 1;
  sub.jump = 1;
  sub.nextLine = start;
}

void nc_sub_return(NcInterpreter* interp) {
  NcSubState& sub = Sub(interp);
  Stack* stack = StackOf(interp);
  // A return outside any call does not jump; the program goes on with the next line.
  if (sub.depth == 0 || stack == nullptr || stack->frames.empty()) {
    sub.jump = 0;
    return;
  }
  NcSubFrame& top = stack->frames.back();
  // A call with repeat 3 starts with remaining 2. The returns make it 1, 0 and -1, so the body
  // runs three times. Repeat 0 starts at -1 and runs once.
  if (--top.remaining < 0) {
    // returnLine is the line of the call itself, so the program resumes one line after it.
    sub.nextLine = top.returnLine + 1;
    sub.repetition = top.savedRepetition;
    stack->frames.pop_back();
  } else {
    ++sub.repetition;
    sub.nextLine = top.startLine;
  }
  sub.depth = static_cast<int32_t>(stack->frames.size());
  sub.jump = sub.depth > 0 ? 1 : 0;
}

void nc_sub_repeat(NcInterpreter* interp, NcBlock* repeat) {
  NcSubState& sub = Sub(interp);
  Stack* stack = StackOf(interp);
  if (sub.depth > 0 && stack != nullptr && !stack->frames.empty()) {
    NcSubFrame& top = stack->frames.back();
    if (--top.remaining < 0) {
      stack->frames.pop_back();
      // The last pass is done: setting nextLine to the line count puts it past the end of the
      // text.
      sub.nextLine = nc_interp_line_count(interp);
    } else {
      ++sub.repetition;
      sub.nextLine = top.startLine;
    }
    sub.depth = static_cast<int32_t>(stack->frames.size());
  } else if (repeat->repeat.repeat != 0) {
    const int k = repeat->repeat.repeat;
    repeat->repeat.repeat = k - 1;
    if (k != 1) {
      // A negative count gets no frame, but nextLine still goes back to 0.
      if (k - 1 > 0 && stack != nullptr) {
        stack->frames.push_back(NcSubFrame{0, repeat->repeat.lineIndex, k - 2, sub.repetition, 0});
        sub.depth = static_cast<int32_t>(stack->frames.size());
      }
      ++sub.repetition;
      sub.nextLine = 0;
    }
  }
  sub.jump = 0;
}

}  // namespace veld
