#pragma once
// The controller manager's command queue: fixed rings of queue entries (motions, stop markers,
// outputs, spindle changes) and the move records the block handlers fill for motion entries.
// Nothing here allocates after construction; records belong to the blocks that queue them.

#include <cstdint>
#include <memory>

namespace veld {

// Queue entry kinds.
inline constexpr std::int32_t kQueueMotion = 1;
inline constexpr std::int32_t kQueueStopMarker = 2;
inline constexpr std::int32_t kQueueOutput = 3;
inline constexpr std::int32_t kQueueOutputHolding = 11;
inline constexpr std::int32_t kQueueSpindleSpeed = 12;
inline constexpr std::int32_t kQueueSpindleSync = 13;
inline constexpr std::int32_t kQueueSpindleState = 14;

// Move record types.
inline constexpr std::uint8_t kMoveFeedLine = 1;
inline constexpr std::uint8_t kMoveRapidLine = 2;
inline constexpr std::uint8_t kMoveArc = 3;
inline constexpr std::uint8_t kMoveAxisHoming = 11;
inline constexpr std::uint8_t kMoveProbing = 12;
inline constexpr std::uint8_t kMoveProbeRelease = 13;
inline constexpr std::uint8_t kMoveSpindleHoming = 14;
inline constexpr std::uint8_t kMoveSpindlePositioning = 15;

// Move record flags (bits 0-3: signed segment class).
inline constexpr std::int32_t kMoveFlagFroOff = 0x10;
inline constexpr std::int32_t kMoveFlagGoBarrier = 0x20;
inline constexpr std::int32_t kMoveFlagContour = 0x40;

// The cursor / index value meaning "none".
inline constexpr std::int32_t kQueueNoIndex = 0xFFFF;

struct MoveProfileRecord {
  std::uint8_t type = 0;
  std::int32_t id = 0;
  std::int32_t flags = 0;
  float feed = 0.0f;

  // Types 1, 2, 3.
  struct Line {
    float end[4];
    std::uint8_t axisMask;
    std::uint8_t plane1;
    std::uint8_t plane2;
    float centre1;
    float centre2;
    float angle;
    std::uint8_t helix;
  };
  // Type 11.
  struct Homing {
    std::uint8_t axis;
    std::int32_t direction;
    std::int32_t overrideSet;
    float speed;
    float backoffDivisor;
  };
  // Types 12, 13.
  struct Probe {
    float first;
    float third;
  };
  // Type 14.
  struct SpindleHoming {
    std::uint16_t homeInput;
  };
  // Type 15.
  struct SpindlePosition {
    float first;
    float angle;
  };
  union {
    Line line;
    Homing homing;
    Probe probe;
    SpindleHoming spindleHoming;
    SpindlePosition spindlePosition;
  };

  MoveProfileRecord() { Init(0, 0); }
  // Zero-fills the record and stores type and identifier; every type but feed line, arc, probing
  // and spindle positioning runs without the feedrate override.
  void Init(std::uint8_t recordType, std::int32_t recordId);
  // The signed segment class (bits 0-3 of the flags).
  int SegmentClass() const;
};

struct QueueEntry {
  std::int32_t kind = 0;
  std::int32_t Sent = 0;
  std::int32_t Completed = 0;
  std::int32_t arg = 0;
  std::int32_t value = 0;
  std::int32_t extra = 0;
  MoveProfileRecord* record = nullptr;  // kind 1
  // Kind 1: the service pass that first found the move with nothing queued behind it (0: none).
  std::int32_t lonePass = 0;
};

// A ring of queue entries; it holds at most capacity - 1 entries (full when the write index
// meets the read index).
class CommandRing {
 public:
  explicit CommandRing(int capacity);
  CommandRing(const CommandRing&) = delete;
  CommandRing& operator=(const CommandRing&) = delete;

  QueueEntry* Push();
  QueueEntry* Pop();
  QueueEntry* Head();
  int HeadIndex() const;
  // The entry at index; index moves on and becomes kQueueNoIndex at the write index.
  QueueEntry* Walk(int& index);
  QueueEntry* At(int index) { return &m_entries[index]; }
  void Reset();
  // Exchanges the whole state (buffer, capacity, indices, count) with other.
  void Swap(CommandRing& other);

  int Capacity() const { return m_capacity; }
  int Count() const { return m_count; }
  int WriteIndex() const { return m_write; }
  int ReadIndex() const { return m_read; }

 private:
  std::unique_ptr<QueueEntry[]> m_entries;
  int m_capacity;
  int m_write = 1;
  int m_read = 0;
  int m_count = 0;
};

}  // namespace veld
