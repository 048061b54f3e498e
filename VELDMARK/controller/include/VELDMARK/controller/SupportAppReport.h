#pragma once
// What the operator reads of a support program that could not be run: the message boxes of one
// attempt to run it (the step that failed, with the controller's answer, then which program).
// A start that a call answered too late cut short is made again over a new link, and that start
// runs the support program again: the boxes of an attempt that failed while the controller did not
// answer wait for it. They are dropped when the program runs then, and shown once when it does not
// (the last attempt's boxes). Held boxes that repeat the ones shown last, with no run of the
// program between, are not shown again: the link to a controller that does not answer is made
// again at every Home and Run.

#include <mutex>
#include <string>
#include <vector>

namespace veld {

class SupportAppReport {
 public:
  // The boxes of an attempt that failed: held (in place of any held before) while the start is to
  // be made again, else shown now.
  void Failed(std::vector<std::string> boxes, bool startMadeAgain);
  // The program runs, has run through or none is configured: the boxes held are dropped.
  void Ran();
  // The start made again has ended, whether or not the controller answers: the boxes held are
  // shown, unless they repeat the ones shown already.
  void ShowHeld();

 private:
  static void Show(const std::vector<std::string>& boxes);

  std::mutex m_lock;
  std::vector<std::string> m_held;
  // The boxes shown last, until the program runs.
  std::vector<std::string> m_shown;
};

}  // namespace veld
