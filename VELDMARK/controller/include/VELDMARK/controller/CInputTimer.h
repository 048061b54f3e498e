#pragma once
// An input timer of the controller manager: while its source input stays on, its target input
// goes on once the duration has passed (flag bit 16 set: the timer fires without switching).
// Flag bit 0 switches the target off again when the source goes off.

#include <cstdint>

#include "VELDMARK/core/Bits512.h"

namespace veld {

class CInputTimer {
 public:
  CInputTimer(std::int32_t source, std::int32_t target, std::uint32_t duration, std::int32_t flags)
      : m_iSource(source), m_iTarget(target), m_dwDuration(duration), m_iFlags(flags) {}
  virtual ~CInputTimer() = default;
  // now: the tick count.
  virtual void Start(std::uint32_t now);
  virtual void Stop(Bits512& inputs);
  virtual void Fire(Bits512& inputs, bool on);

  std::int32_t m_iSource;
  std::int32_t m_iTarget;
  std::uint32_t m_dwDuration;
  std::uint32_t m_dwDeadline = 0;  // 0: stopped
  std::int32_t m_iFlags;
};

}  // namespace veld
