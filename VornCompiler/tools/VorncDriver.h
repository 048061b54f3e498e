#pragma once
// The command-line compiler vornc, as a function: the program is a thin main over it, and the
// golden tests run the same path in process.
#include <ostream>
#include <string>
#include <vector>

namespace vm::compiler {

class CCompiler;

// Runs vornc with `args` (without the program name), writing what it prints to `out` and its
// complaints to `err`. Returns the exit code: 0 when the compilation's list holds no error, 1 when
// it does, 2 for a usage or file error.
int RunVornc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same on an engine the caller made for this one run (the program leaves it to the process's
// end: a large program's tree goes faster with the process than node by node).
int RunVornc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CCompiler& compiler);

}  // namespace vm::compiler
