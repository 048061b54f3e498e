#pragma once
// What is left to do for a host program that went away (it ended, or died, or gave up on a
// controller that stopped answering) after it had set the controller's axes moving: nobody is left
// to stop them, or to take in what they do. Whatever still holds the controller for that host (the
// card driver for a program's handles, the communication server for a client's objects) keeps a
// ledger of who set each axis moving, from the requests the controller accepted, and when the host
// goes it stops the axes it set moving whose motion may still run, and no others.
//
// A host holds an axis once a request of its own that the controller accepted set it moving (a move
// loaded or started, a batch's sub-command that did, a test move, homing, a jog, gearing, a follow
// move, a cam, an offset), and for as long as that motion may still run: a host that sets moving an
// axis another host holds first reads whether the axis is at rest, and only an axis at rest passes
// to it alone; otherwise both hold it, and either's going stops it. A request the controller
// refused, a read, or a write that moves nothing takes no axis. A program the controller runs on
// its own moves the axes through none of these and belongs to no host.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <vector>

namespace tavrixpci {

// The controller's abort: a write without values; every axis stops, its moves are dropped, and it
// reads the abort's error until a host clears it.
inline constexpr uint16_t kAbortKeyword = 1;
// The controller's stop of a list of axes (a count, then the axes): each stops as its moves allow
// and drops what it had queued; no error.
inline constexpr uint16_t kDoStopKeyword = 450;
// Whether an axis is at rest with nothing to do (an axis, answered 1 or 0).
inline constexpr uint16_t kIdleKeyword = 244;
// The command word's write flag (bits 16 to 23 hold the flags, bit 0 of them the write), and its
// top byte as the hosts fill it.
inline constexpr uint32_t kIcmWriteFlag = 1u << 16;
inline constexpr uint32_t kIcmRequestTop = 0xFFu << 24;

// The controller's statuses are below the host's own codes: a host code (a time-out, a lost card)
// says nothing of whether the controller took the request.
inline constexpr uint16_t kFirstHostCode = 1000;

// A request and the controller's answer to it, in words: the command word (keyword in the low
// half, flags above), then the arguments; the status the controller answered and its reply words.
struct AnsweredRequest {
  std::span<const uint32_t> request;
  // False when the answer is not known (the request asked for none): the request is taken as
  // accepted.
  bool answered = true;
  uint16_t status = 0;
  std::span<const uint32_t> reply;
};

// The axes a write sets moving, from its command word and arguments: false when it sets none. Only
// the request is read, not whether the controller took it.
bool MovedAxes(uint32_t command, std::span<const uint32_t> args, std::vector<uint16_t>* axes);
// Whether a request of the command word may set axes moving (a write of a keyword that does, or a
// batch): the ledger needs to see only those.
bool MayMoveAxes(uint32_t command);

// Sends one request (command word, then arguments) to the controller the ledger is about, and
// answers its status with its reply words; a failed transaction answers its host error code.
using ControllerTransaction = std::function<uint16_t(std::span<const uint32_t> request, std::vector<uint32_t>* reply)>;

// What the stop of a gone host's motion did.
struct StoppedMotion {
  std::vector<uint16_t> stopped;  // the axes stopped, each by the controller's stop
  bool aborted = false;           // the controller's abort, where the stop could not be narrowed
  uint16_t status = 0;            // the answer of the stop or the abort
};

// Who set each axis of one controller moving. Safe between threads.
class MotionLedger {
 public:
  // A host: a program's process number where it is known, else an identity of its connection.
  using Owner = uint64_t;

  // What a host that goes leaves behind: the axes it holds, and whether it sent a batch whose
  // sub-commands could not all be told apart (its axes are then not known).
  struct Left {
    std::vector<uint16_t> axes;
    // Of those, the axes another host holds too: stopping them stops that host's motion as well.
    std::vector<uint16_t> shared;
    bool unknown = false;
    // Every axis any host set moving on this controller: what an unknown host may have moved.
    std::vector<uint16_t> known;
    bool Empty() const { return axes.empty() && !unknown; }
  };

  // Before a request of the owner runs: the axes it may set moving that another host holds are
  // read in one batch of Idle reads, and where one is at rest what its holders set moving there
  // has ended, so they hold it no more. Nothing is read for a request that sets no axis moving or
  // only the owner's own.
  void BeforeRequest(Owner owner, std::span<const uint32_t> request, const ControllerTransaction& transact);
  // Notes what the controller accepted of a request the owner sent.
  void Note(Owner owner, const AnsweredRequest& answered);
  // What the owner left (and the ledger forgets it).
  Left Forget(Owner owner);
  // Stops what a gone host left moving: of its axes (of every axis any host moved, when its own
  // are not known), those that do not read idle; by the controller's stop of those axes, or by its
  // abort when the axes are not known or the controller refuses the stop. Nothing when all are at
  // rest. Before the stop goes out, the axes whose stop ends another host's motion (every axis,
  // for the abort) are noted for StoppedForGoneHost.
  StoppedMotion StopLeft(const Left& left, const ControllerTransaction& transact);
  // Whether the axis's motion was stopped for a host that went away, with another host's motion
  // (by the stop of axes they shared, or by the controller's abort), and no request has set it
  // moving since: what that other host reads of its stopped motion is told so.
  bool StoppedForGoneHost(uint16_t axis) const;
  // The hosts that hold an axis, in order.
  std::vector<Owner> Holders(uint16_t axis) const;

 private:
  void Take(Owner owner, const std::vector<uint16_t>& axes);

  mutable std::mutex lock_;
  // The hosts that set each axis moving whose motion there may still run, each with the number
  // of its last request that did (in the order the ledger noted them).
  std::map<uint16_t, std::map<Owner, uint64_t>> holders_;
  uint64_t noted_ = 0;
  std::set<uint16_t> known_;
  std::set<Owner> unknown_;
  // Axes stopped for a gone host with another host's motion, until a request sets them moving.
  std::set<uint16_t> stoppedShared_;
  // The controller's abort for a gone host, and the axes set moving since.
  bool aborted_ = false;
  std::set<uint16_t> movedSinceAbort_;
};

}  // namespace tavrixpci
