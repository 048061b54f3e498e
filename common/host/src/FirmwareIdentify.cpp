/*
 * Pulls a printable version banner out of a firmware file, whatever container holds it, and maps
 * component kinds to their names and back. IdentifyFirmwareFile reads the whole file and chooses a
 * route from its leading bytes: a binary header that stores the version text directly, a word
 * image, or colon-prefixed hex text. The last two are reduced to plain byte streams that all end
 * up in FindVersionString, which scans for known banner prefixes. The version argument carries the
 * result, and on several failures a message for the user instead, so the return value has to be
 * read along with it.
 */
#include "common/host/FirmwareIdentify.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace vm::host {

namespace firmware_ident_detail {

// Prefixes that share a first character, so a scan can skip a whole group on one byte comparison.
// A group marked fallback yields a provisional answer that a later match may still replace.
struct BannerGroup {
  char first;
  std::vector<std::string_view> prefixes;
  bool fallback;
};

const std::vector<BannerGroup>& BannerGroups() {
  // Built once on the first call and kept for the life of the program, so the returned reference
  // stays valid. The string views point at literals and own nothing. Each group's first must equal
  // the first character of all its prefixes, or those prefixes can never match.
  static const std::vector<BannerGroup> groups = {
      {'K', {"K7-BB", "K7-BT", "K7BB-", "K7BT-"}, false},
      {'V',
       {"VornMT for", "VornMT(tm) for", "Vorn(tm", "Vorn fo", "Vorn v1", "Vorn v2", "Vorn v3", "VORN/3."},
       false},
      {'I', {"IHH-"}, false},
      {'S', {"SHH-"}, false},
      {'Z', {"ZHH-"}, false},
      {'t', {"tvxVORN"}, false},
      {'v', {"vml"}, true},
  };
  return groups;
}

bool PrefixMatches(std::span<const uint8_t> rest, std::string_view prefix) {
  // The comparison is strict so that at least one byte follows the prefix, leaving room for a
  // terminator. It also rejects an empty rest before rest[0] is read. The prefix itself must not
  // be empty.
  if (prefix.size() >= rest.size()) return false;
  // The first character must match in case, the remainder in either case: "VORN V2" matches the
  // prefix "Vorn v2", but "vorn v2" does not.
  if (rest[0] != static_cast<uint8_t>(prefix[0])) return false;
  for (size_t k = 1; k < prefix.size(); ++k) {
    if (std::tolower(rest[k]) != std::tolower(static_cast<unsigned char>(prefix[k]))) return false;
  }
  return true;
}

// Fills version from the start of rest up to its NUL; FALSE when there is no NUL or nothing is
// left after trimming.
bool TakeCandidate(std::span<const uint8_t> rest, std::string& version) {
  version.clear();
  size_t k = 0;
  for (; k < rest.size() && rest[k] != 0; ++k) version.push_back(static_cast<char>(rest[k]));
  if (k == rest.size()) return false;
  // Strips line ends and full stops in any mix, so "K7-BB 1.2." followed by CR and LF becomes
  // "K7-BB 1.2". Trailing blanks are kept.
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r' || version.back() == '.')) {
    version.pop_back();
  }
  return !version.empty();
}

// Assembles the value byte by byte, so the result does not depend on the host's byte order: 01 A5
// 00 00 gives 0xA501. The caller must make sure that at + 4 does not exceed the size. The casts
// come before the shifts so that the top byte is not shifted into the sign bit of an int.
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kNotFirmware = "This is not a recognised Vorn firmware file.";

}  // namespace firmware_ident_detail

// Tries every offset as the start of a banner, including offsets inside text already taken as a
// candidate. With "vml Vorn v2.1" and a NUL, offset 0 gives a fallback candidate, then offset 4
// matches "Vorn v2" and the function returns "Vorn v2.1".
bool FindVersionString(std::span<const uint8_t> stream, std::string& version) {
  using namespace firmware_ident_detail;
  version.clear();
  for (size_t i = 0; i < stream.size(); ++i) {
    const auto rest = stream.subspan(i);
    for (const BannerGroup& group : BannerGroups()) {
      if (static_cast<uint8_t>(group.first) != stream[i]) continue;
      for (std::string_view prefix : group.prefixes) {
        if (!PrefixMatches(rest, prefix)) continue;
        if (TakeCandidate(rest, version)) {
          if (!group.fallback) return true;
          // A fallback match ends only the prefix loop. The scan goes on through the stream
          // because a preferred banner may still follow.
          break;
        }
      }
    }
  }
  return !version.empty();
}

// Handles images that carry one useful byte per 32-bit word: the low byte of each word is kept and
// the upper three are dropped, which turns spread-out text back into consecutive characters.
bool FindVersionInWordImage(std::span<const uint32_t> words, std::string& version) {
  std::vector<uint8_t> stream;
  stream.reserve(words.size());
  for (uint32_t w : words) stream.push_back(static_cast<uint8_t>(w & 0xFF));
  return FindVersionString(stream, version);
}

// Walks binary Intel HEX records: a count, two address bytes, a type, the data and a checksum,
// hence count + 5 bytes each. Data is joined in file order and the address is not consulted. Three
// streams are built because the text may be stored one character per byte, per 16-bit unit or per
// 32-bit unit.
bool FindVersionInHexRecords(std::span<const uint8_t> records, std::string& version) {
  std::array<std::vector<uint8_t>, 3> streams;
  size_t at = 0;
  while (at < records.size()) {
    const size_t count = records[at];
    if (at + count + 5 > records.size()) break;  // a truncated record carries no data
    const uint8_t type = records[at + 3];
    // Types 1, 2 and 4 are end of file and the two extended address records. Their bytes are not
    // image content and would break up a banner that runs across records.
    if (type != 1 && type != 2 && type != 4) {
      for (size_t k = 0; k < count; ++k) {
        const uint8_t byte = records[at + 4 + k];
        streams[0].push_back(byte);
        // Positions count from the start of each record, so the sparse streams rely on records
        // whose data begins on a unit boundary. A 16-byte record adds 16 bytes to the first
        // stream, 8 to the second (k = 1, 3, 5 and so on) and 4 to the third (k = 3, 7, 11, 15).
        if (k % 2 == 1) streams[1].push_back(byte);
        if (k % 4 == 3) streams[2].push_back(byte);
      }
    }
    at += count + 5;
  }
  // The dense stream is tried first, and the first stream that yields a version wins.
  for (const auto& stream : streams) {
    if (FindVersionString(stream, version)) return true;
  }
  return false;
}

// Decodes into a local buffer and moves it out at the end, so bytes is left untouched when the
// text is rejected. Empty text succeeds with no bytes.
bool HexTextToBytes(std::string_view text, std::vector<uint8_t>& bytes) {
  using namespace firmware_ident_detail;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The unsigned copy matters for the test below: where char is signed, a byte of 128 or more
    // would be negative, count as less than 32 and be skipped instead of rejected.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Colons and line ends may stand between digit pairs but not inside one. A blank is 32, so it
    // is not skipped and makes the decoding fail.
    if (c == ':' || c < 32) continue;
    const int high = HexDigit(text[i]);
    if (high < 0 || i + 1 >= text.size()) return false;
    const int low = HexDigit(text[i + 1]);
    if (low < 0) return false;
    out.push_back(static_cast<uint8_t>((high << 4) | low));
    ++i;
  }
  bytes = std::move(out);
  return true;
}

bool IdentifyFirmwareFile(const std::string& path, std::string& version) {
  using namespace firmware_ident_detail;
  version.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    char text[600];
    // The output is cut to fit the buffer, so a very long path loses its tail and the message with
    // it.
    std::snprintf(text, sizeof text, "%s : Could not find the file.", path.c_str());
    version = text;
    return false;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool result = false;
  // A file shorter than four bytes gets 0 here and can still reach the colon test further down.
  const uint32_t first = file.size() >= 4 ? ReadLe32(file, 0) : 0;
  if (file.size() >= 4 && (first == 0xA501 || first == 0xA502)) {
    // Every length in the header is checked against the file before it is used.
    size_t at = 4;
    bool valid = file.size() >= at + 4;
    if (valid) {
      const uint32_t kind = ReadLe32(file, at);
      at += 4;
      // Kind 3 places a counted block of two-byte units before the version length. With n = 5 the
      // count is at offset 8, the block fills 12 to 21, the length is at 22 and the text starts at
      // 26. For other kinds the length is at 8 and the text at 12.
      if (kind == 3) {
        valid = file.size() >= at + 4;
        if (valid) {
          const uint64_t n = ReadLe32(file, at);
          at += 4;
          // The product is taken in 64 bits because in 32 bits a count of 0x80000000 would double
          // to 0 and pass. The subtraction cannot wrap, since at was advanced only after the size
          // had been checked.
          valid = n * 2 <= file.size() - at;
          if (valid) at += static_cast<size_t>(n * 2);
        }
      }
    }
    if (valid) valid = file.size() >= at + 4;
    if (valid) {
      const uint64_t length = ReadLe32(file, at);
      at += 4;
      valid = length <= file.size() - at;
      if (valid) {
        version.assign(reinterpret_cast<const char*>(file.data() + at), static_cast<size_t>(length));
        result = true;
      }
    }
    if (!valid) {
      version = kNotFirmware;
      return false;
    }
  } else if (file.size() >= 4 && (first & 0xFFFF) == 147) {
    // Whole words only: a file of 10 bytes gives 2 words and the last 2 bytes are ignored.
    std::vector<uint32_t> words(file.size() / 4);
    for (size_t k = 0; k < words.size(); ++k) words[k] = ReadLe32(file, k * 4);
    result = FindVersionInWordImage(words, version);
  } else if (!file.empty() && file[0] == ':') {
    std::vector<uint8_t> records;
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    // Text that does not decode leaves version empty, so the caller gets the "not found" message
    // below rather than kNotFirmware.
    if (HexTextToBytes(text, records)) result = FindVersionInHexRecords(records, version);
  } else {
    version = kNotFirmware;
    return false;
  }
  if (version.empty()) version = "The version string was not found.";
  return result;
}

std::string GetComponentName(int kind) {
  switch (kind) {
    case 2: return "Firmware";
    case 4: return "FPGA";
    case 5: return "Comms";
    case 8: return "SymbolTable";
    case 9: return "APIDefinitions";
    case 10: return "EPL";
    case 11: return "FileSystemArchive";
    case 13: return "AltComms";
    case 22: return "FileSystemArchive1";
    case 23: return "FileSystemArchive2";
    default: break;
  }
  // Kinds 128 to 255 stand for archive indexes 0 to 127, so 130 gives "FileSystemArchiveIndex2".
  // Any other unlisted kind gives an empty string.
  if (kind >= 128 && kind <= 255) return GetArchiveIndexName(kind - 128);
  return {};
}

// The match is exact and case-sensitive, and 0 means no match. This is not a full inverse of
// GetComponentName: the names it gives for kinds 22, 23 and 128 to 255 are not in this table and
// also return 0.
int GetComponentKind(std::string_view name) {
  static constexpr std::pair<std::string_view, int> kKinds[] = {
      {"Firmware", 2}, {"FPGA", 4}, {"Comms", 5}, {"AltComms", 13}, {"EPL", 10},
      {"APIDefinitions", 9}, {"SymbolTable", 8}, {"FileSystemArchive", 11}};
  for (const auto& [text, kind] : kKinds) {
    if (name == text) return kind;
  }
  return 0;
}

std::string GetArchiveIndexName(int index) {
  return "FileSystemArchiveIndex" + std::to_string(index);
}

std::string GetComponentsSection() { return "Components"; }

}  // namespace vm::host
