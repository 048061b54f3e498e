/*
 * Hands out packet slots from a fixed pool and queues pointers to them in a ring, with a byte ring
 * of the same form beside it. A queue does not own its slots: a slot stays taken until its inUse
 * flag is cleared. In both rings equal read and write positions mean empty, so one place stays
 * free.
 */
#include "Simvanta/PacketSlot.h"

namespace vm::simvanta {

PacketSlot* PacketPool::take() {
    for (PacketSlot& slot : slots_) {
        // Load and store are two steps, so takes must not overlap; the controller holds its
        // atomic-section mutex around them.
        if (slot.inUse.load() == 0) {
            slot.inUse.store(1);
            return &slot;
        }
    }
    return nullptr;
}

void PacketPool::clear() {
    for (PacketSlot& slot : slots_) slot.inUse.store(0);
}

int PacketPool::inUse() const {
    int n = 0;
    for (const PacketSlot& slot : slots_) n += slot.inUse.load() != 0 ? 1 : 0;
    return n;
}

bool PacketPool::owns(const PacketSlot* slot) const {
    return slot >= slots_.data() && slot < slots_.data() + kSlots;
}

bool PacketQueue::push(PacketSlot* slot, bool keepOnFull) {
    // Null places left by requests taken from the middle are closed up before the queue counts as
    // full.
    if ((write_ + 1) % kPlaces == read_) closeEmptyPlaces();
    if ((write_ + 1) % kPlaces == read_) {
        if (!keepOnFull) slot->inUse.store(0);
        return false;
    }
    places_[write_] = slot;
    write_ = static_cast<uint8_t>((write_ + 1) % kPlaces);
    return true;
}

void PacketQueue::closeEmptyPlaces() {
    std::array<PacketSlot*, kPlaces> kept{};
    uint8_t n = 0;
    for (int i = 0; i < size(); ++i)
        if (PacketSlot* p = at(i)) kept[n++] = p;
    places_ = kept;
    read_ = 0;
    write_ = n;
}

int PacketQueue::find(const PacketSlot* slot) const {
    for (int i = 0; i < size(); ++i)
        if (at(i) == slot) return i;
    return -1;
}

void PacketQueue::pop() {
    if (empty()) return;
    places_[read_] = nullptr;
    read_ = static_cast<uint8_t>((read_ + 1) % kPlaces);
}

void PacketQueue::clear() {
    places_.fill(nullptr);
    write_ = read_ = 0;
}

void TerminalRing::put(uint8_t c) {
    // A full ring drops its oldest byte.
    if (((write_ + 1) & kMask) == read_) read_ = static_cast<uint16_t>((read_ + 1) & kMask);
    chars_[write_] = c;
    write_ = static_cast<uint16_t>((write_ + 1) & kMask);
}

bool TerminalRing::take(uint8_t* c) {
    if (write_ == read_) return false;
    *c = chars_[read_];
    read_ = static_cast<uint16_t>((read_ + 1) & kMask);
    return true;
}

}  // namespace vm::simvanta
