#include "pcidriver/simvanta/ReleaseFiles.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tavrixpci::sim {

namespace {

// File keywords of the controller's file store.
constexpr uint16_t kKeywordFileOpen = 860;
constexpr uint16_t kKeywordFileClose = 861;
constexpr uint16_t kKeywordFileData = 862;
constexpr uint8_t kWrite = 1;
constexpr uint32_t kOpenForWriting = 1;
constexpr uint32_t kOpenRequestWords = 20;
// Data bytes of one write: well within a request packet.
constexpr size_t kChunkBytes = 768;

// Bytes packed four to a word, low byte first, the last word padded with zeros.
std::vector<uint32_t> PackBytes(const char* bytes, size_t count) {
  std::vector<uint32_t> words((count + 3) / 4, 0);
  for (size_t i = 0; i < count; ++i)
    words[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * (i % 4));
  return words;
}

IcmReply Call(const KeywordHandler& controller, uint16_t keyword, uint8_t flags, std::vector<uint32_t> words) {
  IcmRequest request;
  request.keyword = keyword;
  request.flags = flags;
  request.words = std::move(words);
  return controller(request);
}

// Open (name length with its NUL, the name packed, type, mode, size; 20 words in all), write in
// chunks (handle, byte count, the bytes packed), close (handle).
int16_t WriteFile(const KeywordHandler& controller, const std::string& name, uint32_t type, const char* data,
                  size_t size) {
  std::vector<uint32_t> open = {static_cast<uint32_t>(name.size() + 1)};
  const std::vector<uint32_t> packedName = PackBytes(name.c_str(), name.size() + 1);
  open.insert(open.end(), packedName.begin(), packedName.end());
  open.insert(open.end(), {type, kOpenForWriting, static_cast<uint32_t>(size)});
  open.resize(kOpenRequestWords, 0);
  const IcmReply opened = Call(controller, kKeywordFileOpen, 0, open);
  if (opened.status != 0) return opened.status;
  if (opened.words.empty()) return 1;
  const uint32_t handle = opened.words[0];
  int16_t status = 0;
  for (size_t at = 0; status == 0 && at < size; at += kChunkBytes) {
    const size_t count = std::min(kChunkBytes, size - at);
    std::vector<uint32_t> write = {handle, static_cast<uint32_t>(count)};
    const std::vector<uint32_t> bytes = PackBytes(data + at, count);
    write.insert(write.end(), bytes.begin(), bytes.end());
    status = Call(controller, kKeywordFileData, kWrite, write).status;
  }
  const int16_t closed = Call(controller, kKeywordFileClose, kWrite, {handle}).status;
  return status != 0 ? status : closed;
}

}  // namespace

int16_t InstallReleaseFiles(const KeywordHandler& controller) {
  return WriteFile(controller, kSymbolTableFileName, kSymbolTableFileType, kSimvantaSymbolTable,
                   std::strlen(kSimvantaSymbolTable));
}

}  // namespace tavrixpci::sim
