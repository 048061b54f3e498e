// A compilation through the component, as the control module's editor makes it: the library
// registered, the class created by its program identifier, the symbol table loaded and the
// program's text handed over whole. Run by the compiler's benchmarks as a child process, whose
// peak memory and processor time they read.
//   vorn_component_compile <symbol table> <program> <compiled program>
// Exit status: 0 compiled, 1 compiled with errors, 2 the component or a file could not be used.
// The registry store is the one the environment's folders name (the benchmark points them into
// its own temporary folder).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"

namespace {

// The file read straight into the text handed over, as an editor holds it: one copy, never two.
// Empty (null) when the file cannot be read whole or does not fit a text.
vm::com::Bstr ReadText(const char* path) {
  vm::com::Bstr text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<unsigned long long>(st.st_size) < std::numeric_limits<UINT>::max()) {
    const auto size = static_cast<size_t>(st.st_size);
    text.Attach(SysAllocStringLen(nullptr, static_cast<UINT>(size)));
    size_t at = 0;
    while (!text.IsNull() && at < size) {
      const ssize_t n = ::read(fd, text.Get() + at, size - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        text.Attach(nullptr);  // shorter than its size said, or unreadable
      }
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vorn_component_compile <symbol table> <program> <compiled program>\n");
    return 2;
  }
  if (vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY) != S_OK) {
    std::fprintf(stderr, "vorn_component_compile: the component library could not be registered\n");
    return 2;
  }
  vm::com::ComPtr<IMTCompiler5> compiler;
  if (vm::com::CreateInstance(vm::compiler::com::kVersionIndependentProgId, &compiler) != S_OK) {
    std::fprintf(stderr, "vorn_component_compile: the component could not be created\n");
    return 2;
  }
  const vm::com::Bstr symbols(argv[1]);
  if (compiler->LoadSymbolTable(symbols.Get()) != S_OK) {
    std::fprintf(stderr, "vorn_component_compile: the symbol table could not be loaded\n");
    return 2;
  }
  const vm::com::Bstr object(argv[3]);
  LONG diagnostics = 0;
  {
    // The editor's text, held as the editor holds it for the length of the call.
    const vm::com::Bstr source = ReadText(argv[2]);
    if (source.IsNull()) {
      std::fprintf(stderr, "vorn_component_compile: '%s' could not be read\n", argv[2]);
      return 2;
    }
    if (compiler->CompileEx(VARIANT_TRUE, source.Get(), object.Get(), 0) != S_OK ||
        compiler->get_DiagnosticCount(&diagnostics) != S_OK) {
      std::fprintf(stderr, "vorn_component_compile: the compilation failed\n");
      return 2;
    }
  }
  int errors = 0;
  for (LONG i = 0; i < diagnostics; ++i) {
    vm::com::ComPtr<IMTDiagnostic> diagnostic;
    VARIANT_BOOL isError = VARIANT_FALSE;
    if (compiler->get_Diagnostic(i, diagnostic.ReleaseAndGetAddressOf()) == S_OK &&
        diagnostic->get_IsError(&isError) == S_OK && isError != VARIANT_FALSE) {
      ++errors;
    }
  }
  std::printf("%ld diagnostics, %d errors\n", static_cast<long>(diagnostics), errors);
  return errors == 0 ? 0 : 1;
}
