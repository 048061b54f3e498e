// The PLC tasks and the sixteen preset moves of a K7 drive, as the K7 sequencer presents them.
#include <cmath>
#include <cstring>

#include "K7DriveCodes.h"
#include "K7PLCTasks.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

using namespace k7_codes;

namespace {

// Task n lives in parameter 3401 + n, so task 0 is 3401 and task 14 is 3415.
constexpr uint16_t kFirstTaskParameter = 3401;
constexpr int16_t kTaskCountItem = 42;
constexpr int16_t kDefaultTaskCount = 15;
constexpr int16_t kDefaultLevel = 2;
constexpr int16_t kPLCOperatingMode = 16;
constexpr int16_t kPlainOperatingMode = 11;

constexpr int16_t kPresetCount = 16;
constexpr int16_t kUnchangeablePreset = 15;
constexpr uint16_t kFirstPresetSpeed = 1001;
// A preset's position is split over two parameters, whole turns and the remaining encoder counts,
// each found by adding the preset number. Preset 2 has its turns in 3302 and its counts in 3316.
constexpr uint16_t kFirstPresetTurns = 3300;
constexpr uint16_t kFirstPresetCounts = 3314;
constexpr int16_t kSelectorPosition = 0;
constexpr int16_t kSelectorSpeed = 1;
constexpr uint16_t kPresetIndexParameter = 106;
constexpr int16_t kOperatingModePresetInputs = 3;
constexpr int16_t kOperatingModePresetIndex = 13;

// The move type of each preset.
int16_t PresetType(int16_t preset) {
    // Preset 0 gives 12, presets 1 to 6 give 10, 15 gives 9, and the last return is left with 7 to
    // 14, which give 11.
    if (preset == 0) return 12;
    if (preset <= 6) return 10;
    if (preset == kUnchangeablePreset) return 9;
    return 11;
}

// The task is encoded before anything is sent, so one that has no drive form changes nothing in
// the drive. The task number is not tested here; callers keep it within the drive's task count.
int16_t WriteTask(CK7AppLayer& layer, int16_t task, const k7_plc::Task& t) {
    uint32_t word = 0;
    if (int16_t code = k7_plc::EncodeTask(t, &word); code != 0) return code;
    return layer.WriteParameter(static_cast<uint16_t>(kFirstTaskParameter + task), static_cast<int32_t>(word));
}

// The number of PLC tasks the drive has; 15 when it cannot tell.
int16_t K7PLCTaskCount(CICMK7Sequencer& k7) {
    int16_t count = 0;
    if (k7.GetNumberOf(kTaskCountItem, &count) != 0) return kDefaultTaskCount;
    return count;
}

}  // namespace

// Describes one row of the condition or action list. A row the drive has no code for is still a
// success: supported is FALSE, and the type, channel range and label are left unwritten, so
// callers must look at supported first.
int16_t CICMK7Sequencer::GetListData(int16_t list, int16_t index, uint8_t* supported, uint8_t* isFloat,
                                     int16_t* enumeration, int16_t* channelMin, int16_t* channelMax,
                                     int16_t* channelType, std::string& label) {
    *enumeration = index;
    std::span<const k7_plc::ListRow> rows;
    if (list == k7_plc::kConditionList) rows = k7_plc::Conditions();
    else if (list == k7_plc::kActionList) rows = k7_plc::Actions();
    else return host::kErrChannelOutOfRange;
    // The negative test comes first because the cast to size_t would turn -1 into a huge number;
    // after both tests the subscript below is in range.
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return host::kErrChannelOutOfRange;

    const k7_plc::ListRow& row = rows[static_cast<std::size_t>(index)];
    // Support is found by trying to translate the row into a drive code. A condition is tried with
    // the lowest channel of its row, since a channel outside the row's range could fail for that
    // reason alone; an action is tried with parameter 0.
    const bool has = list == k7_plc::kConditionList ? k7_plc::ConditionDriveCode({index, row.first}).has_value()
                                                    : k7_plc::ActionDriveCode({index, 0}).has_value();
    *supported = has ? TRUE : FALSE;
    if (!has) return 0;
    *isFloat = FALSE;
    *channelMin = row.first;
    *channelMax = row.last;
    *channelType = row.kind;
    label = row.label;
    return 0;
}

// Reads the single word that holds the whole task and unpacks it. The outputs are written only
// once both the read and the decoding have succeeded, so the caller never sees half a task.
int16_t CICMK7Sequencer::GetPLCTask(int16_t channel, uint8_t* enable, int16_t* condition1, int16_t* parameter1,
                                    int16_t* op, int16_t* condition2, int16_t* parameter2, int16_t* action,
                                    int16_t* actionParameter) {
    if (channel < 0 || channel >= K7PLCTaskCount(*this)) return host::kErrChannelOutOfRange;
    int32_t word = 0;
    const auto parameter = static_cast<uint16_t>(kFirstTaskParameter + channel);
    if (int16_t code = m_appLayer.ReadParameter(parameter, &word); code != 0) return code;
    k7_plc::Task task;
    if (int16_t code = k7_plc::DecodeTask(static_cast<uint32_t>(word), &task); code != 0) return code;
    *enable = task.enabled ? TRUE : FALSE;
    *condition1 = task.condition1.code;
    *parameter1 = task.condition1.parameter;
    *op = task.op;
    *condition2 = task.condition2.code;
    *parameter2 = task.condition2.parameter;
    *action = task.action.code;
    *actionParameter = task.action.parameter;
    return 0;
}

// Encodes the task once just to test it, before the drive is asked for its task count, and
// WriteTask encodes it again for the write. A task that cannot be encoded is therefore reported
// ahead of a channel that is too high, while a negative channel is refused before either.
int16_t CICMK7Sequencer::SetPLCTask(int16_t nChannel, uint8_t bEnable, int16_t nCondition1, int16_t nParameter1,
                                    int16_t nOperator, int16_t nCondition2, int16_t nParameter2, int16_t nAction,
                                    int16_t nActionParameter) {
    if (nChannel < 0) return host::kErrChannelOutOfRange;
    const k7_plc::Task task{bEnable != 0, {nCondition1, nParameter1}, nOperator, {nCondition2, nParameter2},
                            {nAction, nActionParameter}};
    uint32_t word = 0;
    if (int16_t code = k7_plc::EncodeTask(task, &word); code != 0) return code;
    if (nChannel >= K7PLCTaskCount(*this)) return host::kErrChannelOutOfRange;
    return WriteTask(m_appLayer, nChannel, task);
}

int16_t CICMK7Sequencer::GetPLCTaskStatus(int16_t nChannel, int16_t* value) {
    return m_appLayer.ReadPLCTaskStatus(static_cast<uint16_t>(nChannel), value);
}

// Accepts level 2 only. Tasks are cleared one write at a time from task 0 up, so a failure part
// way leaves the lower tasks cleared and the others as they were.
int16_t CICMK7Sequencer::DoPLCDefault(int16_t nLevel) {
    if (nLevel != kDefaultLevel) return host::kErrDataOutOfRange;
    // Every task disabled, both conditions False, the action digital output 0.
    const k7_plc::Task cleared{false, {0, 0}, 0, {0, 0}, {1, 0}};
    const int16_t count = K7PLCTaskCount(*this);
    for (int16_t task = 0; task < count; ++task) {
        if (int16_t code = WriteTask(m_appLayer, task, cleared); code != 0) return code;
    }
    return 0;
}

// There is no separate enable flag: the PLC counts as enabled exactly when the drive's operating
// mode is 16. On a failed read value keeps its old content.
int16_t CICMK7Sequencer::GetPLCEnable(BOOL* value) {
    int16_t mode = 0;
    const int16_t code = GetDriveOperatingMode(0, &mode);
    if (code == 0) *value = mode == kPLCOperatingMode ? TRUE : FALSE;
    return code;
}

// Enabling and disabling both replace the operating mode. Disabling selects mode 11 and does not
// bring back the mode that was in force before the PLC was enabled.
int16_t CICMK7Sequencer::SetPLCEnable(BOOL value) {
    return m_appLayer.WriteParameter(kOperatingModeParameter, value ? kPLCOperatingMode : kPlainOperatingMode);
}

// The status word is passed on with its bits unchanged, so a set top bit shows up as a negative
// number.
int16_t CICMK7Sequencer::GetPLCStatus(int32_t* value) {
    uint32_t status = 0;
    const int16_t code = m_appLayer.ReadPLCStatus(&status);
    if (code == 0) *value = static_cast<int32_t>(status);
    return code;
}

// ---- Preset moves ----

int16_t CICMK7Sequencer::GetPresetMoveData(int16_t nPreset, int16_t, int16_t* type, int16_t*, float* position,
                                           float* speed, float* accel, float* decel) {
    // The outputs are filled as the reads proceed, so after an error the type, the ramps and
    // perhaps the speed are already written. The position comes last.
    if (nPreset < 0 || nPreset >= kPresetCount) return host::kErrChannelOutOfRange;
    *type = PresetType(nPreset);
    // The drive keeps no ramps of its own for a preset.
    *accel = -1.0f;
    *decel = -1.0f;
    int32_t word = 0;
    // The parameter holds the bit pattern of a float, not a whole number, so the word is
    // reinterpreted and not converted.
    if (int16_t code = m_appLayer.ReadParameter(static_cast<uint16_t>(kFirstPresetSpeed + nPreset), &word); code != 0)
        return code;
    *speed = FloatFromBits(static_cast<uint32_t>(word));
    // Preset 0 has a speed but no position, so position stays unwritten for it.
    if (nPreset == 0) return 0;

    int32_t turns = 0;
    int32_t counts = 0;
    int32_t lines = 0;
    if (int16_t code = m_appLayer.ReadParameter(static_cast<uint16_t>(kFirstPresetTurns + nPreset), &turns); code != 0)
        return code;
    if (int16_t code = m_appLayer.ReadParameter(static_cast<uint16_t>(kFirstPresetCounts + nPreset), &counts);
        code != 0)
        return code;
    // The counts become a fraction of a turn by dividing by the encoder lines. With 2 turns, 1024
    // counts and 4096 lines the position is 2 + 1024 / 4096 = 2.25. The division is done in
    // double, as whole numbers would drop the fraction.
    if (int16_t code = m_appLayer.ReadParameter(kEncoderLinesParameter, &lines); code != 0) return code;
    // Without encoder lines the counts cannot be turned into a part of a turn.
    if (lines == 0) return kErrUndecodable;
    *position = static_cast<float>(turns + static_cast<double>(counts) / lines);
    return 0;
}

// Changes either the speed or the position of a preset, chosen by nParam. Presets 1 to 14 accept
// both, and preset 0 accepts the speed alone.
int16_t CICMK7Sequencer::SetPresetMoveParameter(int16_t nPreset, int16_t nParam, float value) {
    if (nPreset < 0 || nPreset >= kPresetCount) return host::kErrChannelOutOfRange;
    // The last preset is the drive's own and cannot be changed.
    if (nPreset == kUnchangeablePreset) return kErrIncompatibleSettings;
    // The speed is stored as the bit pattern of the float, the form GetPresetMoveData reads back.
    if (nParam == kSelectorSpeed)
        return m_appLayer.WriteParameter(static_cast<uint16_t>(kFirstPresetSpeed + nPreset),
                                         static_cast<int32_t>(FloatBits(value)));
    if (nParam != kSelectorPosition || nPreset == 0) return kErrIncompatibleSettings;

    int32_t lines = 0;
    if (int16_t code = m_appLayer.ReadParameter(kEncoderLinesParameter, &lines); code != 0) return code;
    // Truncating toward zero gives turns and counts the same sign. With 4096 lines, -2.25 splits
    // into -2 turns and -0.25 * 4096 = -1024 counts, which GetPresetMoveData adds up to -2.25
    // again.
    const double whole = std::trunc(static_cast<double>(value));
    const auto counts = static_cast<int32_t>((value - whole) * lines);
    // Turns and counts are separate writes. If the second fails, the drive holds the new turns
    // with the old counts.
    if (int16_t code = m_appLayer.WriteParameter(static_cast<uint16_t>(kFirstPresetTurns + nPreset),
                                                 static_cast<int32_t>(whole));
        code != 0)
        return code;
    return m_appLayer.WriteParameter(static_cast<uint16_t>(kFirstPresetCounts + nPreset), counts);
}

int16_t CICMK7Sequencer::GetPresetInputStateOld(int16_t* value) {
    int32_t inputs = 0;
    const int16_t code = m_appLayer.ReadParameter(kInputsParameter, &inputs);
    // The preset inputs are bits 3 to 6 of the input word, giving 0 to 15. An input word of 0x28
    // shifted right by 3 is 5.
    if (code == 0) *value = static_cast<int16_t>((static_cast<uint32_t>(inputs) >> 3) & 0xF);
    return code;
}

// Where the preset number comes from depends on the operating mode: the digital inputs in mode 3,
// a parameter in mode 13. In other modes no preset is selected and the answer is -1, still with a
// success code.
int16_t CICMK7Sequencer::GetPresetIndexOld(int16_t* value) {
    int16_t mode = 0;
    if (int16_t code = GetDriveOperatingMode(0, &mode); code != 0) return code;
    if (mode == kOperatingModePresetInputs) return GetPresetInputStateOld(value);
    if (mode != kOperatingModePresetIndex) {
        *value = -1;
        return 0;
    }
    int32_t index = 0;
    // The drive counts presets from 1 and callers count from 0, so 1 becomes 0 and 16 becomes 15.
    // A stored 0 becomes -1, the same "none" answer that values from 256 up are given.
    if (int16_t code = m_appLayer.ReadParameter(kPresetIndexParameter, &index); code != 0) return code;
    *value = static_cast<int16_t>(index < 256 ? index - 1 : -1);
    return 0;
}

// This answer and the two after it are fixed for this drive family, so they succeed without any
// exchange with the drive.
int16_t CICMK7Sequencer::GetPresetIndexModeOld(int16_t* value) {
    *value = 1;
    return 0;
}

int16_t CICMK7Sequencer::GetPresetIndexSourceOld(int16_t* value) {
    *value = 0;
    return 0;
}

// Matches the four input bits that GetPresetInputStateOld extracts.
int16_t CICMK7Sequencer::GetPresetInputsMaxOld(int16_t* value) {
    *value = 4;
    return 0;
}

}  // namespace vm::vorn
