#pragma once
// What is left to do for a host program that went away (it ended, or died, or gave up on a
// controller that stopped answering) after it had set the controller's axes moving: nobody is left
// to stop them, or to take in what they do. Whatever still holds the controller for that host (the
// card driver for a handle, the communication server for a client) cancels the motion and empties
// the move buffers with the controller's abort, before it serves anything after the host's going.
#include <cstdint>

namespace tavrixpci {

// The controller's abort: a write without values; every axis stops, its moves are dropped, and it
// reads the abort's error until a host clears it.
inline constexpr uint16_t kAbortKeyword = 1;
// The ICM request word's write flag (bits 16 to 23 hold the flags, bit 0 of them the write), and
// its top byte as the hosts fill it.
inline constexpr uint32_t kIcmWriteFlag = 1u << 16;
inline constexpr uint32_t kIcmRequestTop = 0xFFu << 24;

// Whether a write of the keyword loads a move, starts one, or sets an axis moving on its own
// (homing, jogging, following, a cam).
constexpr bool SetsAxesMoving(uint16_t keyword) {
  switch (keyword) {
    case 59:   // Cam
    case 89:   // CircleA
    case 90:   // CircleR
    case 210:  // Follow
    case 218:  // DoGo
    case 227:  // Home
    case 261:  // Jog
    case 337:  // MoveA
    case 351:  // MoveR
    case 360:  // Offset
    case 441:  // Spline
    case 505:  // VectorA
    case 506:  // VectorR
    case 726:  // HelixA
    case 727:  // HelixR
    case 735:  // MoveDwell
    case 800:  // CamBox
    case 803:  // knifemove
      return true;
    default:
      return false;
  }
}

// The same for the first word of an ICM request (the keyword in its low half, the flags above).
constexpr bool RequestSetsAxesMoving(uint32_t firstWord) {
  return (firstWord & kIcmWriteFlag) != 0 && SetsAxesMoving(static_cast<uint16_t>(firstWord & 0xFFFF));
}

}  // namespace tavrixpci
