#pragma once
// The PLC of a K7 drive: the lists of conditions and actions a task may use (their rows are the API
// codes), the drive's codes for them and the task word that joins two conditions by an operator
// and names an action.
#include <cstdint>
#include <optional>
#include <span>

namespace vm::vorn::k7_plc {

// A row of a list: the range of its parameter (first -1: it takes none), the parameter's kind
// and the label a configuration tool shows.
struct ListRow {
    int16_t first;
    int16_t last;
    int16_t kind;
    const char* label;
};

constexpr int kConditionList = 0;
constexpr int kActionList = 1;
std::span<const ListRow> Conditions();
std::span<const ListRow> Actions();

// An API code with its parameter (an input, a timer, a table ...).
struct Item {
    int16_t code = 0;
    int16_t parameter = 0;
};

// The drive's code of a condition or an action; nothing when the drive has none for it.
std::optional<uint8_t> ConditionDriveCode(Item condition);
std::optional<uint8_t> ActionDriveCode(Item action);
// The API meaning of a drive code read back (a condition or action without a parameter gets 0);
// nothing for a code without one.
std::optional<Item> ConditionFromDriveCode(uint8_t code);
std::optional<Item> ActionFromDriveCode(uint8_t code);

// Task word: bits 24-31 condition 1, 16-22 the operator (0 to 4), bit 23 set when the task is
// disabled, 8-15 condition 2, 0-7 the action.
struct Task {
    bool enabled = false;
    Item condition1;
    int16_t op = 0;
    Item condition2;
    Item action;
};
constexpr int16_t kMaxOperator = 4;
constexpr uint32_t kDisabledBit = 1u << 23;

// The word of a task; 3 (a value out of range) for a condition, operator or action the
// drive cannot take.
int16_t EncodeTask(const Task& task, uint32_t* word);
// The task of a word; 224 for an operator above 4 or a drive code without an API meaning.
int16_t DecodeTask(uint32_t word, Task* task);

}  // namespace vm::vorn::k7_plc
