#pragma once
// The real controller control with every dispatch call it takes written down: registered in the
// process's class table under the control's class identifier, it hands out instances of the
// library's own control wrapped in an object that forwards each call and records it as a line
// ("#instance Member kind(arguments) -> outcome").

#include <memory>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"

namespace veld::testing {

class TracingControl {
 public:
  // Takes the class object the class table answers now (the library's, registered in the store)
  // and puts the tracing one in front of it; the destructor revokes it.
  TracingControl();
  ~TracingControl();
  TracingControl(const TracingControl&) = delete;
  TracingControl& operator=(const TracingControl&) = delete;

  // The result of taking the library's class object (S_OK when the trace is in place).
  HRESULT Installed() const { return m_installed; }
  // Reads of the member answer a measurement that changes from run to run (an analogue input's
  // noise): the trace shows "(reading)" instead of the value.
  void ShowAsReading(DISPID id);
  // The member is read until its answer changes (a wait): a run of its reads, one after the
  // other with the same arguments, shows as the last of them.
  void ShowAsPolled(DISPID id);
  // The member answers an array of a leading word and then pairs whose order follows the
  // controller's tick (the active errors, oldest first: an error the tick raises while the host
  // configures comes before or after the host's next one): the trace shows the pairs sorted.
  void ShowPairsSorted(DISPID id);
  std::vector<std::string> Lines() const;
  void Clear();
  // The lines written since the last take or clear, and clears them in the same step (a call that
  // ends meanwhile is in one take or the next).
  std::vector<std::string> TakeLines();

  struct State;

 private:
  std::shared_ptr<State> m_state;
  HRESULT m_installed = E_FAIL;
  DWORD m_cookie = 0;
};

// One argument or result as the trace shows it: numbers, true/false, quoted texts, arrays in
// brackets; a by-reference argument shows what it refers to.
std::string TraceText(const VARIANT& value);

}  // namespace veld::testing
