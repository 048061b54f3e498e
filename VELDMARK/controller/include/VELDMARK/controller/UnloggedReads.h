#pragma once
// The controller's state read over and over (the service pass's status reads, the positions the
// display shows): while an object lives, the reads of its thread that succeed are not written to
// the log one by one, so that a run's log grows by what the run does, not by how often its state
// is looked at. Commands and failures are logged as ever.

namespace veld {

class UnloggedReads {
 public:
  UnloggedReads();
  ~UnloggedReads();
  UnloggedReads(const UnloggedReads&) = delete;
  UnloggedReads& operator=(const UnloggedReads&) = delete;
  // Whether the calling thread is inside such an object.
  static bool Active();

 private:
  bool m_outer;
};

}  // namespace veld
