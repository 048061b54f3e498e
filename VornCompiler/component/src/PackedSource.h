#pragma once
// A program text kept packed between calls, in chunks packed one at a time: a large program is
// tens of megabytes, of which its packed form is a fraction, and no chunk ever needs room for
// the whole text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm::compiler::com {

class CPackedSource {
 public:
  // Replaces what is held by `text`, packed. False (nothing held) when a chunk cannot be packed.
  bool Pack(std::string_view text);
  // The text again; nullopt when nothing is held or a chunk does not unpack to its length.
  std::optional<std::string> Unpack() const;
  bool Held() const { return held_; }
  void Clear();

 private:
  std::vector<std::vector<uint8_t>> chunks_;
  size_t length_ = 0;
  bool held_ = false;
};

}  // namespace vm::compiler::com
