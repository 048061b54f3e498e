#pragma once
// A program file read whole for vornc into memory of its own, 2 MiB aligned and advised into huge
// pages: a long program's text is megabytes, and taken page by page each page of it costs a fault.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vm::compiler {

class CSourceText {
 public:
  CSourceText() = default;
  CSourceText(CSourceText&& other) noexcept;
  CSourceText& operator=(CSourceText&& other) noexcept;
  CSourceText(const CSourceText&) = delete;
  CSourceText& operator=(const CSourceText&) = delete;
  ~CSourceText();

  std::string_view Text() const { return {data_, size_}; }

  // The whole file, as the file reader of the platform reads it: only a regular file, opened
  // without waiting, read to its end however its length changes meanwhile. Nothing when it
  // cannot be opened or read (errno tells why).
  static std::optional<CSourceText> Read(const std::filesystem::path& path);

 private:
  // Room for `capacity` bytes at least, the text so far kept; false when no memory is left.
  bool Reserve(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

}  // namespace vm::compiler
