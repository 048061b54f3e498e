#pragma once
// The packets that carry every keyword request and reply inside the controller, their two fixed
// pools and the queues between the router, the command server and the clients.
//
// A packet is kept as 256 words in the host's order; the host transaction turns the wire's
// little-endian bytes into words and back field by field. Word 1 holds the 8-byte transport
// header's second half as its bytes read little-endian: bits 0-7 packet type, 8-15 node, and the
// total length (bytes, including the 8 transport bytes) big-endian in bits 16-31 (bits 16-23 its
// high byte).
#include <array>
#include <atomic>
#include <cstdint>

namespace vm::simvanta {

inline constexpr int kPacketBytes = 1024;
inline constexpr int kPacketWords = kPacketBytes / 4;
// Words 0 to 2: transaction word, transport word, command (or reply status) word.
inline constexpr int kPacketHeaderWords = 3;
inline constexpr int kPacketDataWords = kPacketWords - kPacketHeaderWords;

// Nodes: the clients a packet comes from or goes back to.
inline constexpr uint8_t kNodeHost = 0x00;
inline constexpr uint8_t kNodeApiClient = 0x80;
inline constexpr uint8_t kNodeVirtualMachine = 0x81;

struct PacketSlot {
    std::array<uint32_t, kPacketWords> words{};
    std::atomic<uint8_t> inUse{0};

    uint8_t type() const { return static_cast<uint8_t>(words[1]); }
    uint8_t node() const { return static_cast<uint8_t>(words[1] >> 8); }
    uint16_t length() const {
        return static_cast<uint16_t>(((words[1] >> 16) & 0xFF) << 8 | ((words[1] >> 24) & 0xFF));
    }
    void setTransport(uint8_t type, uint8_t node, uint16_t lengthBytes) {
        words[1] = uint32_t{type} | uint32_t{node} << 8 | uint32_t{static_cast<uint8_t>(lengthBytes >> 8)} << 16 |
                   uint32_t{static_cast<uint8_t>(lengthBytes)} << 24;
    }
    uint16_t keyword() const { return static_cast<uint16_t>(words[2]); }
    uint8_t flags() const { return static_cast<uint8_t>(words[2] >> 16); }
    // A request with flag 0x02 (no response) or 0x08 is answered by no reply packet.
    bool wantsReply() const { return (flags() & 0x0A) == 0; }
    // The flag byte's bits 5-6: 0 a keyword for the command server, 0x20 and 0x40 the terminal
    // channels, 0x60 the host.
    uint8_t destination() const { return flags() & 0x60; }
    // Flag bit 0: a write (else a read).
    bool writes() const { return (flags() & 1) != 0; }
    // The words after the header that the length field covers.
    int dataWords() const {
        const int bytes = static_cast<int>(length()) - 4 * kPacketHeaderWords;
        return bytes <= 0 ? 0 : (bytes + 3) / 4;
    }
};

// Four slots; a slot is taken by the first clear in-use flag from slot 0 on. The caller holds the
// atomic-section mutex.
class PacketPool {
public:
    static constexpr int kSlots = 4;
    PacketSlot* take();
    void clear();
    int inUse() const;
    bool owns(const PacketSlot* slot) const;

private:
    std::array<PacketSlot, kSlots> slots_;
};

// A ring of 8 slot pointers (at most 7 packets). A request taken out of the middle leaves an empty
// place (null) that the next pop removes, or that a push finding every place taken closes up. The
// caller holds the atomic-section mutex.
class PacketQueue {
public:
    static constexpr int kPlaces = 8;
    // False when full of packets; the packet is then dropped (its in-use flag cleared) unless
    // keepOnFull. The places are counted as full only once the empty ones have closed up: behind
    // a request that waits at the head, the requests taken out one by one would otherwise leave a
    // queue of empty places that drops every packet while only a few live.
    bool push(PacketSlot* slot, bool keepOnFull = false);
    bool empty() const { return write_ == read_; }
    int size() const { return (write_ - read_ + kPlaces) % kPlaces; }
    // The i-th place from the oldest (may be null: an empty place).
    PacketSlot* at(int i) const { return places_[(read_ + i) % kPlaces]; }
    void pop();
    void leaveEmptyPlace(int i) { places_[(read_ + i) % kPlaces] = nullptr; }
    // The place of `slot` from the oldest, or -1. A push may close up the places before it.
    int find(const PacketSlot* slot) const;
    void clear();

private:
    // The packets moved up over the empty places, in their order.
    void closeEmptyPlaces();
    std::array<PacketSlot*, kPlaces> places_{};
    uint8_t write_ = 0;
    uint8_t read_ = 0;
};

// Terminal characters: 8192 places, so at most 8191 characters. Not locked: the caller serialises.
class TerminalRing {
public:
    static constexpr uint16_t kSize = 8192;
    static constexpr uint16_t kMask = kSize - 1;
    // Puts one character; when full the oldest gives way.
    void put(uint8_t c);
    bool take(uint8_t* c);
    int count() const { return (write_ - read_) & kMask; }
    void clear() { write_ = read_ = 0; }

private:
    std::array<uint8_t, kSize> chars_{};
    uint16_t write_ = 0;
    uint16_t read_ = 0;
};

}  // namespace vm::simvanta
