#pragma once
// What the operator reads of a support program that could not be run: the message boxes of one
// attempt to run it (a break that failed on its way, then its failure: the step that failed, with
// the controller's answer, then which program).
// A start that a call answered too late cut short is made again over a new link, and that start
// runs the support program again: the boxes of an attempt that failed while the controller did not
// answer wait for it. They are dropped when the program runs then, and shown once when it does not
// (the last attempt's boxes). Held boxes whose failure repeats the one shown last, with no run of
// the program between, are not shown again: the link to a controller that does not answer is made
// again at every Home and Run. Whether the break on the way was answered does not count: while
// the controller answers now and then, one attempt's break is answered and the next one's is not.

#include <mutex>
#include <string>
#include <vector>

namespace veld {

class SupportAppReport {
 public:
  // The boxes of an attempt that failed: held (in place of any held before) while the start is to
  // be made again, else shown now.
  void Failed(std::vector<std::string> onTheWay, std::vector<std::string> failure, bool startMadeAgain);
  // The program runs, has run through or none is configured: the boxes held are dropped.
  void Ran();
  // The start made again has ended, whether or not the controller answers: the boxes held are
  // shown, unless their failure repeats the one shown already.
  void ShowHeld();

 private:
  struct Boxes {
    std::vector<std::string> onTheWay;
    std::vector<std::string> failure;
  };
  static void Show(const Boxes& boxes);

  std::mutex m_lock;
  Boxes m_held;
  // The failure shown last, until the program runs.
  std::vector<std::string> m_shown;
};

}  // namespace veld
