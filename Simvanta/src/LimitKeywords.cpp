// The keywords of an axis's limit and error inputs, its software limits and the error-action
// modes that tell the supervision how to react to them, and the controller-wide abort and cancel.
// The supervision itself (AxisCycles.cpp) reads the same words each cycle without a lock.
#include <mutex>
#include <vector>

#include "AxisData.h"
#include "AxisDrive.h"
#include "AxisKeywordSupport.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Errors.h"
#include "Simvanta/KeywordTable.h"

namespace vm::simvanta::axes {

namespace {

enum InputSlot { kErrorSlot = 2, kForwardSlot = 3, kReverseSlot = 4 };

constexpr int kCodeAbort = 10000 - 10000;
constexpr int kCodeForwardLimit = 10001 - 10000;
constexpr int kCodeReverseLimit = 10002 - 10000;
constexpr int kCodeForwardSoftLimit = 10003 - 10000;
constexpr int kCodeReverseSoftLimit = 10004 - 10000;
constexpr int kCodeErrorInput = 10007 - 10000;
// Limit codes carry this bit with any nonzero action.
constexpr int32_t kLimitActionBit = 0x40;
constexpr uint16_t kAbortBit = 0x800;

uint16_t ReadInputState(const uint32_t* args, uint32_t* reply, int slot) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = InputOn(l.inputs[static_cast<size_t>(slot)]) ? 1 : 0;
        return uint16_t{0};
    });
}

uint16_t ReadInputNumber(const uint32_t* args, uint32_t* reply, int slot) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = InputNumberWord(l.inputs[static_cast<size_t>(slot)]);
        return uint16_t{0};
    });
}

uint16_t WriteInputNumber(const uint32_t* args, int slot) {
    const int32_t number = static_cast<int32_t>(args[1]);
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) { return AssignInput(l.inputs[static_cast<size_t>(slot)], number); });
}

uint16_t ReadSoftLimit(const uint32_t* args, uint32_t* reply, float LocalDriveRecord::*field) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = FloatWord(l.*field);
        return uint16_t{0};
    });
}

uint16_t WriteSoftLimit(const uint32_t* args, float LocalDriveRecord::*field) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        l.*field = AsFloat(args[1]);
        return uint16_t{0};
    });
}

// The mode keywords need the local drive and the error record.
template <typename Fn>
uint16_t OnModes(uint32_t axis, Fn fn) {
    return OnAxis(axis, [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive || !a.errorModes) return kErrKwConfiguration;
        return fn(*a.errorModes);
    });
}

uint16_t ReadModeOf(const uint32_t* args, uint32_t* reply, int code) {
    return OnModes(args[0], [&](AxisErrorRecord& r) {
        reply[0] = IntWord(ErrorModeOf(r.errors[static_cast<size_t>(code)].actions));
        return uint16_t{0};
    });
}

// Every code of the list gets the mode's flags (plus `extraBit` when they are not 0).
uint16_t WriteModeOf(const uint32_t* args, std::initializer_list<int> codes, int32_t extraBit) {
    int32_t flags = ErrorModeFlags(static_cast<int32_t>(args[1]));
    if (flags != 0) flags |= extraBit;
    return OnModes(args[0], [&](AxisErrorRecord& r) {
        for (int code : codes) r.errors[static_cast<size_t>(code)].actions = flags;
        return uint16_t{0};
    });
}

}  // namespace

}  // namespace vm::simvanta::axes

namespace vm::simvanta::handlers {

using namespace axes;

uint16_t ReadLimit(const uint32_t* args, uint32_t* reply) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = InputOn(l.inputs[kForwardSlot]) || InputOn(l.inputs[kReverseSlot]) ? 1 : 0;
        return uint16_t{0};
    });
}
uint16_t ReadLimitForward(const uint32_t* args, uint32_t* reply) { return ReadInputState(args, reply, kForwardSlot); }
uint16_t ReadLimitReverse(const uint32_t* args, uint32_t* reply) { return ReadInputState(args, reply, kReverseSlot); }
uint16_t ReadErrorSwitch(const uint32_t* args, uint32_t* reply) { return ReadInputState(args, reply, kErrorSlot); }

// An input number: -1 (none), or one that decodes into an existing input (4).
uint16_t CheckAxisInput(const uint32_t* args) {
    const int32_t number = static_cast<int32_t>(args[1]);
    if (number == -1) return 0;
    digital::Point point;
    return digital::DecodeInput(number, &point);
}

uint16_t ReadLimitForwardInput(const uint32_t* args, uint32_t* reply) { return ReadInputNumber(args, reply, kForwardSlot); }
uint16_t WriteLimitForwardInput(const uint32_t* args) { return WriteInputNumber(args, kForwardSlot); }
uint16_t ReadLimitReverseInput(const uint32_t* args, uint32_t* reply) { return ReadInputNumber(args, reply, kReverseSlot); }
uint16_t WriteLimitReverseInput(const uint32_t* args) { return WriteInputNumber(args, kReverseSlot); }
uint16_t ReadErrorInput(const uint32_t* args, uint32_t* reply) { return ReadInputNumber(args, reply, kErrorSlot); }
uint16_t WriteErrorInput(const uint32_t* args) { return WriteInputNumber(args, kErrorSlot); }

uint16_t ReadSoftLimitForward(const uint32_t* args, uint32_t* reply) {
    return ReadSoftLimit(args, reply, &LocalDriveRecord::softLimitForward);
}
uint16_t WriteSoftLimitForward(const uint32_t* args) { return WriteSoftLimit(args, &LocalDriveRecord::softLimitForward); }
uint16_t ReadSoftLimitReverse(const uint32_t* args, uint32_t* reply) {
    return ReadSoftLimit(args, reply, &LocalDriveRecord::softLimitReverse);
}
uint16_t WriteSoftLimitReverse(const uint32_t* args) { return WriteSoftLimit(args, &LocalDriveRecord::softLimitReverse); }

uint16_t ReadLimitMode(const uint32_t* args, uint32_t* reply) { return ReadModeOf(args, reply, kCodeForwardLimit); }
uint16_t WriteLimitMode(const uint32_t* args) {
    return WriteModeOf(args, {kCodeForwardLimit, kCodeReverseLimit}, kLimitActionBit);
}
uint16_t ReadSoftLimitMode(const uint32_t* args, uint32_t* reply) { return ReadModeOf(args, reply, kCodeForwardSoftLimit); }
uint16_t WriteSoftLimitMode(const uint32_t* args) {
    return WriteModeOf(args, {kCodeForwardSoftLimit, kCodeReverseSoftLimit}, kLimitActionBit);
}
uint16_t ReadAbortMode(const uint32_t* args, uint32_t* reply) { return ReadModeOf(args, reply, kCodeAbort); }
uint16_t WriteAbortMode(const uint32_t* args) { return WriteModeOf(args, {kCodeAbort}, 0); }
uint16_t ReadErrorInputMode(const uint32_t* args, uint32_t* reply) { return ReadModeOf(args, reply, kCodeErrorInput); }
uint16_t WriteErrorInputMode(const uint32_t* args) { return WriteModeOf(args, {kCodeErrorInput}, 0); }

// The abort: bit 11 in the control word of every configured axis's driving block, which the
// supervision turns into axis error 10000; the fault reset of a cancel clears it. A local drive
// answers the bit's handshake once its supervision took it: a clearing of the axis errors waits
// for that, so that an abort and a clearing right after it always end the same way.
uint16_t WriteAbort(const uint32_t*) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (auto& a : d.table) {
        if (!a || a->config == 0) continue;
        if (a->controlKind == 0 && a->localDrive) SendAbort(a->localDrive->state);
        if (a->controlKind == 1 && a->remoteDrive) a->remoteDrive->state.controlWord.fetch_or(kAbortBit);
    }
    return 0;
}

}  // namespace vm::simvanta::handlers
