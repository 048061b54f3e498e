#include "platform/sys/Library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace vm::sys {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& path,
                                                   std::string* error) {
  if (!path.is_absolute()) {
    if (error) *error = "not an absolute path: " + path.string();
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) {
      const char* reason = ::dlerror();
      *error = reason != nullptr ? reason : ("cannot load " + path.string());
    }
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, path));
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

namespace {

// lstat, so a link in the path is never followed to a file somebody else controls. A sticky
// folder of the administrator's (as /tmp is) may be writable by all: there, only the owner of an
// entry can rename or remove it, so nobody else can put another file in its place.
bool OwnedAndClosed(const std::filesystem::path& path, bool wantFolder, std::optional<uid_t> serviceUser) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (wantFolder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
  if (info.st_uid != 0 && (!serviceUser || info.st_uid != *serviceUser)) return false;
  if (wantFolder && info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0) return true;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool IsTrustedLibraryFile(const std::filesystem::path& path, std::optional<uid_t> serviceUser) {
  if (path.empty() || !path.is_absolute()) return false;
  const std::filesystem::path normal = path.lexically_normal();
  if (normal != path) return false;  // no "." or ".." steps to hide where the file lies
  if (!OwnedAndClosed(path, false, serviceUser)) return false;
  for (std::filesystem::path folder = path.parent_path();; folder = folder.parent_path()) {
    if (!OwnedAndClosed(folder, true, serviceUser)) return false;
    if (folder == folder.root_path()) return true;
  }
}

std::filesystem::path ModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace vm::sys
