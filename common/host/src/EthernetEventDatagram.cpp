/*
 * Packs an event code and two data words into a fixed-size little-endian datagram and unpacks it
 * again; the first six bytes are sent as zero and ignored on receipt.
 */
#include "common/host/EthernetEventDatagram.h"

#include <cstring>

#include "common/host/ByteOrder.h"

namespace vm::host {

void EncodeEthernetEventDatagram(const EthernetEventDatagram& datagram, uint8_t out[EthernetEventDatagram::kBytes]) {
    std::memset(out, 0, 6);
    PutHalfLE(out + 6, datagram.eventCode);
    PutWordLE(out + 8, datagram.data0);
    PutWordLE(out + 12, datagram.data1);
}

std::optional<EthernetEventDatagram> DecodeEthernetEventDatagram(const uint8_t* bytes, size_t size) {
    // The exact size is required, so the fixed offsets below need no further checks.
    if (bytes == nullptr || size != EthernetEventDatagram::kBytes) return std::nullopt;
    EthernetEventDatagram datagram;
    datagram.eventCode = GetHalfLE(bytes + 6);
    datagram.data0 = GetWordLE(bytes + 8);
    datagram.data1 = GetWordLE(bytes + 12);
    return datagram;
}

}  // namespace vm::host
