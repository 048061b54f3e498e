/*
 * Builds the spindle object for a configured class and ties it to the controller manager that it
 * will drive.
 */
#include "VELDMARK/tooling/SpindleFactory.h"

#include "VELDMARK/tooling/CTVXSpindle.h"
#include "VELDMARK/tooling/CXT45KSpindle.h"
#include "VELDMARK/tooling/CXTSpindle.h"

namespace veld {

std::unique_ptr<CSpindle> CreateSpindleObject(SpindleClass cls, int argument, CTVX& owner) {
  std::unique_ptr<CSpindle> spindle;
  switch (cls) {
    case SpindleClass::kTVX:
      spindle = std::make_unique<CTVXSpindle>(argument);
      break;
    case SpindleClass::kXT:
      spindle = std::make_unique<CXTSpindle>();
      break;
    case SpindleClass::kXT45K:
      spindle = std::make_unique<CXT45KSpindle>(argument);
      break;
  }
  // The owner is stored as a plain pointer, so it must outlive the spindle.
  if (spindle) spindle->m_pTVX = &owner;
  return spindle;
}

}  // namespace veld
