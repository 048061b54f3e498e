#pragma once
// The message-bar help text of the run-time output and input commands (39000 + n toggles output
// n, 39300 + n shows input n): the name from the machine's configuration and its current state.
#include <optional>
#include <string>

namespace veld {
struct CtlCore;
}

inline constexpr int kIoCommandRange = 128;

// Whether an id is one of those commands.
bool IsIoCommand(int id);
// The text for such an id: empty when n maps to no controller bit; nullopt for any other id.
std::optional<std::string> IoCommandText(const veld::CtlCore& core, int id);
