/*
 * Installs the compiler library that lies in the module folder and registers the versioned ones. A
 * separate program reads a library's target format and version; the new library is then moved to a
 * name holding its format, unless a newer one is already there. Moving and registering go through
 * the administration object, so nothing happens without a connection to it.
 */
#include "VornControls/tools/CompilerLibrary.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "VornControls/tools/ModuleFolder.h"
#include "platform/com/HResult.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Library.h"
#include "platform/sys/Process.h"

namespace vm::vorn {

namespace compiler_detail {

// Long enough for any library's start-up; a program still running then is ended.
constexpr uint32_t kVersionReadMs = 10000;
constexpr int kMoveAttempts = 3;
constexpr uint32_t kInUseWaitMs = 1000;

void Report(const std::string& text) { std::fprintf(stderr, "VornControls: %s\n", text.c_str()); }

}  // namespace compiler_detail

// Both results stay -1 unless the program ends in time with exit code 0 and prints two usable
// numbers, so callers take a format of -1 as unreadable.
void ReadCompilerVersion(const std::string& libraryPath, SHORT& targetFormat, SHORT& version) {
    targetFormat = -1;
    version = -1;
    if (!sys::IsProtectedEntry(libraryPath)) return;
    std::string output;
    const auto code = sys::RunProcessForOutput(GetModuleFolder() + kCompilerVersionProgram, {libraryPath}, &output,
                                               compiler_detail::kVersionReadMs);
    if (!code || *code != 0) return;
    std::istringstream fields(output);
    int format = -1;
    int number = -1;
    // Read as int and range-checked first, so 40000 is refused here and not wrapped to a negative
    // SHORT.
    if (!(fields >> format >> number) || format < -32768 || format > 32767 || number < -32768 || number > 32767) return;
    targetFormat = static_cast<SHORT>(format);
    version = static_cast<SHORT>(number);
}

bool IsVersionedCompilerLibraryName(const std::string& fileName) {
    static constexpr std::string_view kStem = "VornCompiler";
    static constexpr std::string_view kSuffix = ".dll";
    // Equal length would mean no digits at all: "VornCompiler.dll" is refused,
    // "VornCompiler12.dll" accepted.
    if (fileName.size() <= kStem.size() + kSuffix.size()) return false;
    if (!sys::EqualsNoCase(std::string_view(fileName).substr(0, kStem.size()), kStem)) return false;
    if (!sys::EqualsNoCase(std::string_view(fileName).substr(fileName.size() - kSuffix.size()), kSuffix)) return false;
    for (std::size_t i = kStem.size(); i < fileName.size() - kSuffix.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(fileName[i]))) return false;
    return true;
}

void InstallCompilerLibraryFile() { InstallCompilerLibraryFile(GetModuleFolder(), TheAdminWrap()); }

void InstallCompilerLibraryFile(const std::string& moduleFolder, CZLVAdminWrap& admin) {
    using namespace compiler_detail;
    // Loading a library runs its code: nothing is loaded, moved or registered without the rights.
    if (!admin.Connect()) return;
    const std::string source = moduleFolder + kCompilerLibraryName;
    SHORT format = -1;
    SHORT version = -1;
    std::error_code error;
    // symlink_status looks at the entry itself, so a link counts as existing even when its target
    // is gone.
    if (std::filesystem::exists(std::filesystem::symlink_status(source, error))) ReadCompilerVersion(source, format, version);
    if (format != -1) {
        char name[64];
        std::snprintf(name, sizeof name, "VornCompiler%d.dll", format);
        const std::string destination = moduleFolder + name;
        SHORT installedFormat = -1;
        SHORT installedVersion = -1;
        if (std::filesystem::exists(std::filesystem::symlink_status(destination, error)))
            ReadCompilerVersion(destination, installedFormat, installedVersion);
        // An equal version is installed again, and a missing library counts as -1. Version 152
        // replaces 150 or 152 but not 153.
        if (version >= installedVersion) {
            // After three failed attempts the installed library stays and the work goes on with
            // registration.
            for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
                if (admin.MoveFile(source, destination)) break;
                if (admin.GetLastResult() == kAdminSharingViolation && sys::IsProtectedEntry(destination)) {
                    // The installed library may still be loaded: give it time when it says it is in use.
                    auto library = sys::SharedLibrary::Open(destination);
                    auto* canUnloadNow = library ? library->Function<HRESULT()>("DllCanUnloadNow") : nullptr;
                    if (canUnloadNow && canUnloadNow() == S_FALSE) sys::SleepMs(kInUseWaitMs);
                }
                sys::SleepMs(1);
            }
        }
    }
    // Runs whether or not anything was moved, so libraries of other formats are registered as
    // well, and one failed registration does not stop the rest.
    for (const std::filesystem::path& path : sys::FindFilesNoCase(moduleFolder, "VornCompiler*.dll")) {
        const std::string name = path.filename().string();
        // Skipped without a report, since the source library may still be here when it was not
        // moved.
        if (sys::EqualsNoCase(name, kCompilerLibraryName)) continue;
        // Only the libraries an install writes are registered, not whatever else lies there.
        if (!IsVersionedCompilerLibraryName(name) || !sys::IsProtectedEntry(path)) {
            Report("not registering " + path.string() +
                   ": not a versioned compiler library, or a link or a file that others may write");
            continue;
        }
        admin.RegisterFile(path.string());
    }
}

}  // namespace vm::vorn
