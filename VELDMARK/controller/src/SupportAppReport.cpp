/*
 * Decides whether a failed start of the support program reaches the operator at once or is kept
 * back while the start is made again. Failed shows or holds the texts, Ran discards the held ones,
 * and ShowHeld shows them unless the same failure was the last one shown. m_lock guards m_held and
 * m_shown.
 */
#include "VELDMARK/controller/SupportAppReport.h"

#include <utility>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiHelpers.h"

namespace veld {

void SupportAppReport::Failed(std::vector<std::string> onTheWay, std::vector<std::string> failure,
                              bool startMadeAgain) {
  Boxes boxes{std::move(onTheWay), std::move(failure)};
  {
    std::lock_guard hold(m_lock);
    if (startMadeAgain) {
      m_held = std::move(boxes);
      return;
    }
    m_held = {};
    m_shown = boxes.failure;
  }
  Show(boxes);
}

void SupportAppReport::Ran() {
  std::lock_guard hold(m_lock);
  if (!m_held.failure.empty()) {
    const std::string& failure = m_held.failure.front();
    LogPrintf(LOG_VERBOSE, "The support program runs after the start was made again (not shown: %s)",
              failure.substr(0, failure.find('\n')).c_str());
  }
  m_held = {};
  m_shown.clear();
}

void SupportAppReport::ShowHeld() {
  Boxes boxes;
  {
    std::lock_guard hold(m_lock);
    // The exchange empties m_held under the lock, so a second call finds nothing to show.
    boxes = std::exchange(m_held, {});
    if (boxes.failure.empty() || boxes.failure == m_shown) return;
    m_shown = boxes.failure;
  }
  Show(boxes);
}

// Outside the lock: a box waits for the operator.
void SupportAppReport::Show(const Boxes& boxes) {
  for (const std::string& text : boxes.onTheWay) ShowMessageBox(text, MbButtons::Ok, MbIcon::Error);
  for (const std::string& text : boxes.failure) ShowMessageBox(text, MbButtons::Ok, MbIcon::Error);
}

}  // namespace veld
