/*
 * Wraps a registry key behind calls that return 1 for success and 0 for failure. The object
 * remembers root and path apart from the open key, so a write can create the key later if opening
 * it failed. Reads and writes funnel through QueryValue and SetValue, which convert between text
 * stored without a terminator and callers' buffers that include one.
 */
#include "VELDMARK/core/RegHelper.h"

#include <cstring>

using vm::profile::RegKey;
using vm::profile::RegType;
using vm::profile::RegValue;

CRegHelper::CRegHelper(const char* path, bool openOnly, Root root) : root_(root) {
  if (path != nullptr) {
    Open(path, openOnly);
  }
}

CRegHelper::~CRegHelper() { Close(); }

int CRegHelper::Open(const char* path, bool openOnly, std::optional<Root> root) {
  Close();
  if (root) {
    root_ = *root;
  }
  // Root and path are kept even when no key opens, since SetValue builds the key from them.
  path_ = path == nullptr ? "" : path;
  key_ = RegKey::Open(root_, path_);
  if (!key_ && !openOnly) {
    key_ = RegKey::Create(root_, path_);
  }
  return key_ ? 1 : 0;
}

int CRegHelper::Close() {
  key_.reset();
  return 1;
}

int CRegHelper::OpenSubKey(const char* name, CRegHelper& target, bool openOnly) {
  std::string path = path_;
  // Adds the separator unless the name brings its own, so "A" with "B" or "\B" gives "A\B".
  if (name != nullptr && name[0] != '\\') {
    path += "\\";
  }
  path += name == nullptr ? "" : name;
  return target.Open(path.c_str(), openOnly, root_);
}

int CRegHelper::Reopen(std::optional<Root> root, const char* path, bool openOnly) {
  Close();
  if (root) {
    root_ = *root;
  }
  if (path == nullptr) {
    return 1;
  }
  return Open(path, openOnly);
}

int CRegHelper::QueryValue(const char* name, std::uint32_t* type, void* data,
                           std::uint32_t* size) {
  if (!key_) {
    return 0;
  }
  const auto value = key_->GetValue(name == nullptr ? "" : name);
  if (!value) {
    return 0;
  }
  std::string bytes = value->data;
  // Callers get C strings: a stored "abc" is reported and copied as 4 bytes.
  if (value->type == RegType::String || value->type == RegType::ExpandString) {
    bytes.push_back('\0');
  }
  if (type != nullptr) {
    *type = static_cast<std::uint32_t>(value->type);
  }
  // Without a size the room in the buffer is unknown, so only a pure existence or type query
  // succeeds.
  if (size == nullptr) {
    return data == nullptr ? 1 : 0;
  }
  // The needed size is reported even when the data does not fit. With room for 2 bytes, "abc" sets
  // the size to 4, copies nothing and returns 0.
  const std::uint32_t room = *size;
  *size = static_cast<std::uint32_t>(bytes.size());
  if (data == nullptr) {
    return 1;
  }
  if (bytes.size() > room) {
    return 0;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  return 1;
}

int CRegHelper::SetValue(const char* name, std::uint32_t type, const void* data,
                         std::uint32_t size) {
  if (!key_ && !path_.empty()) {
    key_ = RegKey::Create(root_, path_);
  }
  if (!key_) {
    return 0;
  }
  RegValue value;
  value.name = name == nullptr ? "" : name;
  value.type = static_cast<RegType>(type);
  if (data != nullptr) {
    value.data.assign(static_cast<const char*>(data), size);
  }
  // Drops one trailing terminator, the one QueryValue adds back, so a round trip does not lengthen
  // the text.
  if ((value.type == RegType::String || value.type == RegType::ExpandString) &&
      !value.data.empty() && value.data.back() == '\0') {
    value.data.pop_back();
  }
  return key_->SetValue(value) ? 1 : 0;
}

int CRegHelper::ReadValue(const char* name, void* data, std::uint32_t size,
                          std::uint32_t* sizeOut) {
  std::uint32_t got = size;
  const int ok = QueryValue(name, nullptr, data, &got);
  if (ok != 0 && sizeOut != nullptr) {
    *sizeOut = got;
  }
  return ok;
}

int CRegHelper::WriteBinary(const char* name, const void* data, std::uint32_t size) {
  return SetValue(name, static_cast<std::uint32_t>(RegType::Binary), data, size);
}
