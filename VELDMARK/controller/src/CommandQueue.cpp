// The command rings and move records of the controller manager's queue.

#include "VELDMARK/controller/CommandQueue.h"

#include <cstring>
#include <utility>

namespace veld {

// Sets the whole record, so a reused one keeps nothing of its former move. flags must be cleared
// before the type test, which may add kMoveFlagFroOff.
void MoveProfileRecord::Init(std::uint8_t recordType, std::int32_t recordId) {
  type = recordType;
  id = recordId;
  flags = 0;
  feed = 0.0f;
  std::memset(static_cast<void*>(&line), 0, sizeof line);
  std::memset(static_cast<void*>(&homing), 0, sizeof homing);
  if (recordType != kMoveFeedLine && recordType != kMoveArc && recordType != kMoveProbing &&
      recordType != kMoveSpindlePositioning) {
    flags |= kMoveFlagFroOff;
  }
}

// Reads the low four bits of flags as a signed number from -8 to 7: 3 stays 3, 15 gives 15 - 16 =
// -1.
int MoveProfileRecord::SegmentClass() const {
  const int v = flags & 0xF;
  return v >= 8 ? v - 16 : v;
}

CommandRing::CommandRing(int capacity)
    : m_entries(std::make_unique<QueueEntry[]>(static_cast<std::size_t>(capacity))), m_capacity(capacity) {}

// m_read stands one slot before the oldest entry, so m_write meeting it means full, and a ring of
// capacity 4 holds 3. Only Sent and Completed are cleared; the caller fills in the rest.
QueueEntry* CommandRing::Push() {
  if (m_write == m_read) return nullptr;
  QueueEntry* e = &m_entries[m_write];
  e->Sent = 0;
  e->Completed = 0;
  m_write = (m_write + 1) % m_capacity;
  ++m_count;
  return e;
}

// The popped slot becomes m_read, which Push does not reuse, so the pointer stays good until the
// next Pop or Reset.
QueueEntry* CommandRing::Pop() {
  if (m_count == 0) return nullptr;
  m_read = (m_read + 1) % m_capacity;
  --m_count;
  return &m_entries[m_read];
}

QueueEntry* CommandRing::Head() { return m_count == 0 ? nullptr : &m_entries[(m_read + 1) % m_capacity]; }

int CommandRing::HeadIndex() const { return m_count == 0 ? kQueueNoIndex : (m_read + 1) % m_capacity; }

QueueEntry* CommandRing::Walk(int& index) {
  if (index == kQueueNoIndex || index < 0 || index >= m_capacity) return nullptr;
  QueueEntry* e = &m_entries[index];
  index = (index + 1) % m_capacity;
  // Reaching m_write ends the walk for the next call; the last entry is still returned by this
  // one.
  if (index == m_write) index = kQueueNoIndex;
  return e;
}

void CommandRing::Reset() {
  // An empty ring has m_write one ahead of m_read; equal indices would read as full.
  m_write = 1;
  m_read = 0;
  m_count = 0;
}

void CommandRing::Swap(CommandRing& other) {
  std::swap(m_entries, other.m_entries);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_write, other.m_write);
  std::swap(m_read, other.m_read);
  std::swap(m_count, other.m_count);
}

}  // namespace veld
