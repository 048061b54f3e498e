#pragma once
// The position publisher: the core writes machine positions, offsets, coordinate systems and the
// unit mode through its setters on whatever thread changes them; every registered display
// (CPosClient) collects change bits and is told, by Broadcast, that something changed.
//
// Locks: the publisher's lock protects its values and the client list, each client's lock its
// change bits; the order is publisher, then client. Update runs without either lock, on the
// broadcasting thread. A client is never deleted while its Update runs: one that asks to be
// removed meanwhile goes at the next setter or broadcast after it.

#include <cstdint>
#include <vector>

#include "platform/sys/Sync.h"

namespace veld {

class PosPublisher;

// Change bits.
inline constexpr uint32_t kPosAxisBits = 0xF;  // bit n: position of axis n
inline constexpr uint32_t kPosUnits = 0x100;
inline constexpr uint32_t kPosCoordSystems = 0x400;
inline constexpr uint32_t kPosOffsets = 0x2000;

inline constexpr int kPosCoordSystemRows = 7;

// Client flags.
inline constexpr uint32_t kPosClientRemoveMe = 0x1;

// The settings given at registration.
struct CPosClientSettings {
  int32_t axisCount = 0;
  char axisLetters[4] = {};
  int32_t display1[4] = {};
  int32_t display2[4] = {};
  double factors1[4] = {};  // the application passes 25.4 for the linear axes
  double factors2[4] = {};  // and the rotary factor for the fourth axis
};

class CPosClient {
 public:
  CPosClient() = default;
  CPosClient(const CPosClient&) = delete;
  CPosClient& operator=(const CPosClient&) = delete;
  virtual ~CPosClient() = default;
  // Takes the registration settings; 0 accepts.
  virtual int Init(const CPosClientSettings& settings);
  // Called by Broadcast when enabled and something changed; the base clears the change bits.
  virtual int Update();
  virtual int Reserved() { return 0; }

  uint32_t GetChangeBits();
  // Takes the change bits and clears them.
  uint32_t TakeChangeBits();
  void SetEnabled(bool enabled);
  bool IsEnabled();
  // Asks to be removed; the publisher deletes the client at its next setter or broadcast.
  void RequestRemove();
  PosPublisher* GetPublisher() const { return publisher_; }
  const CPosClientSettings& GetSettings() const { return settings_; }

 protected:
  vm::sys::CriticalSection m_cs;

 private:
  friend class PosPublisher;
  PosPublisher* publisher_ = nullptr;
  uint32_t changeBits_ = 0;
  int32_t enabled_ = 0;
  uint32_t flags_ = 0;
  int32_t spare_[2] = {};
  int32_t busy_ = 0;  // Update calls running now
  CPosClientSettings settings_;
};

class PosPublisher {
 public:
  PosPublisher();
  PosPublisher(const PosPublisher&) = delete;
  PosPublisher& operator=(const PosPublisher&) = delete;
  // Deletes the clients still registered.
  ~PosPublisher();

  // Registers a client (owned from then on) with all four axes marked changed; false, and the
  // client not taken, when its Init refuses.
  bool AddClient(CPosClient* client, int axisCount, const char* axisLetters,
                 const int32_t settings1[4], const int32_t settings2[4], const double factors1[4],
                 const double factors2[4]);
  // Unlinks and deletes the client (while its Update runs, it goes right after).
  void RemoveClient(CPosClient* client);

  void SetPositions(const double values[4], int axisMask);
  void SetCoordSystems(const double table[kPosCoordSystemRows][4]);
  void SetCurrentCoordSystem(int n);
  void SetOffsets(const double offsets[4]);
  void SetInch(bool inch);

  void Broadcast();

  // The last published values.
  void GetPositions(double out[4]);
  void GetOffsets(double out[4]);
  void GetCoordSystems(double out[kPosCoordSystemRows][4]);
  int GetCurrentCoordSystem();
  bool IsInch();
  int ClientCount();

 private:
  // Under the publisher's lock: deletes clients that asked to go, ORs bits into the others.
  void Mark(uint32_t bits);
  void Unlink(size_t index);

  vm::sys::CriticalSection cs_;
  double positions_[4] = {};
  double coordSystems_[kPosCoordSystemRows][4] = {};
  double offsets_[4] = {};
  int32_t currentCoordSystem_ = 0;
  int32_t inch_ = 1;
  int32_t spare_[2] = {};
  std::vector<CPosClient*> clients_;
};

}  // namespace veld
