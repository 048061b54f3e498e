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
