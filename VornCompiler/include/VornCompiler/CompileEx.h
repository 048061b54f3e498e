#pragma once
// One compilation of a program text as the component's CompileEx runs it: the text in memory, the
// compiled program to a file (or discarded), the file deleted when the list holds an error, the
// source appended on request.
#include <cstdint>
#include <string>
#include <string_view>

#include "VornCompiler/Compiler.h"

namespace vm::compiler {

// Flags of CompileEx.
inline constexpr int32_t kAppendSource = 0x1;  // append the source after the compiled program
inline constexpr int32_t kAppendPacked = 0x2;  // with kAppendSource: append it as a packed block

// Compiles `source` (8-bit text) on `compiler`. With an object file name, a compilation without
// errors writes the program there (warnings do not matter), followed by the byte 0x00 and the source
// text (kAppendSource) or the byte 0x01 and the source as a packed block (kAppendSource |
// kAppendPacked); a compilation with errors leaves no file at that name. Without a name the output
// is discarded. The outcome is in compiler.Diagnostics(); the result is false only when a file
// that should have been written could not be.
bool CompileEx(CCompiler& compiler, bool generateCode, std::string_view source, const std::string& objectFile,
               int32_t flags);

}  // namespace vm::compiler
