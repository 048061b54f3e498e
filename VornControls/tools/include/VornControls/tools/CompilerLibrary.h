#pragma once
// Compiler libraries beside the module: a system file brings "VornCompiler.dll", which becomes the
// versioned library of its target format ("VornCompiler13.dll") when it is at least as new as the
// one installed; the versioned libraries are registered for the current user.
//
// A library's version is read by loading it, which runs its code: that happens only behind the
// install-rights check, only for a regular file that neither group nor others may write, and in a
// short-lived program of its own (kCompilerVersionProgram beside the module), never in the module.
#include <string>

#include "VornControls/tools/AdminWrap.h"
#include "platform/com/ComTypes.h"

namespace vm::vorn {

inline constexpr const char* kCompilerLibraryName = "VornCompiler.dll";
inline constexpr const char* kCompilerVersionProgram = "VornCompilerVersion";

// The target format and version that the library's exports GetCompilerTargetFormat and
// GetCompilerVersion give; -1 for what cannot be read (a library that cannot be loaded or is not
// safe to load gives -1 for both, a missing export leaves its value at -1).
void ReadCompilerVersion(const std::string& libraryPath, SHORT& targetFormat, SHORT& version);

// Whether the file name has the versioned form "VornCompiler", decimal digits, ".dll" (letters
// without regard to case).
bool IsVersionedCompilerLibraryName(const std::string& fileName);

// After a system file brought a compiler library: with the administration object, moves
// "VornCompiler.dll" of the module folder to its versioned name when it is at least as new (three
// attempts), then registers every versioned library of the folder that is a regular file closed to
// group and others; other matches of "VornCompiler*.dll" are skipped and reported. Without the
// object nothing is read, moved or registered.
void InstallCompilerLibraryFile();
// The same for a given folder (with its trailing '/') and administration object.
void InstallCompilerLibraryFile(const std::string& moduleFolder, CZLVAdminWrap& admin);

}  // namespace vm::vorn
