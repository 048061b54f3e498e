#pragma once
// The abort callback the program installs on a card, so that a move retried while the card's
// buffer stays full ends when the application is leaving or a halt is asked for.
#include <functional>
#include <memory>

#include "VELDMARK/controller/inprocess/CController.h"

namespace vm::sys {
class Event;
}

namespace veld {

// Answers 1 once `exitEvent` is set (the application's exit event) or `haltRequested` answers
// true, else 0. Either may be empty.
CController::AbortCallback AbortOnExitOrHalt(std::shared_ptr<vm::sys::Event> exitEvent,
                                             std::function<bool()> haltRequested);

}  // namespace veld
