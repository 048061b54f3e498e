#pragma once
// The controller's fault service: the active list of asynchronous errors and warnings (256
// nodes), the 1024-record error log, the action records that say which codes are logged and what
// they do, the last-error record, reading and clearing, and the error texts. Errors are raised from
// the tick, the command-server channels and the virtual machine at once: one lock guards the list,
// the log and the words.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vm::simvanta {

// Log record kinds.
inline constexpr int16_t kLogAxisError = 102;
inline constexpr int16_t kLogAxisWarning = 103;
inline constexpr int16_t kLogControllerError = 104;
inline constexpr int16_t kLogControllerWarning = 105;
inline constexpr int16_t kLogClearAxisError = static_cast<int16_t>(32870);
inline constexpr int16_t kLogClearAxisWarning = static_cast<int16_t>(32871);
inline constexpr int16_t kLogClearControllerError = static_cast<int16_t>(32872);
inline constexpr int16_t kLogClearControllerWarning = static_cast<int16_t>(32873);

inline constexpr int kActiveNodes = 256;
inline constexpr int kLogRecords = 1024;
inline constexpr int kAxisErrorCodes = 33;    // 10000 to 10032
inline constexpr int kAxisWarningCodes = 3;   // 20000 to 20002
inline constexpr int kMaxAxes = 64;

// Groups of codes: 1 synchronous (0-236), 2 program (3100-3111), 3 axis errors (10000-10032), 4
// axis warnings (20000-20002), 5 controller errors (30000-30019), 6 controller warnings
// (40000-40011); 0 for a code in no group.
int ErrorGroup(int32_t code);

// {logging flag, action bits}: action bit 0 makes the code an active, logged error while the
// logging flag is 1; the other bits are the error's actions.
struct ErrorAction {
    int32_t logging = 1;
    int32_t actions = 0;
};

// An axis's error record (part of its axis record).
struct AxisErrorRecord {
    int32_t enabled = 1;      // new errors are raised only while 1
    int32_t errorWord = 0;    // bit 0 an active logged error, bits 1-3 pending actions, 5, 6
    int32_t warningWord = 0;
    std::array<ErrorAction, kAxisErrorCodes> errors{};
    std::array<ErrorAction, kAxisWarningCodes> warnings{};
    int32_t spare = 0;

    void setDefaults();
};

struct ErrorLogRecord {
    int16_t kind = 0;
    int32_t code = 0;
    std::array<int32_t, 4> data{};
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    int32_t value = 0;
    int16_t paramFamily = 0;
    int16_t paramIndex = 0;
};

// The last error read (ErrCode and its siblings).
struct LastError {
    int32_t code = -1;
    int32_t value = -1;
    std::array<int32_t, 4> data{-1, -1, -1, -1};
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    int16_t paramFamily = -1;
    int16_t paramIndex = -1;
};

namespace errors {

// The constructor's step: log, list, action records, words, last-error record.
void Initialise();

void RaiseAxisError(int axis, int32_t code);
void RaiseAxisWarning(int axis, int32_t code);
void RaiseControllerError(int32_t code, std::span<const int32_t> data = {});
void RaiseControllerWarning(int32_t code, std::span<const int32_t> data = {});
// Always logs; kinds 7, 110 to 114 and negative kinds only log, the others also make an active
// node when the code is logged. keyword < 0: no keyword. At most four data words are kept.
void LogRecord(int16_t kind, int32_t code, int32_t value, int32_t keyword, std::span<const int32_t> data);

bool HasActiveError();
int32_t ControllerErrorWord();
int32_t ControllerWarningWord();
// The record n back from the newest (0 to 1023).
ErrorLogRecord LogRecordBack(int n);
uint16_t LogWriteIndex();
void ClearLog();
LastError LastRead();

// 3 for a selector it does not take, 2 for an axis outside -1 to 63; else 0 with *found.
uint16_t ErrorPresent(int32_t selector, int32_t axis, bool* found);
uint16_t ReadNext(int32_t selector, int32_t axis, bool* read);
uint16_t ReadCode(int32_t code, int32_t axis, bool* read);
uint16_t Clear(int32_t selector, int32_t axis);
// {code, data word 0} pairs in list order (controller codes first for 100 and 101).
uint16_t ActiveList(int32_t selector, int32_t axis, std::span<uint32_t> pairs, int* count);
// The logging flag of a code (ErrorMaskCode).
uint16_t LoggingFlag(int32_t code, int32_t axis, int32_t* flag);
uint16_t SetLoggingFlag(int32_t code, int32_t axis, int32_t flag);
// Removes every active axis error and warning and controller warning; restores the controller
// actions (the controller-wide reset).
void ResetForDefaults();
// Empties the active list (system defaults).
void EmptyActiveList();

}  // namespace errors

// The error text of a code, packed four characters a word (low byte first) with its NUL, at most
// `capacity` words (the last cut to three characters). Found: true. Not found: code -1 gives "No
// errors of requested type", any other "Error text unavailable", and false.
bool ErrorTextWords(int32_t code, int capacity, uint32_t* words, int* count);
std::string ErrorTextOf(int32_t code);
// The number of codes with a text.
int ErrorTextCount();

}  // namespace vm::simvanta
