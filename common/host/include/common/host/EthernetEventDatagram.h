#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vm::host {

// The datagram a controller on Ethernet sends to the host for each event, exactly 16 bytes:
//   bytes 0-5    not examined (written as 0)
//   bytes 6-7    event code, u16 little-endian
//   bytes 8-11   first event data word, u32 little-endian
//   bytes 12-15  second event data word, u32 little-endian
struct EthernetEventDatagram {
    uint16_t eventCode = 0;
    uint32_t data0 = 0;
    uint32_t data1 = 0;

    static constexpr size_t kBytes = 16;
};

void EncodeEthernetEventDatagram(const EthernetEventDatagram& datagram, uint8_t out[EthernetEventDatagram::kBytes]);
// The fields of a datagram of exactly 16 bytes; nothing for any other size.
std::optional<EthernetEventDatagram> DecodeEthernetEventDatagram(const uint8_t* bytes, size_t size);

}  // namespace vm::host
