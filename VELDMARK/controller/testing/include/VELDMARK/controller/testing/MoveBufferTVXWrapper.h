#pragma once
// The recording controller with a move buffer: the identifiers the manager puts with its moves
// are reported back as done once a GO has started them, so that runs against it complete by
// themselves. Everything else answers as the recording controller does (scripted per name).
//
// With a probe set up (SetProbe) it also keeps the axes' positions: a move armed for the probe
// (stop-switch mode 3) that comes down to the touching height stops there and, unless the latch
// is broken, latches the positions in COMMS 2 + axis with the trigger in COMMS 1; the probe's
// contact reads in the input word while Z is at or below that height. With home positions set
// (SetHomePosition) the position at the home switch is answered per axis.

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

#include "VELDMARK/controller/testing/RecordingTVXWrapper.h"

namespace veld::testing {

class MoveBufferTVXWrapper : public RecordingTVXWrapper {
 public:
  std::int32_t PutMoveBufferID(std::int32_t axis, std::int32_t id) override {
    const std::int32_t rc = RecordingTVXWrapper::PutMoveBufferID(axis, id);
    std::lock_guard lock(m_bufferMutex);
    m_lastPut = id;
    if (m_firstPut == 0) m_firstPut = id;
    return rc;
  }
  std::int32_t GO(std::int32_t axis) override {
    const std::int32_t rc = RecordingTVXWrapper::GO(axis);
    std::lock_guard lock(m_bufferMutex);
    m_started = m_lastPut;
    // A single-axis relative move reports its buffer empty (0) once it is done.
    m_relativeDone = m_relative;
    m_relative = false;
    if (m_probe.set) Move();
    return rc;
  }

  // A homing move starts with its command (there is no GO) and ends at once.
  std::int32_t setHOME(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = RecordingTVXWrapper::setHOME(axis, mode);
    std::lock_guard lock(m_bufferMutex);
    m_started = m_lastPut;
    m_relativeDone = false;
    return rc;
  }

  // The probe touches when physical axis `zAxis` comes down to `touchZ`; its contact is bit
  // `contactBit` of input word 280; `latches` false: the contact closes but nothing is latched.
  void SetProbe(int zAxis, double touchZ, int contactBit, bool latches = true) {
    std::lock_guard lock(m_bufferMutex);
    m_probe = Probe{true, zAxis, touchZ, contactBit, latches};
  }
  void SetHomePosition(int axis, double position) {
    std::lock_guard lock(m_bufferMutex);
    m_home[axis] = position;
  }
  double Position(int axis) {
    std::lock_guard lock(m_bufferMutex);
    return m_pos[axis & 7];
  }

  std::int32_t SetVectorA(std::int32_t count, const std::int32_t* axes, const double* positions) override {
    const std::int32_t rc = RecordingTVXWrapper::SetVectorA(count, axes, positions);
    std::lock_guard lock(m_bufferMutex);
    for (std::int32_t i = 0; axes != nullptr && positions != nullptr && i < count; ++i) {
      m_target[axes[i] & 7] = positions[i];
      m_targetMask |= 1u << (axes[i] & 7);
    }
    return rc;
  }
  std::int32_t SetMoveR(std::int32_t axis, double distance) override {
    const std::int32_t rc = RecordingTVXWrapper::SetMoveR(axis, distance);
    std::lock_guard lock(m_bufferMutex);
    m_target[axis & 7] = m_pos[axis & 7] + distance;
    m_targetMask |= 1u << (axis & 7);
    m_relative = true;
    return rc;
  }
  std::int32_t setStopSwitchMode(std::int32_t axis, std::int32_t mode) override {
    const std::int32_t rc = RecordingTVXWrapper::setStopSwitchMode(axis, mode);
    std::lock_guard lock(m_bufferMutex);
    m_armed = mode == 3;
    return rc;
  }
  std::int32_t COMMSRead(std::int32_t index, double* value) override {
    const std::int32_t rc = RecordingTVXWrapper::COMMSRead(index, value);
    std::lock_guard lock(m_bufferMutex);
    if (m_probe.set && value != nullptr && index >= 1 && index <= 9) *value = m_comms[index];
    return rc;
  }
  std::int32_t COMMSWrite(std::int32_t index, double value) override {
    const std::int32_t rc = RecordingTVXWrapper::COMMSWrite(index, value);
    std::lock_guard lock(m_bufferMutex);
    if (index >= 1 && index <= 9) m_comms[index] = value;
    return rc;
  }
  std::int32_t GetDPRLong(std::int32_t address, std::int32_t* value) override {
    const std::int32_t rc = RecordingTVXWrapper::GetDPRLong(address, value);
    std::lock_guard lock(m_bufferMutex);
    if (m_probe.set && value != nullptr && address == 280 && Touching()) *value |= static_cast<std::int32_t>(1u << m_probe.contactBit);
    return rc;
  }
  std::int32_t GetPos(std::int32_t axis, double* position) override {
    const std::int32_t rc = RecordingTVXWrapper::GetPos(axis, position);
    std::lock_guard lock(m_bufferMutex);
    if (m_probe.set && position != nullptr) *position = m_pos[axis & 7];
    return rc;
  }
  std::int32_t GetPreHomePosition(std::int32_t axis, double* position) override {
    const std::int32_t rc = RecordingTVXWrapper::GetPreHomePosition(axis, position);
    std::lock_guard lock(m_bufferMutex);
    auto it = m_home.find(axis);
    if (it != m_home.end() && position != nullptr) *position = it->second;
    return rc;
  }
  // The controller reports the identifier after the last move it finished: every started move
  // finishes at once.
  std::int32_t GetMoveBufferID(std::int32_t axis, std::int32_t* id) override {
    const std::int32_t rc = RecordingTVXWrapper::GetMoveBufferID(axis, id);
    std::lock_guard lock(m_bufferMutex);
    if (id != nullptr && m_started != 0) {
      *id = m_relativeDone ? 0 : m_started + 1;
    } else if (id != nullptr && m_firstPut != 0) {
      // Moves loaded before the first GO: the buffer holds them, its head the first of them.
      *id = m_firstPut;
    }
    return rc;
  }
  // The last move retired is the last one started.
  std::int32_t GetMoveBufferIDLast(std::int32_t axis, std::int32_t* id) override {
    const std::int32_t rc = RecordingTVXWrapper::GetMoveBufferIDLast(axis, id);
    std::lock_guard lock(m_bufferMutex);
    if (id != nullptr && m_started != 0) *id = m_started;
    return rc;
  }
  std::int32_t GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) override {
    const std::int32_t rc = RecordingTVXWrapper::GetMoveBufferStatus(axis, status);
    std::lock_guard lock(m_bufferMutex);
    if (status != nullptr && m_started == m_lastPut) *status |= 0x8;  // empty
    return rc;
  }

 private:
  struct Probe {
    bool set = false;
    int zAxis = 2;
    double touchZ = 0;
    int contactBit = 0;
    bool latches = true;
  };
  bool Touching() const { return m_pos[m_probe.zAxis & 7] <= m_probe.touchZ + 1e-9; }
  // The started move takes the axes to their targets; a probing move stops where it touches.
  void Move() {
    const int z = m_probe.zAxis & 7;
    const bool touches = m_armed && (m_targetMask & (1u << z)) && m_target[z] <= m_probe.touchZ;
    for (int a = 0; a < 8; ++a) {
      if (m_targetMask & (1u << a)) m_pos[a] = m_target[a];
    }
    if (touches) {
      m_pos[z] = m_probe.touchZ;
      if (m_probe.latches) {
        m_comms[1] = 1;
        for (int a = 0; a < 8; ++a) m_comms[2 + a] = m_pos[a];
      }
    }
    m_targetMask = 0;
    m_armed = false;
  }

  std::mutex m_bufferMutex;
  Probe m_probe;
  std::map<int, double> m_home;
  double m_pos[8] = {};
  double m_target[8] = {};
  unsigned m_targetMask = 0;
  bool m_armed = false;
  bool m_relative = false;
  bool m_relativeDone = false;
  std::int32_t m_firstPut = 0;
  double m_comms[10] = {};
  std::int32_t m_lastPut = 0;
  std::int32_t m_started = 0;
};

}  // namespace veld::testing
