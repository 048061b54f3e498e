#pragma once
// Shared libraries loaded by absolute path (never through the library search path) with symbol
// lookup, and the folder of the module that holds a given address.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vm::sys {

class SharedLibrary {
 public:
  // Null (reason in *error) when the path is not absolute or the library cannot be loaded.
  static std::unique_ptr<SharedLibrary> Open(const std::filesystem::path& path,
                                             std::string* error = nullptr);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  void* Symbol(const char* name) const;
  template <class F>
  F* Function(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  SharedLibrary(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::filesystem::path path_;
};

// Whether a library may be loaded into a process: an absolute path to a regular file (no link)
// that, like every folder above it, belongs to the administrator (or to `serviceUser` when one is
// given) and that neither the group nor others can write.
bool IsTrustedLibraryFile(const std::filesystem::path& path, std::optional<uid_t> serviceUser = std::nullopt);

// The file of the executable or shared library that contains `address`; empty when unknown.
std::filesystem::path ModulePathOf(const void* address);

}  // namespace vm::sys
