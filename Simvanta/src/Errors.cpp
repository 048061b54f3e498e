// The active error list, the error log and the action records.
#include "Simvanta/Errors.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "Simvanta/KeywordTable.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"
#include "platform/sys/Sync.h"

namespace vm::simvanta {

namespace {

// Raised errors and warnings are tracked in three ways: nodes in a fixed pool linked from oldest
// to newest, a ring log, and words that collect action bits per axis and for the controller.
// Raising ORs the code's action bits into its word and, if the code is logged and not yet active,
// writes a log record and appends a node. Reading, and clearing by group, unlink nodes through
// RemoveNode, which zeroes a word once its group is empty. One recursive lock covers this state.
// Initialise has to run first, because it fills the action tables.
constexpr int kControllerErrorCodes = 20;    // 30000 to 30019
constexpr int kControllerWarningCodes = 12;  // 40000 to 40011
constexpr int kSynchronousCodes = 237;       // 0 to 236
constexpr int kProgramCodes = 12;            // 3100 to 3111
constexpr int16_t kNone = -1;

// Links are indexes into ErrorState::nodes, so assigning ActiveNode{} both unlinks and frees an
// entry.
struct ActiveNode {
    int16_t previous = kNone;
    int16_t next = kNone;
    int32_t code = -1;  // -1: free
    int32_t value = 0;
    // For axis codes data[0] is the axis number, which Matches, ActiveFor and AnyInGroup compare.
    std::array<int32_t, 4> data{};
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    int16_t paramFamily = -1;
    int16_t paramIndex = -1;
};

struct ErrorState {
    // Recursive because locked functions call each other, as LogRecord does with LoggingFlag, and
    // hooks run under the lock may raise errors.
    vm::sys::RecursiveMutex lock;
    std::array<ActiveNode, kActiveNodes> nodes;
    int16_t oldest = kNone;
    int16_t newest = kNone;
    // Whether the list holds a node, read by the tick without the lock.
    std::atomic<bool> anyActive{false};
    std::array<ErrorLogRecord, kLogRecords> log;
    // Index of the newest record, not of the next free one.
    uint16_t logIndex = 0;
    std::array<ErrorAction, kControllerErrorCodes> controllerErrors;
    std::array<ErrorAction, kControllerWarningCodes> controllerWarnings;
    std::array<int32_t, kSynchronousCodes> synchronousEnabled;
    std::array<int32_t, kProgramCodes> programEnabled;
    int32_t controllerErrorWord = 0;
    int32_t controllerWarningWord = 0;
    int suspended = 0;
    LastError last;
};

ErrorState& Errs() {
    static ErrorState state;
    return state;
}

using Hold = std::lock_guard<vm::sys::RecursiveMutex>;

// Error handling suspended for a scope (clearing and reading).
struct Suspend {
    // Declared after the Hold, so the count changes only under the lock and drops before it is
    // released. Other threads wait at the lock and never see it raised; what it drops are raises
    // coming back on the same thread, such as from a fault-reset hook. A count rather than a flag
    // lets scopes nest.
    Suspend() { ++Errs().suspended; }
    ~Suspend() { --Errs().suspended; }
};

void DefaultControllerActions() {
    ErrorState& s = Errs();
    for (int i = 0; i < kControllerErrorCodes; ++i) s.controllerErrors[static_cast<size_t>(i)] = {1, 0};
    // 21 is binary 10101 and 7 is 111. Both include bit 0, without which a raise neither logs nor
    // lists the code.
    for (int code : {30002, 30004, 30005, 30006}) s.controllerErrors[static_cast<size_t>(code - 30000)].actions = 21;
    for (int code : {30011, 30015, 30016, 30017, 30018}) s.controllerErrors[static_cast<size_t>(code - 30000)].actions = 7;
    for (int i = 0; i < kControllerWarningCodes; ++i)
        s.controllerWarnings[static_cast<size_t>(i)] = {1, (i >= 5 && i <= 10) ? 1 : 0};
}

// Null for an axis out of range or when no hook is installed, so callers have to test the result.
AxisErrorRecord* RecordOf(int axis) {
    if (axis < 0 || axis >= kMaxAxes) return nullptr;
    auto fn = FirmwareAxisHooks().errorRecord;
    return fn ? fn(axis) : nullptr;
}

bool Configured(int axis) {
    auto fn = FirmwareAxisHooks().configured;
    return fn ? fn(axis) : false;
}

void ClockNow(int32_t* seconds, int32_t* ms) {
    *seconds = 0;
    *ms = 0;
    // Without a controller the time stays 0, so errors can be stamped before one exists.
    if (!HasController()) return;
    *seconds = static_cast<int32_t>(Controller().ControllerSeconds());
    *ms = static_cast<int32_t>(Controller().ControllerMsInSecond());
}

void ParameterOf(int32_t keyword, int16_t* family, int16_t* index) {
    *family = -1;
    *index = -1;
    if (keyword < 0 || keyword > 0xFFFF) return;
    // The parameter code packs the family in its high byte and the index in its low byte: 0x0312
    // gives 3 and 18. Without a matching row, or with keyword -1, both stay -1.
    if (const ParameterCodeRow* row = FindParameterCodeOfKeyword(static_cast<uint16_t>(keyword))) {
        *family = static_cast<int16_t>(row->code >> 8);
        *index = static_cast<int16_t>(row->code & 0xFF);
    }
}

// What a log record and an active node both carry: up to four data words (-1 for the rest),
// the time, and the parameter of the keyword that raised the error.
template <class Record>
void Stamp(Record& r, int32_t keyword, std::span<const int32_t> data) {
    // Filled with -1 rather than 0, so that a record without data is not taken for one of axis 0.
    r.data.fill(-1);
    for (size_t i = 0; i < data.size() && i < 4; ++i) r.data[i] = data[i];
    ClockNow(&r.seconds, &r.milliseconds);
    ParameterOf(keyword, &r.paramFamily, &r.paramIndex);
}

void WriteLog(int16_t kind, int32_t code, int32_t value, int32_t keyword, std::span<const int32_t> data) {
    ErrorState& s = Errs();
    // The index moves before the write, so it points at the newest record; once the ring is full
    // the oldest is overwritten. After a clear the first record lands at index 1.
    s.logIndex = static_cast<uint16_t>((s.logIndex + 1) % kLogRecords);
    ErrorLogRecord& r = s.log[s.logIndex];
    r = ErrorLogRecord{};
    r.kind = kind;
    r.code = code;
    r.value = value;
    Stamp(r, keyword, data);
}

// A node at the end of the list; a full list keeps only the log record.
void AddNode(int32_t code, int32_t value, int32_t keyword, std::span<const int32_t> data) {
    ErrorState& s = Errs();
    // A code of -1 marks a free node, so -1 itself can never be a listed code.
    auto free = std::find_if(s.nodes.begin(), s.nodes.end(), [](const ActiveNode& n) { return n.code == -1; });
    if (free == s.nodes.end()) return;
    const int16_t at = static_cast<int16_t>(free - s.nodes.begin());
    ActiveNode& n = *free;
    n = ActiveNode{};
    n.code = code;
    n.value = value;
    Stamp(n, keyword, data);
    // The node is complete before it is linked. In an empty list it becomes both oldest and
    // newest.
    n.previous = s.newest;
    n.next = kNone;
    if (s.newest != kNone)
        s.nodes[static_cast<size_t>(s.newest)].next = at;
    else
        s.oldest = at;
    s.newest = at;
    s.anyActive.store(true);
}

// A negative axis accepts any. The raise functions use this to list and log a code once while it
// stays active.
bool ActiveFor(int32_t code, int axis) {
    ErrorState& s = Errs();
    for (int16_t i = s.oldest; i != kNone; i = s.nodes[static_cast<size_t>(i)].next) {
        const ActiveNode& n = s.nodes[static_cast<size_t>(i)];
        if (n.code == code && (axis < 0 || n.data[0] == axis)) return true;
    }
    return false;
}

bool InRange(int32_t code, int32_t first, int32_t last) { return code >= first && code <= last; }

// Whether a node lies in a selector's range (and belongs to the axis, -1 any).
bool Matches(const ActiveNode& n, int32_t selector, int32_t axis) {
    const bool ofAxis = axis == -1 || n.data[0] == axis;
    switch (selector) {
        // Selector 0 ignores the axis, even when one is given.
        case 0: return true;
        case 1: return InRange(n.code, 0, 236);
        case 2: return InRange(n.code, 3100, 3111);
        case 3: return InRange(n.code, 10000, 10032) && ofAxis;
        case 4: return InRange(n.code, 20000, 20002) && ofAxis;
        case 5: return InRange(n.code, 30000, 30019);
        case 6: return InRange(n.code, 40000, 40011);
        // The axis narrows only the axis codes; controller codes match for any axis.
        case 100: return InRange(n.code, 30000, 30019) || (InRange(n.code, 10000, 10032) && ofAxis);
        case 101: return InRange(n.code, 40000, 40011) || (InRange(n.code, 20000, 20002) && ofAxis);
        default: return false;
    }
}

bool AnyInGroup(int group, int axis) {
    ErrorState& s = Errs();
    for (int16_t i = s.oldest; i != kNone; i = s.nodes[static_cast<size_t>(i)].next) {
        const ActiveNode& n = s.nodes[static_cast<size_t>(i)];
        // Groups 5 and 6 belong to the controller, so the axis is not compared and callers pass
        // -1.
        if (ErrorGroup(n.code) == group && (group > 4 || n.data[0] == axis)) return true;
    }
    return false;
}

// Unlinks a node; the clearing of an axis or controller code is logged and, when its group has
// no active node left (for that axis), the group's word is cleared.
void RemoveNode(int16_t at) {
    ErrorState& s = Errs();
    ActiveNode& n = s.nodes[static_cast<size_t>(at)];
    if (n.previous != kNone)
        s.nodes[static_cast<size_t>(n.previous)].next = n.next;
    else
        s.oldest = n.next;
    if (n.next != kNone)
        s.nodes[static_cast<size_t>(n.next)].previous = n.previous;
    else
        s.newest = n.previous;
    // Copied before the node is wiped, since the logging and the group check below still need
    // them.
    const int32_t code = n.code;
    const int32_t axis = n.data[0];
    n = ActiveNode{};
    s.anyActive.store(s.oldest != kNone);
    const int group = ErrorGroup(code);
    const int32_t data[] = {axis};
    switch (group) {
        case 3:
        case 4: {
            WriteLog(group == 3 ? kLogClearAxisError : kLogClearAxisWarning, code, -1, -1, data);
            // The node is already unlinked and so does not count itself. With two errors active on
            // axis 1, the first removal keeps the word and the second zeroes it.
            if (!AnyInGroup(group, axis))
                if (AxisErrorRecord* r = RecordOf(axis)) (group == 3 ? r->errorWord : r->warningWord) = 0;
            break;
        }
        case 5:
            WriteLog(kLogClearControllerError, code, -1, -1, {});
            if (!AnyInGroup(5, -1)) s.controllerErrorWord = 0;
            break;
        case 6:
            WriteLog(kLogClearControllerWarning, code, -1, -1, {});
            if (!AnyInGroup(6, -1)) s.controllerWarningWord = 0;
            break;
        default:
            break;
    }
}

// Removes every node the predicate selects.
template <typename Pred>
void RemoveWhere(Pred pred) {
    ErrorState& s = Errs();
    for (int16_t i = s.oldest; i != kNone;) {
        // Fetched first because RemoveNode resets the links; reading next afterwards would give
        // kNone and end the walk early.
        const int16_t next = s.nodes[static_cast<size_t>(i)].next;
        if (pred(s.nodes[static_cast<size_t>(i)])) RemoveNode(i);
        i = next;
    }
}

// An axis reset: its error and warning words cleared and its faulted drives given a fault reset.
void ResetAxis(int axis) {
    if (AxisErrorRecord* r = RecordOf(axis)) {
        r->errorWord = 0;
        r->warningWord = 0;
    }
    // Runs with the error lock held and raises suspended, so an error the hook raises on this
    // thread is dropped.
    if (auto fn = FirmwareAxisHooks().faultReset) fn(axis);
}

template <typename Fn>
void ForEachConfiguredAxis(Fn fn) {
    for (int axis = 0; axis < kMaxAxes; ++axis)
        if (Configured(axis)) fn(axis);
}

// The code must already be in range, as it indexes the action tables directly: 10007 uses
// errors[7]. Raises are dropped while suspended, for an axis without a record, and for one whose
// enabled is not 1.
void RaiseForAxis(int axis, int32_t code, bool warning) {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    if (s.suspended > 0) return;
    AxisErrorRecord* r = RecordOf(axis);
    if (r == nullptr || r->enabled != 1) return;
    const ErrorAction& a = warning ? r->warnings[static_cast<size_t>(code - 20000)] : r->errors[static_cast<size_t>(code - 10000)];
    const bool logged = a.logging == 1 && (a.actions & 1) != 0;
    int32_t& word = warning ? r->warningWord : r->errorWord;
    // Switching logging off removes only bit 0; the other actions still take effect. Actions of 7
    // add 7 when logged and 6 when not.
    word |= logged ? a.actions : (a.actions & ~1);
    // The word above is updated on every raise, but the log and the list get the code once per
    // axis until it is cleared.
    if (logged && !ActiveFor(code, axis)) {
        const int32_t data[] = {axis};
        WriteLog(warning ? kLogAxisWarning : kLogAxisError, code, -1, -1, data);
        AddNode(code, -1, -1, data);
    }
}

void RaiseForController(int32_t code, std::span<const int32_t> data, bool warning) {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    if (s.suspended > 0) return;
    const ErrorAction& a = warning ? s.controllerWarnings[static_cast<size_t>(code - 40000)]
                                   : s.controllerErrors[static_cast<size_t>(code - 30000)];
    const bool logged = a.logging == 1 && (a.actions & 1) != 0;
    int32_t& word = warning ? s.controllerWarningWord : s.controllerErrorWord;
    word |= logged ? a.actions : (a.actions & ~1);
    // Compared without data, so a repeat with different data words is neither logged nor listed
    // while the code is active.
    if (logged && !ActiveFor(code, -1)) {
        WriteLog(warning ? kLogControllerWarning : kLogControllerError, code, -1, -1, data);
        AddNode(code, -1, -1, data);
    }
}

uint16_t CheckSelector(int32_t selector, int32_t axis, bool withGroups) {
    // An unknown selector (3) is reported ahead of a bad axis (2). Groups 100 and 101 pass only
    // where the caller allows them.
    const bool known = (selector >= 0 && selector <= 6) || (withGroups && (selector == 100 || selector == 101));
    if (!known) return 3;
    if (axis < -1 || axis >= kMaxAxes) return 2;
    return 0;
}

// Copies the first node that matches into the last-error record and removes it.
bool ReadFirst(const std::function<bool(const ActiveNode&)>& match) {
    ErrorState& s = Errs();
    // Blanked first, so a read that finds nothing does not leave the previous error's values
    // behind.
    s.last = LastError{};
    for (int16_t i = s.oldest; i != kNone; i = s.nodes[static_cast<size_t>(i)].next) {
        const ActiveNode& n = s.nodes[static_cast<size_t>(i)];
        if (!match(n)) continue;
        // A remote drive error would first ask the drive for its own code (keyword 889), which
        // this controller answers with 66: the node is read as it is.
        s.last.code = n.code;
        s.last.value = n.value;
        s.last.data = n.data;
        s.last.seconds = n.seconds;
        s.last.milliseconds = n.milliseconds;
        s.last.paramFamily = n.paramFamily;
        s.last.paramIndex = n.paramIndex;
        // n refers to the node itself, which RemoveNode wipes, so both values are saved first.
        const int32_t code = n.code;
        const int32_t axis = n.data[0];
        RemoveNode(i);
        // Reading out an axis's last active error also resets the axis, as a clear would.
        if (ErrorGroup(code) == 3 && !AnyInGroup(3, axis)) ResetAxis(axis);
        return true;
    }
    return false;
}

}  // namespace

// Groups 1 to 6 carry the same numbers as the selectors in Matches. Codes in the gaps, such as
// 237, give 0.
int ErrorGroup(int32_t code) {
    if (InRange(code, 0, 236)) return 1;
    if (InRange(code, 3100, 3111)) return 2;
    if (InRange(code, 10000, 10032)) return 3;
    if (InRange(code, 20000, 20002)) return 4;
    if (InRange(code, 30000, 30019)) return 5;
    if (InRange(code, 40000, 40011)) return 6;
    return 0;
}

void AxisErrorRecord::setDefaults() {
    enabled = 1;
    errorWord = 0;
    warningWord = 0;
    for (ErrorAction& a : errors) a = {1, 0};
    for (int code : {10000, 10007, 10009, 10025, 10030}) errors[static_cast<size_t>(code - 10000)].actions = 7;
    // 71 is 64 + 7 and 39 is 32 + 7, so codes 10001, 10002 and 10005 get one bit more than the
    // codes set to 7 above.
    errors[1].actions = 71;
    errors[2].actions = 71;
    errors[5].actions = 39;
    for (ErrorAction& a : warnings) a = {0, 1};
    spare = 0;
}

namespace errors {

// Resets this file's state only; the axis records have their own setDefaults.
void Initialise() {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    for (ActiveNode& n : s.nodes) n = ActiveNode{};
    s.oldest = s.newest = kNone;
    s.anyActive.store(false);
    s.log.fill(ErrorLogRecord{});
    s.logIndex = 0;
    DefaultControllerActions();
    s.synchronousEnabled.fill(1);
    s.programEnabled.fill(1);
    s.controllerErrorWord = 0;
    s.controllerWarningWord = 0;
    s.suspended = 0;
    s.last = LastError{};
}

void RaiseAxisError(int axis, int32_t code) {
    // Codes outside the range are dropped silently, which keeps the table index within 0 to 32.
    if (InRange(code, 10000, 10032)) RaiseForAxis(axis, code, false);
}
void RaiseAxisWarning(int axis, int32_t code) {
    if (InRange(code, 20000, 20002)) RaiseForAxis(axis, code, true);
}
void RaiseControllerError(int32_t code, std::span<const int32_t> data) {
    if (InRange(code, 30000, 30019)) RaiseForController(code, data, false);
}
void RaiseControllerWarning(int32_t code, std::span<const int32_t> data) {
    if (InRange(code, 40000, 40011)) RaiseForController(code, data, true);
}

void LogRecord(int16_t kind, int32_t code, int32_t value, int32_t keyword, std::span<const int32_t> data) {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    WriteLog(kind, code, value, keyword, data);
    // These kinds go to the log only and never become active nodes.
    if (kind < 0 || kind == 7 || (kind >= 110 && kind <= 114)) return;
    int32_t flag = 0;
    // Unlike the raise functions this sets no action word and does not look for duplicates, so the
    // same code can be listed twice. An unknown code, or an axis code without a valid axis, fails
    // in LoggingFlag and is only logged.
    if (LoggingFlag(code, data.empty() ? -1 : data[0], &flag) == 0 && flag == 1) AddNode(code, value, keyword, data);
}

// Reads the atomic flag without the lock, so the answer may be out of date by the time it is used.
bool HasActiveError() { return Errs().anyActive.load(); }
int32_t ControllerErrorWord() {
    Hold hold(Errs().lock);
    return Errs().controllerErrorWord;
}
int32_t ControllerWarningWord() {
    Hold hold(Errs().lock);
    return Errs().controllerWarningWord;
}

ErrorLogRecord LogRecordBack(int n) {
    Hold hold(Errs().lock);
    // n = 0 is the newest. Adding kLogRecords keeps the dividend from going negative: index 1 and
    // n = 3 give kLogRecords - 2.
    return Errs().log[static_cast<size_t>((Errs().logIndex - n + kLogRecords) % kLogRecords)];
}
uint16_t LogWriteIndex() {
    Hold hold(Errs().lock);
    return Errs().logIndex;
}
void ClearLog() {
    // Only the log is emptied; active nodes and action words stay.
    Hold hold(Errs().lock);
    Errs().log.fill(ErrorLogRecord{});
    Errs().logIndex = 0;
}
LastError LastRead() {
    Hold hold(Errs().lock);
    return Errs().last;
}

uint16_t ErrorPresent(int32_t selector, int32_t axis, bool* found) {
    if (const uint16_t e = CheckSelector(selector, axis, true)) return e;
    ErrorState& s = Errs();
    Hold hold(s.lock);
    *found = false;
    for (int16_t i = s.oldest; i != kNone && !*found; i = s.nodes[static_cast<size_t>(i)].next)
        *found = Matches(s.nodes[static_cast<size_t>(i)], selector, axis);
    return 0;
}

uint16_t ReadNext(int32_t selector, int32_t axis, bool* read) {
    // The combined selectors 100 and 101 are refused here with 3, though ErrorPresent and
    // ActiveList accept them.
    if (const uint16_t e = CheckSelector(selector, axis, false)) return e;
    Hold hold(Errs().lock);
    Suspend suspend;
    *read = ReadFirst([&](const ActiveNode& n) { return Matches(n, selector, axis); });
    return 0;
}

uint16_t ReadCode(int32_t code, int32_t axis, bool* read) {
    const int group = ErrorGroup(code);
    if (group == 0) return 3;
    if (axis < -1 || axis >= kMaxAxes) return 2;
    Hold hold(Errs().lock);
    Suspend suspend;
    // Only axis codes are narrowed by axis; for other groups the argument is range-checked and
    // otherwise ignored.
    const bool perAxis = group == 3 || group == 4;
    *read = ReadFirst([&](const ActiveNode& n) { return n.code == code && (!perAxis || axis == -1 || n.data[0] == axis); });
    return 0;
}

uint16_t Clear(int32_t selector, int32_t axis) {
    // Tested before the selector, so a call with both wrong answers 2, where CheckSelector would
    // answer 3.
    if (axis < -1 || axis >= kMaxAxes) return 2;
    // A clearing that resets axes first lets the supervision take an abort sent just before
    // (never under the error lock, which the supervision takes to raise the abort's error), then
    // keeps the axes' cycles out until its resets are done.
    std::unique_lock<std::mutex> cycles;
    if (selector == 0 || selector == 3 || selector == 100 || selector == 101) {
        const AxisHooks& axes = FirmwareAxisHooks();
        if (axes.awaitAborts) axes.awaitAborts(selector == 3 ? axis : -1);
        // Taken before the error lock and, being declared earlier, released after it. In the
        // opposite order a cycle that raises an error could deadlock with this clear.
        if (axes.cycleLock) cycles = std::unique_lock<std::mutex>(*axes.cycleLock);
    }
    ErrorState& s = Errs();
    Hold hold(s.lock);
    Suspend suspend;
    auto axisCodes = [&](int32_t first, int32_t last, int32_t forAxis) {
        RemoveWhere([&](const ActiveNode& n) { return InRange(n.code, first, last) && (forAxis == -1 || n.data[0] == forAxis); });
    };
    switch (selector) {
        case 0: {
            // Clearing everything writes one summary record per axis and group instead of one per
            // node: three errors on an axis leave a single record with code 208. These checks have
            // to come before the nodes are wiped.
            ForEachConfiguredAxis([&](int a) {
                AxisErrorRecord* r = RecordOf(a);
                const int32_t data[] = {a};
                if (AnyInGroup(3, a)) {
                    WriteLog(kLogClearAxisError, 208, -1, -1, data);
                    if (r) r->errorWord = 0;
                }
                if (AnyInGroup(4, a)) {
                    WriteLog(kLogClearAxisWarning, 209, -1, -1, data);
                    if (r) r->warningWord = 0;
                }
            });
            if (AnyInGroup(5, -1)) WriteLog(kLogClearControllerError, 210, -1, -1, {});
            if (AnyInGroup(6, -1)) WriteLog(kLogClearControllerWarning, 211, -1, -1, {});
            s.controllerErrorWord = 0;
            s.controllerWarningWord = 0;
            for (ActiveNode& n : s.nodes) n = ActiveNode{};
            s.oldest = s.newest = kNone;
    s.anyActive.store(false);
            s.last = LastError{};
            // Resets every configured axis, with or without an active error, after the list is
            // empty.
            ForEachConfiguredAxis(ResetAxis);
            return 0;
        }
        case 1: axisCodes(0, 236, -1); return 0;
        case 2: axisCodes(3100, 3111, -1); return 0;
        case 3:
            if (axis == -1) {
                ForEachConfiguredAxis([&](int a) {
                    axisCodes(10000, 10032, a);
                    ResetAxis(a);
                });
            } else {
                // The named axis loses its nodes even when it is not configured; only the reset
                // depends on that.
                axisCodes(10000, 10032, axis);
                if (Configured(axis)) ResetAxis(axis);
            }
            return 0;
        case 4: axisCodes(20000, 20002, axis); return 0;
        case 5: axisCodes(30000, 30019, -1); return 0;
        case 6: axisCodes(40000, 40011, -1); return 0;
        case 100:
        case 101: {
            const bool errors = selector == 100;
            axisCodes(errors ? 30000 : 40000, errors ? 30019 : 40011, -1);
            // The axis argument does not narrow this clearing; all configured axes are covered.
            ForEachConfiguredAxis([&](int a) {
                axisCodes(errors ? 10000 : 20000, errors ? 10032 : 20002, a);
                ResetAxis(a);
            });
            return 0;
        }
        default: return 3;
    }
}

uint16_t ActiveList(int32_t selector, int32_t axis, std::span<uint32_t> pairs, int* count) {
    if (const uint16_t e = CheckSelector(selector, axis, true)) return e;
    ErrorState& s = Errs();
    Hold hold(s.lock);
    *count = 0;
    auto collect = [&](int32_t pass) -> bool {
        for (int16_t i = s.oldest; i != kNone; i = s.nodes[static_cast<size_t>(i)].next) {
            const ActiveNode& n = s.nodes[static_cast<size_t>(i)];
            if (!Matches(n, pass, axis)) continue;
            // Each pair needs two words: with room for 4 and two pairs stored, a third would need
            // 6, so the pass stops and the call answers 3.
            if (static_cast<size_t>(2 * *count + 2) > pairs.size()) return false;
            pairs[static_cast<size_t>(2 * *count)] = static_cast<uint32_t>(n.code);
            pairs[static_cast<size_t>(2 * *count + 1)] = static_cast<uint32_t>(n.data[0]);
            ++*count;
        }
        return true;
    };
    bool fits = true;
    // Two passes put the controller's codes ahead of the axis codes, each in order of age. A
    // single pass with selector 100 would mix them.
    if (selector == 100)
        fits = collect(5) && collect(3);
    else if (selector == 101)
        fits = collect(6) && collect(4);
    else
        fits = collect(selector);
    return fits ? 0 : 3;
}

uint16_t LoggingFlag(int32_t code, int32_t axis, int32_t* flag) {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    switch (ErrorGroup(code)) {
        case 1: *flag = s.synchronousEnabled[static_cast<size_t>(code)]; return 0;
        case 2: *flag = s.programEnabled[static_cast<size_t>(code - 3100)]; return 0;
        case 3:
        case 4: {
            // Reading needs one definite axis, so -1 is refused here although SetLoggingFlag takes
            // it as every configured axis. An axis in range but without a record answers 11.
            if (axis < 0 || axis >= kMaxAxes) return 3;
            AxisErrorRecord* r = RecordOf(axis);
            if (r == nullptr) return 11;
            *flag = code < 20000 ? r->errors[static_cast<size_t>(code - 10000)].logging
                                 : r->warnings[static_cast<size_t>(code - 20000)].logging;
            return 0;
        }
        case 5: *flag = s.controllerErrors[static_cast<size_t>(code - 30000)].logging; return 0;
        case 6: *flag = s.controllerWarnings[static_cast<size_t>(code - 40000)].logging; return 0;
        default: return 3;
    }
}

// The flag is stored as given, and only the value 1 counts as enabled when an error is raised or
// logged.
uint16_t SetLoggingFlag(int32_t code, int32_t axis, int32_t flag) {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    switch (ErrorGroup(code)) {
        case 1: s.synchronousEnabled[static_cast<size_t>(code)] = flag; return 0;
        case 2: s.programEnabled[static_cast<size_t>(code - 3100)] = flag; return 0;
        case 3:
        case 4: {
            auto set = [&](AxisErrorRecord& r) {
                (code < 20000 ? r.errors[static_cast<size_t>(code - 10000)] : r.warnings[static_cast<size_t>(code - 20000)])
                    .logging = flag;
            };
            if (axis == -1) {
                ForEachConfiguredAxis([&](int a) {
                    if (AxisErrorRecord* r = RecordOf(a)) set(*r);
                });
                return 0;
            }
            if (axis < 0 || axis >= kMaxAxes) return 3;
            AxisErrorRecord* r = RecordOf(axis);
            if (r == nullptr) return 11;
            set(*r);
            return 0;
        }
        case 5: return 112;
        case 6: s.controllerWarnings[static_cast<size_t>(code - 40000)].logging = flag; return 0;
        default: return 3;
    }
}

void ResetForDefaults() {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    Suspend suspend;
    // Goes through RemoveNode, so these clearings are logged and their words zeroed. Active
    // controller errors, group 5, stay listed although their actions return to defaults below.
    RemoveWhere([](const ActiveNode& n) {
        const int g = ErrorGroup(n.code);
        return g == 3 || g == 4 || g == 6;
    });
    DefaultControllerActions();
}

// Drops the nodes without logging or resetting any axis; the axis words and the last-error record
// keep their values.
void EmptyActiveList() {
    ErrorState& s = Errs();
    Hold hold(s.lock);
    for (ActiveNode& n : s.nodes) n = ActiveNode{};
    s.oldest = s.newest = kNone;
    s.anyActive.store(false);
    s.controllerErrorWord = 0;
    s.controllerWarningWord = 0;
}

}  // namespace errors

}  // namespace vm::simvanta
