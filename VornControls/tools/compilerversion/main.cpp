// Reads a compiler library's version exports in a program of its own, so that the library's code
// never runs inside the control module. Prints "<target format> <version>", -1 for a missing
// export; ends with 1 (and "-1 -1") when the library cannot be loaded.
#include <cstdint>
#include <cstdio>

#include "platform/sys/Library.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto library = vm::sys::SharedLibrary::Open(argv[1]);
    if (!library) {
        std::puts("-1 -1");
        return 1;
    }
    using Export = int16_t();
    auto* format = library->Function<Export>("GetCompilerTargetFormat");
    auto* version = library->Function<Export>("GetCompilerVersion");
    std::printf("%d %d\n", format ? format() : -1, version ? version() : -1);
    return 0;
}
