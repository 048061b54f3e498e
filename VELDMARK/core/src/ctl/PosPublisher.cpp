/*
 * Keeps the latest positions, offsets, coordinate systems and units, and tells registered clients
 * when they change. A setter stores its data and marks change bits on the clients; a later
 * Broadcast calls Update on the enabled clients that have bits pending, and they can fetch the
 * data through the getters. The publisher's lock guards the data and the client list, while a
 * client's own lock guards its bits, flags and busy count. Where both are held, the publisher's is
 * taken first. The publisher owns the clients it has accepted and deletes them.
 */
#include "VELDMARK/core/PosPublisher.h"

#include <cstring>
#include <mutex>

namespace veld {

using vm::sys::ScopedLock;

int CPosClient::Init(const CPosClientSettings& settings) {
  settings_ = settings;
  return 0;
}

// This version only acknowledges the changes. Bits still set when an update returns make the
// client due again at the next broadcast.
int CPosClient::Update() {
  ScopedLock hold(m_cs);
  changeBits_ = 0;
  return 0;
}

uint32_t CPosClient::GetChangeBits() {
  ScopedLock hold(m_cs);
  return changeBits_;
}

// Reads and clears under one lock, so a bit marked by another thread in between cannot be lost.
uint32_t CPosClient::TakeChangeBits() {
  ScopedLock hold(m_cs);
  uint32_t bits = changeBits_;
  changeBits_ = 0;
  return bits;
}

void CPosClient::SetEnabled(bool enabled) {
  ScopedLock hold(m_cs);
  enabled_ = enabled ? 1 : 0;
}

bool CPosClient::IsEnabled() {
  ScopedLock hold(m_cs);
  return enabled_ != 0;
}

// Only sets a flag; the deletion happens in a later Mark or Broadcast that finds the client not
// busy. A client can therefore ask for this from inside its own Update.
void CPosClient::RequestRemove() {
  ScopedLock hold(m_cs);
  flags_ |= kPosClientRemoveMe;
}

PosPublisher::PosPublisher() = default;

PosPublisher::~PosPublisher() {
  ScopedLock hold(cs_);
  for (CPosClient* client : clients_) delete client;
  clients_.clear();
}

// On success the publisher owns the client. On false it is neither listed nor deleted, so it
// remains the caller's. Null arrays give zeros in the settings.
bool PosPublisher::AddClient(CPosClient* client, int axisCount, const char* axisLetters,
                             const int32_t settings1[4], const int32_t settings2[4],
                             const double factors1[4], const double factors2[4]) {
  if (client == nullptr) return false;
  CPosClientSettings settings;
  settings.axisCount = axisCount;
  for (int i = 0; i < 4; ++i) {
    settings.axisLetters[i] = axisLetters != nullptr ? axisLetters[i] : 0;
    // Stops reading at the terminator of a short string: "XY" gives X, Y, 0, 0 without touching
    // memory past its end.
    if (axisLetters != nullptr && axisLetters[i] == 0) axisLetters = nullptr;
    settings.display1[i] = settings1 != nullptr ? settings1[i] : 0;
    settings.display2[i] = settings2 != nullptr ? settings2[i] : 0;
    settings.factors1[i] = factors1 != nullptr ? factors1[i] : 0;
    settings.factors2[i] = factors2 != nullptr ? factors2[i] : 0;
  }
  {
    ScopedLock holdClient(client->m_cs);
    client->changeBits_ = 0;
    client->enabled_ = 0;
    client->flags_ = 0;
    client->spare_[0] = client->spare_[1] = 0;
    client->publisher_ = this;
    // Starts with the axes marked as changed, so the first broadcast after the client is enabled
    // updates it even if nothing has moved.
    client->changeBits_ = kPosAxisBits;
  }
  // Runs with no lock held and before the client is listed, so no broadcast can reach a client
  // that is not yet initialised.
  if (client->Init(settings) != 0) {
    ScopedLock holdClient(client->m_cs);
    client->publisher_ = nullptr;
    return false;
  }
  ScopedLock hold(cs_);
  clients_.push_back(client);
  return true;
}

// Needs the publisher's lock held and the client's own lock released, because that lock is
// destroyed with the client. Later entries move down one place, so a loop must look at the same
// index again.
void PosPublisher::Unlink(size_t index) {
  CPosClient* client = clients_[index];
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
  delete client;
}

// A pointer that is not in the list is ignored without being dereferenced. A client in the middle
// of an update is only flagged, and is deleted by a later pass.
void PosPublisher::RemoveClient(CPosClient* client) {
  ScopedLock hold(cs_);
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i] != client) continue;
    bool busy;
    {
      ScopedLock holdClient(client->m_cs);
      busy = client->busy_ > 0;
      if (busy) client->flags_ |= kPosClientRemoveMe;
    }
    if (!busy) Unlink(i);
    return;
  }
}

// Call with the publisher's lock held. It also sweeps out clients that asked to be removed and are
// no longer busy.
void PosPublisher::Mark(uint32_t bits) {
  for (size_t i = 0; i < clients_.size();) {
    CPosClient* client = clients_[i];
    bool remove;
    {
      ScopedLock holdClient(client->m_cs);
      remove = (client->flags_ & kPosClientRemoveMe) != 0 && client->busy_ == 0;
      if (!remove) client->changeBits_ |= bits;
    }
    if (remove) {
      Unlink(i);
    } else {
      ++i;
    }
  }
}

void PosPublisher::SetPositions(const double values[4], int axisMask) {
  ScopedLock hold(cs_);
  for (int i = 0; i < 4; ++i) {
    // A mask of 5 (binary 101) replaces axes 0 and 2 and leaves 1 and 3 as they were.
    if (axisMask & (1 << i)) positions_[i] = values[i];
  }
  Mark(static_cast<uint32_t>(axisMask) & kPosAxisBits);
}

void PosPublisher::SetCoordSystems(const double table[kPosCoordSystemRows][4]) {
  ScopedLock hold(cs_);
  // The size comes from the member, because an array parameter is really a pointer and its sizeof
  // would be too small.
  std::memcpy(coordSystems_, table, sizeof(coordSystems_));
  Mark(kPosCoordSystems);
}

void PosPublisher::SetCurrentCoordSystem(int n) {
  ScopedLock hold(cs_);
  currentCoordSystem_ = n;
  Mark(kPosCoordSystems);
}

void PosPublisher::SetOffsets(const double offsets[4]) {
  ScopedLock hold(cs_);
  std::memcpy(offsets_, offsets, sizeof(offsets_));
  Mark(kPosOffsets);
}

void PosPublisher::SetInch(bool inch) {
  ScopedLock hold(cs_);
  inch_ = inch ? 1 : 0;
  Mark(kPosUnits);
}

// Works in two passes: due clients are collected under the lock, then updated without it, so an
// Update can call the publisher's getters or setters without holding up other threads.
void PosPublisher::Broadcast() {
  std::vector<CPosClient*> due;
  {
    ScopedLock hold(cs_);
    due.reserve(clients_.size());
    for (size_t i = 0; i < clients_.size();) {
      CPosClient* client = clients_[i];
      bool remove;
      {
        ScopedLock holdClient(client->m_cs);
        remove = (client->flags_ & kPosClientRemoveMe) != 0 && client->busy_ == 0;
        if (!remove && client->enabled_ != 0 && client->changeBits_ != 0 &&
            (client->flags_ & kPosClientRemoveMe) == 0) {
          // The busy count keeps the client from being deleted between here and the end of its
          // update, while the publisher's lock is free.
          ++client->busy_;
          due.push_back(client);
        }
      }
      if (remove) {
        Unlink(i);
      } else {
        ++i;
      }
    }
  }
  for (CPosClient* client : due) {
    client->Update();
    ScopedLock holdClient(client->m_cs);
    --client->busy_;
  }
}

void PosPublisher::GetPositions(double out[4]) {
  ScopedLock hold(cs_);
  std::memcpy(out, positions_, sizeof(positions_));
}

void PosPublisher::GetOffsets(double out[4]) {
  ScopedLock hold(cs_);
  std::memcpy(out, offsets_, sizeof(offsets_));
}

void PosPublisher::GetCoordSystems(double out[kPosCoordSystemRows][4]) {
  ScopedLock hold(cs_);
  std::memcpy(out, coordSystems_, sizeof(coordSystems_));
}

int PosPublisher::GetCurrentCoordSystem() {
  ScopedLock hold(cs_);
  return currentCoordSystem_;
}

bool PosPublisher::IsInch() {
  ScopedLock hold(cs_);
  return inch_ != 0;
}

int PosPublisher::ClientCount() {
  ScopedLock hold(cs_);
  return static_cast<int>(clients_.size());
}

}  // namespace veld
