#pragma once
// Sets aside, for the calling thread, the superuser's power to pass over file permissions, so that
// a test of what a refused write, deletion or read does runs the same for root as for any other
// user (for whom this changes nothing). Linux keeps these rights per thread: the threads already
// running keep theirs, a thread started meanwhile starts without them, and the test thread gets
// them back when the holder ends.
namespace vm::testing {

class ScopedWithoutFileRights {
 public:
  ScopedWithoutFileRights();
  ~ScopedWithoutFileRights();
  ScopedWithoutFileRights(const ScopedWithoutFileRights&) = delete;
  ScopedWithoutFileRights& operator=(const ScopedWithoutFileRights&) = delete;

  // False when the rights could not be set aside: the test cannot show what it should.
  bool Held() const { return held_; }

 private:
  unsigned saved_[2] = {0, 0};  // the effective sets before, in the kernel's two words
  bool changed_ = false;
  bool held_ = false;
};

}  // namespace vm::testing
