// Field-by-field encoding of frame bodies: integers little-endian with explicit sizes, floats by
// their bit patterns, texts and byte runs with a 32-bit length in front. A reader never reads
// past the end of its bytes: a short or inconsistent body makes it fail, and it stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::ipc {

// An unsigned integer as its little-endian bytes, and back: the order of every field on the wire.
template <typename Value>
void PutLittleEndian(std::uint8_t* out, Value v) {
  for (std::size_t b = 0; b < sizeof(Value); ++b) out[b] = static_cast<std::uint8_t>(v >> (8 * b));
}

template <typename Value>
Value GetLittleEndian(const std::uint8_t* in) {
  Value v = 0;
  for (std::size_t b = 0; b < sizeof(Value); ++b) v |= static_cast<Value>(static_cast<Value>(in[b]) << (8 * b));
  return v;
}

class WireWriter {
 public:
  // The first bytes written take room for a whole small frame: a body written field by field
  // costs one allocation, not one each time its bytes double.
  static constexpr std::size_t kFirstCapacity = 256;

  void U8(std::uint8_t v) { Raw(&v, 1); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  void F32(float v);
  void F64(double v);
  void Bytes(std::span<const std::uint8_t> bytes);  // length, then the bytes
  void Raw(const void* data, std::size_t size);     // the bytes only
  // Appends `size` bytes and gives them to the caller to fill: a run of fields in one step.
  std::span<std::uint8_t> Extend(std::size_t size);
  void Text(std::string_view text);                 // length, then the bytes
  // Overwrites a 32-bit field written earlier (a count known only afterwards).
  void PatchU32(std::size_t offset, std::uint32_t v);

  std::size_t Size() const { return m_bytes.size(); }
  const std::vector<std::uint8_t>& Data() const { return m_bytes; }
  std::vector<std::uint8_t>&& Take() { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  float F32();
  double F64();
  // A length-prefixed run; an empty view when it would run past the end (and the reader fails).
  std::span<const std::uint8_t> Bytes();
  std::string Text();
  bool Raw(void* out, std::size_t size);
  // The next `size` bytes, for the caller to read field by field; empty when they would run past
  // the end (and the reader fails).
  std::span<const std::uint8_t> Next(std::size_t size);

  bool Failed() const { return m_failed; }
  void Fail() { m_failed = true; }
  std::size_t Remaining() const { return m_failed ? 0 : m_bytes.size() - m_pos; }
  // True when every byte was read and nothing failed.
  bool AtEnd() const { return !m_failed && m_pos == m_bytes.size(); }

 private:
  const std::uint8_t* Take(std::size_t size);
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  bool m_failed = false;
};

}  // namespace vm::ipc
