/*
 * Builds the device names of the older driver's cards and turns request records and firmware
 * images into byte streams and back. The encoders append to the caller's buffer, so what already
 * stands there, such as a card index, is kept. The decoders read the fields in the same order and
 * check announced counts against the bytes left before sizing a vector, so each pair has to change
 * together. A keyword request has no layout of its own: it is packed into a request record.
 */
#include "oldercard/OlderDriverInterface.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/com/remote/Wire.h"

namespace olderdriver {

std::string IsaDeviceName(uint16_t address) {
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\Tavrix%X", static_cast<unsigned>(address));
  return name;
}

std::string PciDeviceName(int index, int generation) {
  return (generation == 2 ? "\\\\.\\TavrixPCI_2" : "\\\\.\\TavrixPCI") + std::to_string(index);
}

size_t MaxOutputLength(uint32_t code) {
  switch (code) {
    // The status plus the largest reply a 16-bit byte count can announce.
    case IOCTL_TAVRIXPCI_SHARED_CALL_ICM: return 4 + 0xFFFF;
    case IOCTL_TAVRIXPCI_NT_UPLOAD_PROGRAM: return 8 + kMaxUploadBytes;
    default: return 16;
  }
}

void EncodeTransact(const TransactRecord& r, std::vector<uint8_t>& out) {
  vm::ipc::WireWriter w;
  w.U16(r.function);
  w.U16(r.requestBytes);
  w.U16(r.replyBytes);
  w.U16(r.segmentCount);
  for (int16_t length : r.segmentLengths) w.I16(length);
  // Fills the header to 16 bytes (4 x 2 + 3 x 2 + 2), so the request words start on a 4-byte
  // boundary.
  w.U16(0);
  for (uint32_t word : r.words) w.U32(word);
  for (const auto& segment : r.segments) {
    for (float f : segment) w.U32(std::bit_cast<uint32_t>(f));
  }
  out.insert(out.end(), w.Data().begin(), w.Data().end());
}

// Fills the record as it reads, so after a false return it may hold part of the input.
bool DecodeTransact(std::span<const uint8_t> in, TransactRecord* r) {
  vm::ipc::WireReader rd(in);
  r->function = rd.U16();
  r->requestBytes = rd.U16();
  r->replyBytes = rd.U16();
  r->segmentCount = rd.U16();
  for (int16_t& length : r->segmentLengths) length = rd.I16();
  rd.U16();
  if (rd.Failed() || r->requestBytes % 4 != 0 || r->replyBytes % 4 != 0 || r->segmentCount > 3) return false;
  size_t floats = 0;
  for (int i = 0; i < 3; ++i) {
    const int16_t length = r->segmentLengths[static_cast<size_t>(i)];
    if (length < 0 || (i >= r->segmentCount && length != 0)) return false;
    floats += static_cast<size_t>(length);
  }
  // Must hold before the resizes below: 8 request bytes and one segment of 3 floats need exactly 8
  // + 12 = 20 bytes here.
  if (rd.Remaining() != r->requestBytes + 4 * floats) return false;
  r->words.resize(r->requestBytes / 4u);
  for (uint32_t& word : r->words) word = rd.U32();
  for (int i = 0; i < 3; ++i) {
    auto& segment = r->segments[static_cast<size_t>(i)];
    segment.resize(static_cast<size_t>(r->segmentLengths[static_cast<size_t>(i)]));
    for (float& f : segment) f = std::bit_cast<float>(rd.U32());
  }
  return rd.AtEnd();
}

bool EncodeKeywordRequest(uint16_t keyword, bool write, std::span<const uint8_t> request, uint16_t replyBytes,
                          std::vector<uint8_t>& out) {
  constexpr size_t kHeaderBytes = 8;  // keyword and write flag
  constexpr size_t kMaxBytes = 0xFFFC;
  // Rounds up to whole words: 5 request bytes give 5 + 8 + 3 = 16, so 4 words, two of them the
  // header.
  const size_t requestBytes = (request.size() + kHeaderBytes + 3) & ~size_t{3};
  if (requestBytes > kMaxBytes) return false;
  TransactRecord record;
  record.function = kKeywordRequest;
  record.requestBytes = static_cast<uint16_t>(requestBytes);
  // Rounding 0xFFFE up gives 0x10000, which would become 0 in 16 bits; the limit keeps it at
  // 0xFFFC.
  record.replyBytes = static_cast<uint16_t>(std::min<size_t>((size_t{replyBytes} + 3) & ~size_t{3}, kMaxBytes));
  record.words.assign(requestBytes / 4, 0);
  record.words[0] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(keyword)));
  record.words[1] = write ? 1u : 0u;
  // The first byte lands in the lowest bits: 01 02 03 becomes 0x00030201.
  for (size_t i = 0; i < request.size(); ++i) record.words[2 + i / 4] |= static_cast<uint32_t>(request[i]) << (8 * (i % 4));
  EncodeTransact(record, out);
  return true;
}

void EncodeSections(const SectionImage& image, std::vector<uint8_t>& out) {
  vm::ipc::WireWriter w;
  w.U32(static_cast<uint32_t>(image.blocks.size()));
  w.U32(image.entryPoint);
  w.I32(image.loadMode);
  for (size_t i = 0; i < image.blocks.size(); ++i) {
    // A block without an address of its own is sent with 0; addresses beyond the last block are
    // dropped.
    w.U32(i < image.addresses.size() ? image.addresses[i] : 0);
    w.U32(static_cast<uint32_t>(image.blocks[i].size()));
    for (uint32_t word : image.blocks[i]) w.U32(word);
  }
  out.insert(out.end(), w.Data().begin(), w.Data().end());
}

bool DecodeSections(std::span<const uint8_t> in, SectionImage* image) {
  vm::ipc::WireReader rd(in);
  const uint32_t count = rd.U32();
  image->entryPoint = rd.U32();
  image->loadMode = rd.I32();
  image->addresses.clear();
  image->blocks.clear();
  for (uint32_t i = 0; i < count && !rd.Failed(); ++i) {
    image->addresses.push_back(rd.U32());
    const uint32_t words = rd.U32();
    // A count is checked against the bytes that follow before anything is made for it.
    if (rd.Failed() || words > rd.Remaining() / 4) return false;
    std::vector<uint32_t> block(words);
    for (uint32_t& word : block) word = rd.U32();
    image->blocks.push_back(std::move(block));
  }
  return rd.AtEnd();
}

}  // namespace olderdriver
