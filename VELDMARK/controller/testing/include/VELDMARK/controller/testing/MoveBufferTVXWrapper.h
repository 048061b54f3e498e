#pragma once
// The recording controller with a move buffer: the identifiers the manager puts with its moves
// are reported back as done once a GO has started them, so that runs against it complete by
// themselves. Everything else answers as the recording controller does (scripted per name).

#include <cstdint>
#include <mutex>

#include "VELDMARK/controller/testing/RecordingTVXWrapper.h"

namespace veld::testing {

class MoveBufferTVXWrapper : public RecordingTVXWrapper {
 public:
  std::int32_t PutMoveBufferID(std::int32_t axis, std::int32_t id) override {
    const std::int32_t rc = RecordingTVXWrapper::PutMoveBufferID(axis, id);
    std::lock_guard lock(m_bufferMutex);
    m_lastPut = id;
    return rc;
  }
  std::int32_t GO(std::int32_t axis) override {
    const std::int32_t rc = RecordingTVXWrapper::GO(axis);
    std::lock_guard lock(m_bufferMutex);
    m_started = m_lastPut;
    return rc;
  }
  // The controller reports the identifier after the last move it finished: every started move
  // finishes at once.
  std::int32_t GetMoveBufferID(std::int32_t axis, std::int32_t* id) override {
    const std::int32_t rc = RecordingTVXWrapper::GetMoveBufferID(axis, id);
    std::lock_guard lock(m_bufferMutex);
    if (id != nullptr && m_started != 0) *id = m_started + 1;
    return rc;
  }
  std::int32_t GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) override {
    const std::int32_t rc = RecordingTVXWrapper::GetMoveBufferStatus(axis, status);
    std::lock_guard lock(m_bufferMutex);
    if (status != nullptr && m_started == m_lastPut) *status |= 0x8;  // empty
    return rc;
  }

 private:
  std::mutex m_bufferMutex;
  std::int32_t m_lastPut = 0;
  std::int32_t m_started = 0;
};

}  // namespace veld::testing
