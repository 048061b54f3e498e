// Who set each axis moving, read from the requests the controller accepted, and the stop of what a
// gone host left moving (HostGone.h).
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "Simvanta/KeywordTable.h"
#include "pcidriver/HostGone.h"

namespace tavrixpci {

namespace {

constexpr uint16_t kBatchKeyword = 1003;
// The controller's axis numbers.
constexpr uint32_t kAxisLimit = 240;

bool IsWrite(uint32_t command) { return (command & kIcmWriteFlag) != 0; }

float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

// The keywords that load, start or run motion, by where their axes stand among the arguments.
enum class Axes { One, Two, Three, Listed };
struct Mover {
  uint16_t keyword;
  Axes axes;
};
constexpr Mover kMovers[] = {
    {59, Axes::One},      // Cam
    {89, Axes::Two},      // CircleA
    {90, Axes::Two},      // CircleR
    {205, Axes::One},     // Fly: a follow move
    {210, Axes::One},     // Follow: gearing
    {218, Axes::Listed},  // DoGo: the loaded moves started
    {227, Axes::One},     // Home
    {237, Axes::One},     // HTA
    {249, Axes::One},     // IncA
    {250, Axes::One},     // IncR
    {261, Axes::One},     // Jog (not a speed of 0: that stops it)
    {337, Axes::One},     // MoveA
    {351, Axes::One},     // MoveR
    {360, Axes::One},     // Offset (not 0: that loads nothing)
    {441, Axes::One},     // Spline
    {505, Axes::Listed},  // VectorA
    {506, Axes::Listed},  // VectorR
    {587, Axes::One},     // TorqueRef
    {593, Axes::One},     // MoveRTest (index 3 only: the test move)
    {726, Axes::Three},   // HelixA
    {727, Axes::Three},   // HelixR
    {735, Axes::One},     // MoveDwell (not 0: that loads nothing)
    {737, Axes::One},     // an output pulse queued as a move
    {738, Axes::One},     // an output set or cleared as a move
    {739, Axes::One},     // an output bank written as a move
    {803, Axes::One},     // a tangential knife move
    {819, Axes::One},     // VelRef
};

const Mover* FindMover(uint16_t keyword) {
  for (const Mover& m : kMovers)
    if (m.keyword == keyword) return &m;
  return nullptr;
}

// Writes of a mover that set nothing moving, by their values.
bool MovesNothing(uint16_t keyword, std::span<const uint32_t> args) {
  switch (keyword) {
    case 261:  // Jog
    case 360:  // Offset
      return args.size() >= 2 && AsFloat(args[1]) == 0.0f;
    case 735:  // MoveDwell
      return args.size() >= 2 && args[1] == 0;
    case 593:  // MoveRTest: the indexes other than 3 set the test values
      return args.size() < 2 || args[1] != 3;
    default:
      return false;
  }
}

bool AddAxis(uint32_t word, std::vector<uint16_t>* axes) {
  if (word >= kAxisLimit) return false;
  axes->push_back(static_cast<uint16_t>(word));
  return true;
}

// A batch: the number of sub-commands in the low byte of its first argument, the stop at the first
// error in bit 0 of the second, then each sub-command's command word and arguments, back to back.
// Its reply: the number run, then for each its status word (the status in the upper half, the top
// half of its command word in the lower) and, when it succeeded, its reply words. A sub-command's
// arguments are found by the size the keyword table gives an accepted one; after one that failed
// (which took as many words as its checks reached) or one the table cannot size, the walk goes on
// with that size only as a guess: a guess the rest of the batch does not bear out (every status
// word of the sub-command found in its place, the last one ending the request) leaves the owner's
// axes unknown when one of the sub-commands after it was accepted.
bool BatchAxes(const AnsweredRequest& answered, std::vector<uint16_t>* moved) {
  moved->clear();
  const std::span<const uint32_t> args = answered.request.subspan(1);
  if (args.size() < 2) return false;
  const bool replied = answered.answered && answered.status == 0 && !answered.reply.empty();
  // Without the reply every sub-command is taken as run and accepted.
  const size_t count = args[0] & 0xFF;
  const size_t run = replied ? std::min<size_t>(answered.reply[0], count) : count;
  const vm::simvanta::KeywordTable& table = vm::simvanta::FirmwareKeywordTable();
  bool guessing = false;
  bool mismatched = false;  // a status word that is not of the sub-command found in its place
  bool lost = false;        // the walk cannot go on
  bool acceptedAfterGuess = false;
  size_t at = 2;
  size_t replyAt = 1;
  size_t walked = 0;
  for (; walked < run && !lost; ++walked) {
    if (at >= args.size()) {
      // The controller answers the sub-commands the request lacks with an error.
      if (replied) ++replyAt;
      at = args.size() + 1;
      continue;
    }
    const uint32_t command = args[at];
    const std::span<const uint32_t> subArgs = args.subspan(at + 1);
    bool accepted = true;
    if (replied) {
      if (replyAt >= answered.reply.size()) {
        lost = true;
        break;
      }
      const uint32_t status = answered.reply[replyAt++];
      accepted = (status >> 16) == 0;
      if ((status & 0xFFFF) != (command >> 16)) guessing = mismatched = true;
    }
    if (accepted && guessing) acceptedAfterGuess = true;
    vm::simvanta::AcceptedWords words;
    const bool withReply = replied && accepted;
    const bool sized = vm::simvanta::AcceptedKeywordWords(
        table, &args[at], static_cast<int>(subArgs.size()), withReply ? answered.reply.data() + replyAt : nullptr,
        withReply ? static_cast<int>(answered.reply.size() - replyAt) : 0, &words);
    std::vector<uint16_t> axes;
    if (accepted && MovedAxes(command, subArgs.first(sized ? static_cast<size_t>(words.arguments) : subArgs.size()),
                              &axes))
      moved->insert(moved->end(), axes.begin(), axes.end());
    if (!sized) {
      // Only its handler knew its size: what follows cannot be found.
      lost = true;
      ++walked;
      break;
    }
    if (!accepted) guessing = true;
    at += 1 + static_cast<size_t>(words.arguments);
    if (withReply) replyAt += static_cast<size_t>(words.reply);
  }
  // A guess holds when every sub-command was found, and the last one ended the request.
  const bool borneOut = !lost && !mismatched && walked == count && at == args.size() &&
                        (!replied || replyAt <= answered.reply.size());
  return (lost && walked < run) || (guessing && acceptedAfterGuess && !borneOut);
}

// The axes of the list that still move or hold moves: their Idle read in one batch (one
// transaction, however many axes), or one by one where the controller refuses the batch. An axis
// the controller cannot answer for is taken as moving, and every axis when it does not answer at
// all (a time-out, a lost card): reading them one by one would only wait that out again for each.
std::vector<uint16_t> BusyAxes(const std::vector<uint16_t>& axes, const ControllerTransaction& transact) {
  std::vector<uint16_t> busy;
  if (axes.size() > 1 && axes.size() <= 0xFF) {
    std::vector<uint32_t> batch = {kBatchKeyword | kIcmRequestTop, static_cast<uint32_t>(axes.size()), 0};
    for (uint16_t axis : axes) batch.insert(batch.end(), {kIdleKeyword | kIcmRequestTop, axis});
    std::vector<uint32_t> reply;
    // The number run, then each Idle's status word and its answer (a reply area may hold more).
    const uint16_t status = transact(batch, &reply);
    if (status == 0 && reply.size() >= 1 + 2 * axes.size() && reply[0] == axes.size()) {
      for (size_t i = 0; i < axes.size(); ++i)
        if ((reply[1 + 2 * i] >> 16) != 0 || reply[2 + 2 * i] == 0) busy.push_back(axes[i]);
      return busy;
    }
    if (status >= kFirstHostCode) return axes;
  }
  for (uint16_t axis : axes) {
    std::vector<uint32_t> reply;
    const uint32_t idle[] = {kIdleKeyword | kIcmRequestTop, axis};
    if (transact(idle, &reply) != 0 || reply.empty() || reply[0] == 0) busy.push_back(axis);
  }
  return busy;
}

}  // namespace

bool MayMoveAxes(uint32_t command) {
  const auto keyword = static_cast<uint16_t>(command & 0xFFFF);
  return IsWrite(command) && (keyword == kBatchKeyword || FindMover(keyword) != nullptr);
}

bool MovedAxes(uint32_t command, std::span<const uint32_t> args, std::vector<uint16_t>* axes) {
  axes->clear();
  if (!IsWrite(command)) return false;
  const auto keyword = static_cast<uint16_t>(command & 0xFFFF);
  const Mover* mover = FindMover(keyword);
  if (mover == nullptr || MovesNothing(keyword, args)) return false;
  size_t first = 0;
  size_t count = 0;
  switch (mover->axes) {
    case Axes::One: count = 1; break;
    case Axes::Two: count = 2; break;
    case Axes::Three: count = 3; break;
    case Axes::Listed:
      if (args.empty()) return false;
      first = 1;
      count = args[0];
      break;
  }
  if (count > args.size() - first) return false;
  for (size_t i = first; i < first + count; ++i)
    if (!AddAxis(args[i], axes)) return false;
  std::sort(axes->begin(), axes->end());
  axes->erase(std::unique(axes->begin(), axes->end()), axes->end());
  return !axes->empty();
}

void MotionLedger::Take(Owner owner, const std::vector<uint16_t>& axes) {
  for (uint16_t axis : axes) {
    holders_[axis][owner] = ++noted_;
    known_.insert(axis);
    stoppedShared_.erase(axis);
    if (aborted_) movedSinceAbort_.insert(axis);
  }
}

void MotionLedger::Note(Owner owner, const AnsweredRequest& answered) {
  if (answered.request.empty()) return;
  const uint32_t command = answered.request[0];
  if (!MayMoveAxes(command)) return;
  std::vector<uint16_t> axes;
  // A batch answered with an error of its own may still have run some of its sub-commands.
  if ((command & 0xFFFF) == kBatchKeyword) {
    const bool unknown = BatchAxes(answered, &axes);
    std::lock_guard<std::mutex> hold(lock_);
    Take(owner, axes);
    if (unknown) unknown_.insert(owner);
    return;
  }
  if (answered.answered && answered.status != 0) return;
  if (!MovedAxes(command, answered.request.subspan(1), &axes)) return;
  std::lock_guard<std::mutex> hold(lock_);
  Take(owner, axes);
}

void MotionLedger::BeforeRequest(Owner owner, std::span<const uint32_t> request, const ControllerTransaction& transact) {
  if (request.empty() || !MayMoveAxes(request[0])) return;
  std::vector<uint16_t> axes;
  bool any = false;  // a batch whose axes cannot all be found may set any axis moving
  if ((request[0] & 0xFFFF) == kBatchKeyword) {
    AnsweredRequest asSent;
    asSent.request = request;
    asSent.answered = false;
    any = BatchAxes(asSent, &axes);
    std::sort(axes.begin(), axes.end());
  } else if (!MovedAxes(request[0], request.subspan(1), &axes)) {
    return;
  }
  std::vector<uint16_t> shared;
  uint64_t readFrom = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [axis, holders] : holders_) {
      if (!any && !std::binary_search(axes.begin(), axes.end(), axis)) continue;
      if (std::any_of(holders.begin(), holders.end(), [owner](const auto& h) { return h.first != owner; }))
        shared.push_back(axis);
    }
    readFrom = noted_;
  }
  if (shared.empty()) return;
  const std::vector<uint16_t> busy = BusyAxes(shared, transact);
  std::lock_guard<std::mutex> hold(lock_);
  for (uint16_t axis : shared) {
    if (std::binary_search(busy.begin(), busy.end(), axis)) continue;
    const auto it = holders_.find(axis);
    if (it == holders_.end()) continue;
    // What was set moving before the read has ended; a request noted since may have set it moving.
    std::erase_if(it->second, [readFrom](const auto& h) { return h.second <= readFrom; });
    if (it->second.empty()) holders_.erase(it);
  }
}

MotionLedger::Left MotionLedger::Forget(Owner owner) {
  std::lock_guard<std::mutex> hold(lock_);
  Left left;
  for (auto it = holders_.begin(); it != holders_.end();) {
    if (it->second.erase(owner) != 0) {
      left.axes.push_back(it->first);
      if (!it->second.empty()) left.shared.push_back(it->first);
    }
    it = it->second.empty() ? holders_.erase(it) : std::next(it);
  }
  left.unknown = unknown_.erase(owner) != 0;
  if (left.unknown) left.known.assign(known_.begin(), known_.end());
  return left;
}

std::vector<MotionLedger::Owner> MotionLedger::Holders(uint16_t axis) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Owner> owners;
  if (const auto it = holders_.find(axis); it != holders_.end())
    for (const auto& h : it->second) owners.push_back(h.first);
  return owners;
}

bool MotionLedger::StoppedForGoneHost(uint16_t axis) const {
  std::lock_guard<std::mutex> hold(lock_);
  return stoppedShared_.count(axis) != 0 || (aborted_ && movedSinceAbort_.count(axis) == 0);
}

StoppedMotion MotionLedger::StopLeft(const Left& left, const ControllerTransaction& transact) {
  StoppedMotion result;
  if (left.Empty()) return result;
  const std::vector<uint16_t> busy = BusyAxes(left.unknown ? left.known : left.axes, transact);
  if (left.unknown) {
    // What the host moved is not known: anything moving may be its.
    if (busy.empty() && !left.known.empty()) return result;
  } else {
    if (busy.empty()) return result;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (uint16_t axis : busy)
        if (std::binary_search(left.shared.begin(), left.shared.end(), axis)) stoppedShared_.insert(axis);
    }
    std::vector<uint32_t> stop = {kDoStopKeyword | kIcmWriteFlag | kIcmRequestTop, static_cast<uint32_t>(busy.size())};
    stop.insert(stop.end(), busy.begin(), busy.end());
    std::vector<uint32_t> reply;
    result.status = transact(stop, &reply);
    if (result.status == 0) {
      // Whatever anyone had set moving there has been stopped.
      std::lock_guard<std::mutex> hold(lock_);
      for (uint16_t axis : busy) holders_.erase(axis);
      result.stopped = busy;
      return result;
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    movedSinceAbort_.clear();
  }
  const uint32_t abort[] = {kAbortKeyword | kIcmWriteFlag | kIcmRequestTop};
  std::vector<uint32_t> reply;
  result.status = transact(abort, &reply);
  result.aborted = true;
  if (result.status == 0) {
    // Nothing anyone had set moving runs on.
    std::lock_guard<std::mutex> hold(lock_);
    holders_.clear();
    unknown_.clear();
  }
  return result;
}

}  // namespace tavrixpci
