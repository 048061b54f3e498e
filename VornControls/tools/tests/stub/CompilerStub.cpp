// A compiler library for the install tests: the version exports of the build's STUB_FORMAT (none
// when it is not defined) and STUB_VERSION, and a registration entry point that appends the
// library's path to the file named by VORN_COMPILER_STUB_LOG.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef STUB_FORMAT
STUB_EXPORT int16_t GetCompilerTargetFormat() { return STUB_FORMAT; }
#endif

STUB_EXPORT int16_t GetCompilerVersion() { return STUB_VERSION; }

STUB_EXPORT int32_t DllRegisterServer() {
    const char* log = std::getenv("VORN_COMPILER_STUB_LOG");
    Dl_info info{};
    if (!log || !dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return 0;
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s\n", info.dli_fname);
        std::fclose(file);
    }
    return 0;
}

STUB_EXPORT int32_t DllUnregisterServer() { return 0; }
STUB_EXPORT int32_t DllCanUnloadNow() { return 0; }
