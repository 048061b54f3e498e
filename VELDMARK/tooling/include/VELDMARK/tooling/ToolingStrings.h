#pragma once
// The tooling module's texts (tool library, changers) in the program's string table; callers
// that show them (the start-up's tool library checks) register them first.
namespace veld {
void RegisterToolingStrings();
}  // namespace veld
