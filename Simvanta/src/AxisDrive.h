#pragma once
// The drive handshakes and the drive actions of the axis keywords (AxisDrive.cpp).
#include <cstdint>
#include <vector>

#include "Simvanta/Axes.h"

namespace vm::simvanta::axes {

// The state blocks an enable or disable of an axis reaches: its own, or those of every axis that
// shares its enable output.
struct DriveBlocks {
    std::vector<DriveStateBlock*> local;
    std::vector<DriveStateBlock*> remote;
};
DriveBlocks CollectBlocks(int axis);
// The enable (or disable) algorithm: 0, or the first failure with every collected drive disabled.
uint16_t EnableDrives(const DriveBlocks& blocks, bool enable);
// The disable's commands without the wait for the drives to take them: for the tick, whose drive
// simulation takes them on its next cycle.
void RequestDisable(const DriveBlocks& blocks);

// A new control word through the handshake (194 after 320 ms of controller time).
uint16_t ControlWordHandshake(DriveStateBlock& b, uint16_t word);
// A new mode of operation through the handshake (10 when homing cannot be left, 194).
uint16_t ChangeMode(DriveStateBlock& b, int8_t mode);

// Fault reset of the axis's blocks that are in fault or fault reaction.
void FaultResetAxis(int axis);
// The abort's control-word bit 11 on a block, with a handshake the supervision answers once it
// has taken the bit.
void SendAbort(DriveStateBlock& b);
// Waits (on controller time, at most the handshake limit) until the supervision has taken every
// abort sent to the local drives of the axis (-1 every axis); at once while the system is stopped.
void AwaitAborts(int axis);
// Control word 7 to the enabled drives (the controller's emergency action).
void EmergencyStop();
// The drive side of a cancel: quick stop of enabled drives, fault reset of faulted ones.
void CancelAxis(AxisRecord& a);

// The error-action modes of the mode keywords: the action bits of a mode and the mode of bits.
int32_t ErrorModeFlags(int32_t mode);
int32_t ErrorModeOf(int32_t flags);

}  // namespace vm::simvanta::axes
