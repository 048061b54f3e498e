#pragma once
// A registry key wrapper over the platform's registry store. Registry operations answer 1 on
// success and 0 on failure, and a failed Open leaves no key open.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/profile/Registry.h"

class CRegHelper {
 public:
  using Root = vm::profile::Hive;

  // Stores the root; with a path it opens it.
  CRegHelper(const char* path = nullptr, bool openOnly = true,
             Root root = Root::CurrentUser);
  virtual ~CRegHelper();
  CRegHelper(const CRegHelper&) = delete;
  CRegHelper& operator=(const CRegHelper&) = delete;

  // Closes any open key, replaces the root when given and opens the path; when the key does not
  // exist and openOnly is false it is created.
  int Open(const char* path, bool openOnly, std::optional<Root> root = std::nullopt);
  // 1 when no key is open afterwards.
  int Close();
  bool IsOpen() const { return key_.has_value(); }

  // Opens, in target, this object's path + "\" + name under this object's root.
  virtual int OpenSubKey(const char* name, CRegHelper& target, bool openOnly);
  // Closes, replaces the root when given and opens the path when given (no path: 1).
  virtual int Reopen(std::optional<Root> root, const char* path, bool openOnly);
  // Copies the value into data (at most *size bytes; *size becomes the value's size). Strings
  // come with their terminating zero. 0 when no key is open, the value is missing or data is too
  // small.
  virtual int QueryValue(const char* name, std::uint32_t* type, void* data, std::uint32_t* size);
  // Opens (creating) the stored path first when no key is open, then sets the value.
  virtual int SetValue(const char* name, std::uint32_t type, const void* data, std::uint32_t size);

  int ReadValue(const char* name, void* data, std::uint32_t size, std::uint32_t* sizeOut);
  int WriteBinary(const char* name, const void* data, std::uint32_t size);

  const std::string& GetPath() const { return path_; }
  Root GetRoot() const { return root_; }

 private:
  Root root_;
  std::optional<vm::profile::RegKey> key_;
  std::string path_;
};
