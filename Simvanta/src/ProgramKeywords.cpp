// The program-control keywords: host commands and status items of the program virtual machine,
// through the hooks it installs (66 before it has).
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::handlers {

namespace {

constexpr int32_t kCommandLoad = 8;

}  // namespace

// (command, count, values): the command's values; a load's count is its name's length in bytes
// (with the NUL) and its values are the name's words.
uint16_t WriteVornCommand(const uint32_t* args, int16_t* argsUsed) {
    const int available = *argsUsed;
    if (available < 2) return 3;
    const auto code = static_cast<int32_t>(args[0]);
    const auto count = static_cast<int32_t>(args[1]);
    const int32_t words = count < 0 ? 0 : code == kCommandLoad ? (count + 3) / 4 : count;
    if (2 + static_cast<int64_t>(words) > available) return 3;
    *argsUsed = static_cast<int16_t>(2 + words);
    return Controller().programHooks().callCommand(code, count, reinterpret_cast<const int32_t*>(args + 2));
}

uint16_t ReadVornStatus(const uint32_t* args, uint32_t* reply) {
    int32_t word = 0;
    if (const uint16_t e = Controller().programHooks().callStatus(static_cast<int32_t>(args[0]), &word)) return e;
    reply[0] = static_cast<uint32_t>(word);
    return 0;
}

}  // namespace vm::simvanta::handlers
