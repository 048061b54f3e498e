#pragma once
// The driver's diagnostic output, the stand-in of the kernel debugger: formatted lines go to one
// process-wide sink. Nothing is printed until a sink is installed (the driver program installs
// standard error; tests install a collector).
#include <functional>
#include <string_view>

namespace vm::kernel {

using DebugSink = std::function<void(std::string_view text)>;

// Installs the sink (an empty function discards the output); returns the previous one.
DebugSink SetDebugSink(DebugSink sink);

// printf-style; the text is passed to the sink as formatted (line ends are the caller's).
void DbgPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The framework's verifier check: prints "<module>: assertion failed: <what>" when `ok` is false.
void VerifierAssert(bool ok, const char* module, const char* what);

}  // namespace vm::kernel
