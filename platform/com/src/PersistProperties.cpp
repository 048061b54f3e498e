/*
 * Writes a property bag as a compact byte stream and reads it back. The stream is a four-byte
 * magic and a 32-bit item count, then for each item a 16-bit name length, the name, a 16-bit type
 * and the value, with the numbers in little-endian order. Saving appends to the output. Loading
 * fills a temporary bag and replaces the caller's only after the entire stream has parsed.
 */
#include "platform/com/PersistProperties.h"

#include <bit>
#include <cstring>
#include <string>

namespace vm::com {

namespace {

constexpr char kMagic[4] = {'V', 'P', 'B', '1'};

// Emits the low byte first, whatever the host's byte order: 0x0102 in two bytes becomes 02 01.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool Take(int count, uint64_t* value) {
    // m_at never passes the end, so this subtraction cannot wrap, whereas adding a huge count to
    // m_at could.
    if (m_bytes.size() - m_at < static_cast<size_t>(count)) return false;
    *value = 0;
    for (int k = 0; k < count; ++k) *value |= static_cast<uint64_t>(m_bytes[m_at + k]) << (8 * k);
    m_at += static_cast<size_t>(count);
    return true;
  }
  bool Text(size_t count, std::string* text) {
    if (m_bytes.size() - m_at < count) return false;
    text->assign(reinterpret_cast<const char*>(m_bytes.data() + m_at), count);
    m_at += count;
    return true;
  }
  bool AtEnd() const { return m_at == m_bytes.size(); }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_at = 0;
};

}  // namespace

void SavePropertyStream(const PropertyBag& bag, std::vector<uint8_t>& out) {
  out.insert(out.end(), kMagic, kMagic + 4);
  // The count precedes the items but is known only once unsupported types have been skipped, so
  // the items are collected here first.
  std::vector<uint8_t> body;
  uint32_t count = 0;
  bag.ForEach([&](const std::string& name, const VARIANT& value) {
    std::vector<uint8_t> item;
    switch (value.vt) {
      case VT_BOOL: PutLe(item, static_cast<uint16_t>(value.boolVal), 2); break;
      case VT_I2: PutLe(item, static_cast<uint16_t>(value.iVal), 2); break;
      case VT_I4: PutLe(item, static_cast<uint32_t>(value.lVal), 4); break;
      case VT_R8: PutLe(item, std::bit_cast<uint64_t>(value.dblVal), 8); break;
      case VT_BSTR: {
        const std::string_view text = BstrView(value.bstrVal);
        PutLe(item, text.size(), 4);
        item.insert(item.end(), text.begin(), text.end());
        break;
      }
      default: return;  // a type the stream does not carry
    }
    PutLe(body, name.size(), 2);
    body.insert(body.end(), name.begin(), name.end());
    PutLe(body, value.vt, 2);
    body.insert(body.end(), item.begin(), item.end());
    ++count;
  });
  PutLe(out, count, 4);
  out.insert(out.end(), body.begin(), body.end());
}

bool LoadPropertyStream(std::span<const uint8_t> stream, PropertyBag& bag) {
  if (stream.size() < 4 || std::memcmp(stream.data(), kMagic, 4) != 0) return false;
  Reader in(stream.subspan(4));
  uint64_t count = 0;
  if (!in.Take(4, &count)) return false;
  PropertyBag loaded;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t length = 0, type = 0;
    std::string name;
    if (!in.Take(2, &length) || !in.Text(length, &name) || !in.Take(2, &type)) return false;
    Variant value;
    uint64_t raw = 0;
    switch (type) {
      case VT_BOOL:
        if (!in.Take(2, &raw)) return false;
        value = Variant(static_cast<int16_t>(raw) != 0);
        break;
      case VT_I2:
        if (!in.Take(2, &raw)) return false;
        value = Variant(static_cast<SHORT>(raw));
        break;
      case VT_I4:
        if (!in.Take(4, &raw)) return false;
        // Going through 32 unsigned bits restores the sign: -1 is stored as FF FF FF FF and comes
        // back as -1.
        value = Variant(static_cast<LONG>(static_cast<uint32_t>(raw)));
        break;
      case VT_R8:
        if (!in.Take(8, &raw)) return false;
        value = Variant(std::bit_cast<double>(raw));
        break;
      case VT_BSTR: {
        std::string text;
        if (!in.Take(4, &raw) || !in.Text(raw, &text)) return false;
        value = Variant(text);
        break;
      }
      // The stream gives no length for an unknown type, so there is no way to step over it to the
      // next item.
      default:
        return false;
    }
    loaded.Write(name, value);
  }
  // Bytes left after the last item mean the count and the content disagree, so the stream is
  // refused.
  if (!in.AtEnd()) return false;
  bag = std::move(loaded);
  return true;
}

}  // namespace vm::com
