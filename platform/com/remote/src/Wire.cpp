/*
 * Writes and reads messages as little-endian numbers and blocks preceded by their 32-bit length.
 * The writer's fields here are appended to m_bytes through Extend or Raw; the reader's all go
 * through Take, which holds the bounds check and moves m_pos. Once a read runs past the end,
 * m_failed makes later ones yield zeros or empty blocks, so a caller can read several fields and
 * test once.
 */
#include "platform/com/remote/Wire.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vm::ipc {

void WireWriter::U16(std::uint16_t v) { PutLittleEndian(Extend(sizeof v).data(), v); }
void WireWriter::U32(std::uint32_t v) { PutLittleEndian(Extend(sizeof v).data(), v); }
void WireWriter::U64(std::uint64_t v) { PutLittleEndian(Extend(sizeof v).data(), v); }

void WireWriter::F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
void WireWriter::F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }

void WireWriter::Bytes(std::span<const std::uint8_t> bytes) {
  U32(static_cast<std::uint32_t>(bytes.size()));
  Raw(bytes.data(), bytes.size());
}

void WireWriter::Raw(const void* data, std::size_t size) {
  if (m_bytes.capacity() == 0) m_bytes.reserve(std::max(kFirstCapacity, size));
  const auto* p = static_cast<const std::uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + size);
}

// The span is good only until the next write, which may move the bytes.
std::span<std::uint8_t> WireWriter::Extend(std::size_t size) {
  if (m_bytes.capacity() == 0) m_bytes.reserve(std::max(kFirstCapacity, size));
  const std::size_t at = m_bytes.size();
  m_bytes.resize(at + size);
  return std::span<std::uint8_t>(m_bytes).subspan(at);
}

// No terminating zero is written: "abc" becomes 03 00 00 00 61 62 63.
void WireWriter::Text(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  Raw(text.data(), text.size());
}

// Overwrites four bytes already written, and does nothing when they are not all there.
void WireWriter::PatchU32(std::size_t offset, std::uint32_t v) {
  if (offset + 4 > m_bytes.size()) return;
  PutLittleEndian(m_bytes.data() + offset, v);
}

const std::uint8_t* WireReader::Take(std::size_t size) {
  // m_pos never passes the end, so the subtraction cannot wrap, as m_pos + size could for a huge
  // size.
  if (m_failed || size > m_bytes.size() - m_pos) {
    m_failed = true;
    return nullptr;
  }
  const std::uint8_t* p = m_bytes.data() + m_pos;
  m_pos += size;
  return p;
}

std::uint8_t WireReader::U8() {
  const auto* p = Take(1);
  return p ? p[0] : 0;
}

std::uint16_t WireReader::U16() {
  const auto* p = Take(2);
  return p ? GetLittleEndian<std::uint16_t>(p) : 0;
}

std::uint32_t WireReader::U32() {
  const auto* p = Take(4);
  return p ? GetLittleEndian<std::uint32_t>(p) : 0;
}

std::uint64_t WireReader::U64() {
  const auto* p = Take(8);
  return p ? GetLittleEndian<std::uint64_t>(p) : 0;
}

float WireReader::F32() { return std::bit_cast<float>(U32()); }
double WireReader::F64() { return std::bit_cast<double>(U64()); }

// The span points into the message and is not a copy. It is empty both for length zero and after a
// failure, which only m_failed tells apart.
std::span<const std::uint8_t> WireReader::Bytes() {
  const std::uint32_t size = U32();
  const auto* p = Take(size);
  return p ? std::span<const std::uint8_t>(p, size) : std::span<const std::uint8_t>();
}

std::string WireReader::Text() {
  const auto bytes = Bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::span<const std::uint8_t> WireReader::Next(std::size_t size) {
  const auto* p = Take(size);
  return p ? std::span<const std::uint8_t>(p, size) : std::span<const std::uint8_t>();
}

bool WireReader::Raw(void* out, std::size_t size) {
  const auto* p = Take(size);
  if (!p) return false;
  std::memcpy(out, p, size);
  return true;
}

}  // namespace vm::ipc
