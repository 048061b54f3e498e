/*
 * Writes assembler source for two looping programs, with numbers and labels pasted into the text
 * for AssembleText. Both loops test their counter after the body, so a count of 0 still runs it
 * once.
 */
#include "common/vm/testing/TestPrograms.h"

namespace vm::vvm::testing {

std::string KeywordLoopProgram(uint32_t tasks, uint32_t callsPerTask, const std::string& endLine) {
    std::string t = ".globals 8\n.const n " + std::to_string(callsPerTask) + "\n";
    if (!endLine.empty()) t += ".const endline \"" + endLine + "\" " + std::to_string(endLine.size() + 8) + "\n";
    // Declared in order, so task k is the one that `run k` starts and `stop k` ends.
    for (uint32_t k = 0; k < tasks; ++k) t += ".task t" + std::to_string(k) + "\n";
    for (uint32_t k = 0; k < tasks; ++k) {
        const std::string g = std::to_string(k);
        t += "t" + g + ":\n";
        if (k == 0)
            for (uint32_t o = 1; o < tasks; ++o) t += "  run " + std::to_string(o) + "\n";
        t += "l" + g + ":\n  pushga " + g + "\n  kw 0\n  word 0x00004000\n  store\n";
        t += "  pushga " + std::to_string(4 + k) + "\n  addat.i 1\n";
        t += "  pushg " + std::to_string(4 + k) + "\n  pushc n\n  lt.ii\n  jt l" + g + "\n";
        t += k == 0 ? "  jump w\n" : "  stop " + g + "\n";
    }
    t += "w:\n";
    // Task 0 polls each other task in turn and moves on when its state is false, so the end line
    // comes after the others have stopped.
    for (uint32_t o = 1; o < tasks; ++o)
        t += "w" + std::to_string(o) + ":\n  state " + std::to_string(o) + "\n  jt w" + std::to_string(o) + "\n";
    if (!endLine.empty()) t += "  pushca endline\n  print.s 0x01\n";
    t += "  stop 0\n";
    return t;
}

std::string PrintLoopProgram(const std::string& line, uint32_t times) {
    return ".globals 1\n.const line \"" + line + "\" " + std::to_string(line.size() + 2) + "\n.const n " +
           std::to_string(times) +
           "\nl:\n  pushca line\n  print.s 0x01\n  pushga 0\n  addat.i 1\n  pushg 0\n  pushc n\n"
           "  lt.ii\n  jt l\n  stop 0\n";
}

}  // namespace vm::vvm::testing
