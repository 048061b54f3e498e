#pragma once
// A controller that stopped answering. Once a call has waited out its time-out, the controller
// path answers every further call at once with that failure instead of waiting on the controller
// again: a stop sequence of a dozen calls would otherwise wait a time-out on each, and every
// thread that reads the machine (the position display among them) would hang as long. Only calls
// made inside a Probe go to the controller; the first one that is answered ends the state.
// A controller that lost its state with its link (its driver gone, or the card started afresh) is
// answered the same way, so that no thread asks a dead link many times a second, or reads an
// unconfigured card's positions as the machine's; answered probes do not end that state, only a
// new connection (the link made again) does.

#include <cstdint>

namespace veld::controller_reach {

// The failure that made the controller unreachable, or 0 while it answers.
std::int32_t Unreachable();
// Notes the result of a call that went to the controller: a time-out or a lost state starts the
// state, an answer (0) ends it unless the controller's state was lost.
void NoteResult(std::int32_t result);
// Forgets the state (a connection to the controller made or closed).
void Reset();
// How many times a call's failure made the controller unreachable: a step of several calls that
// finds the count changed across them had a call that the controller did not answer (and the
// calls after it answered at once without it).
// *lastResult (when given) takes the failure of the last lapse.
std::uint64_t Lapses(std::int32_t* lastResult = nullptr);

// A result saying that the controller's answer came too late: the driver waited its ICM time for
// the card (or the controller its own) and gave up. A card starved of processor time on a loaded
// computer answers so once in a while; a driver that does not answer at all fails otherwise
// (1092, after the host's whole wait). A call answered so is made again, kLateAnswerAttempts
// times in all, before its failure counts, where making it again changes nothing on the
// controller (a read, a value set; the control path's V5Session says which).
bool IsLateAnswer(std::int32_t result);
inline constexpr int kLateAnswerAttempts = 3;

// While an object lives, the calls of its thread go to the controller whatever the state.
class Probe {
 public:
  Probe();
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  // Whether the calling thread is inside a probe.
  static bool Active();

 private:
  bool m_outer;
};

}  // namespace veld::controller_reach
