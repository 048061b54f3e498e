#include "VELDMARK/controller/SupportAppReport.h"

#include <utility>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiHelpers.h"

namespace veld {

void SupportAppReport::Failed(std::vector<std::string> boxes, bool startMadeAgain) {
  {
    std::lock_guard hold(m_lock);
    if (startMadeAgain) {
      m_held = std::move(boxes);
      return;
    }
    m_held.clear();
    m_shown = boxes;
  }
  Show(boxes);
}

void SupportAppReport::Ran() {
  std::lock_guard hold(m_lock);
  if (!m_held.empty()) {
    const std::string& failure = m_held.front();
    LogPrintf(LOG_VERBOSE, "The support program runs after the start was made again (not shown: %s)",
              failure.substr(0, failure.find('\n')).c_str());
  }
  m_held.clear();
  m_shown.clear();
}

void SupportAppReport::ShowHeld() {
  std::vector<std::string> boxes;
  {
    std::lock_guard hold(m_lock);
    boxes = std::exchange(m_held, {});
    if (boxes.empty() || boxes == m_shown) return;
    m_shown = boxes;
  }
  Show(boxes);
}

// Outside the lock: a box waits for the operator.
void SupportAppReport::Show(const std::vector<std::string>& boxes) {
  for (const std::string& text : boxes) ShowMessageBox(text, MbButtons::Ok, MbIcon::Error);
}

}  // namespace veld
