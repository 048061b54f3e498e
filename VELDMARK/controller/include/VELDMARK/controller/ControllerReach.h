#pragma once
// A controller that stopped answering. Once a call has waited out its time-out, the controller
// path answers every further call at once with that failure instead of waiting on the controller
// again: a stop sequence of a dozen calls would otherwise wait a time-out on each, and every
// thread that reads the machine (the position display among them) would hang as long. Only calls
// made inside a Probe go to the controller; the first one that is answered ends the state.

#include <cstdint>

namespace veld::controller_reach {

// The failure that made the controller unreachable, or 0 while it answers.
std::int32_t Unreachable();
// Notes the result of a call that went to the controller: a time-out starts the state, an answer
// (0) ends it.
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
