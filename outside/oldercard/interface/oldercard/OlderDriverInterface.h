#pragma once
// The interface of the cards' older driver as this system's programs reach it: its service, the
// NT-family device names of its cards, its control codes (one list for every caller) and the
// layouts of their buffers.
//
// Every request is buffered. Its input starts with the card index as a 32-bit value (the presence
// query: 16 bits); its output starts with the 32-bit status, a host error code (0 for success).
// The older driver took pointers into the caller's memory inside some inputs; here the data such a
// pointer names travels by value: what the driver reads is sent with the request, what it writes
// comes back in the output after the status. All fields little-endian, written field by field:
//
//   code                      input after the card index            output after the status
//   SHARED_CALL_ICM (Transact) the request record (EncodeTransact)   the reply bytes
//   NT_READ_DPR_WORD          cell address                          the 32-bit cell
//   NT_WRITE_DPR_WORD         cell address, value                   -
//   NT_READ_DPR_RAW           word address                          the word (low 16 bits)
//   NT_WRITE_DPR_RAW          word address, value                   -
//   NT_READ_CHAR              -                                     the character (32 bits)
//   NT_WRITE_CHAR             the character                         -
//   NT_RESET_CONTROLLER       boot source                           -
//   NT_QUERY_CARD (16-bit card index)                               2 bytes in all: low byte present
//   NT_WAIT_EVENT             event type, token (0 removes)         -
//   NT_EVENT_WAIT             event type, token                     - (pending until the event)
//   NT_DOWNLOAD_PROGRAM       mode, the text (ends with byte 26)    -
//   NT_UPLOAD_PROGRAM         mode, capacity                        length, then the text (at most
//                                                                   the capacity)
//   NT_LOAD_APPLICATION       the image (EncodeSections)            -
//   NT_GET_DRIVER_VERSION     -                                     version (status 0: the driver
//                                                                   takes an image in one NT_LOAD_FPGA)
//   NT_LOAD_FPGA              word count, the words                 -
//   NT_READ_PLX               bridge register (byte offset)         value
//   NT_WRITE_PLX              bridge register, value                -
//
// Events: NT_WAIT_EVENT registers a token for an event type of the card; the driver then completes
// the caller's pending NT_EVENT_WAIT of that type and token once for every event the card raises
// (events raised while none is pending are kept and answered at once). A registration ends with
// NT_WAIT_EVENT and token 0, or when its pending wait is cancelled (its handle closed).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace olderdriver {

// The older driver publishes no device interface of its own; its stand-in registers this class for
// its service and the cards' NT-family names ("\\.\Tavrix" + ISA address in hexadecimal,
// "\\.\TavrixPCI" + card index) as names of its devices.
inline constexpr const char* kServiceName = "TavrixNT";
inline constexpr const char* kInterfaceClass = "{7D1C52A4-3E0B-4F6A-9B27-5C8E0F1A6D93}";
std::string IsaDeviceName(uint16_t address);
// The PCI card's name: "\\.\TavrixPCI" + index for the first generation, "\\.\TavrixPCI_2" +
// index for the second.
std::string PciDeviceName(int index, int generation = 1);

inline constexpr uint32_t IOCTL_TAVRIXPCI_SHARED_CALL_ICM = 0x9C40A670;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_WRITE_DPR_WORD = 0x9C41A604;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_QUERY_CARD = 0x9C41A618;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_RESET_CONTROLLER = 0x9C40A628;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_LOAD_APPLICATION = 0x9C40A62C;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_WRITE_DPR_RAW = 0x9C41A640;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_READ_CHAR = 0x9C416644;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_WRITE_CHAR = 0x9C416648;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_READ_DPR_WORD = 0x9C41664C;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_READ_DPR_RAW = 0x9C41665C;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_READ_PLX = 0x9C416660;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_WRITE_PLX = 0x9C41A664;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_DOWNLOAD_PROGRAM = 0x9C41A668;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_WAIT_EVENT = 0x9C41A674;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_UPLOAD_PROGRAM = 0x9C416678;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_LOAD_FPGA = 0x9C40A67C;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION = 0x9C40A684;
// The pending request by which the driver signals a registered event (see above).
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_EVENT_WAIT = 0x9C41A68C;

// The largest output any code returns: the status, the length and a whole uploaded program.
inline constexpr uint32_t kMaxUploadBytes = 1500000;
size_t MaxOutputLength(uint32_t code);

// The function of a request record that carries a controller keyword request instead of a card
// function: its first request word is the keyword (sign-extended), the second the write flag (0 or
// 1), then the keyword's request words; the reply is the keyword's reply.
inline constexpr uint16_t kKeywordRequest = 0xFFFF;

// A request record by value: the function code, the byte counts, the segment lengths, the
// request words and the floats of the segments (their bits), in stream order.
struct TransactRecord {
  uint16_t function = 0;
  uint16_t requestBytes = 0;
  uint16_t replyBytes = 0;
  uint16_t segmentCount = 0;
  std::array<int16_t, 3> segmentLengths{};
  std::vector<uint32_t> words;              // requestBytes / 4 words
  std::array<std::vector<float>, 3> segments;  // segmentLengths[i] floats each
};
// Layout: u16 function, u16 request bytes, u16 reply bytes, u16 segment count, i16 x 3 segment
// lengths, u16 0, the request words, then the segments' floats as 32-bit patterns.
void EncodeTransact(const TransactRecord& record, std::vector<uint8_t>& out);
// False when a count does not match the data that follows (a request byte count that is not a
// multiple of 4, more than 3 segments, a negative length, fewer or more bytes than announced).
bool DecodeTransact(std::span<const uint8_t> in, TransactRecord* record);

// Appends the record of a keyword request (function kKeywordRequest): the keyword, the write flag
// and the request bytes (zero-padded to whole words), a reply of replyBytes rounded up to whole
// words. False, and nothing appended, when the request does not fit a record.
bool EncodeKeywordRequest(uint16_t keyword, bool write, std::span<const uint8_t> request, uint16_t replyBytes,
                          std::vector<uint8_t>& out);

// A firmware image by value: u32 block count, u32 entry point, u32 load mode, then per block
// u32 load address, u32 word count and the words.
struct SectionImage {
  uint32_t entryPoint = 0;
  int32_t loadMode = 0;
  std::vector<uint32_t> addresses;
  std::vector<std::vector<uint32_t>> blocks;
};
void EncodeSections(const SectionImage& image, std::vector<uint8_t>& out);
bool DecodeSections(std::span<const uint8_t> in, SectionImage* image);

}  // namespace olderdriver
