#pragma once
// Program texts for the text assembler that more than one test or timed run needs.
#include <cstdint>
#include <string>

namespace vm::vvm::testing {

// `tasks` tasks, each reading keyword 0 `callsPerTask` times into its own global (task k counts
// in global 4 + k); task 0 starts the others, waits until they have stopped and ends the run.
// At most four tasks. A non-empty `endLine` is printed on terminal 0 by task 0 at the end.
std::string KeywordLoopProgram(uint32_t tasks, uint32_t callsPerTask, const std::string& endLine = {});

// One task printing `line` (followed by a line break) `times` times on terminal 0.
std::string PrintLoopProgram(const std::string& line, uint32_t times);

}  // namespace vm::vvm::testing
