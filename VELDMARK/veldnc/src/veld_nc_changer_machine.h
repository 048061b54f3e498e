#pragma once
// A machine with a tool changer and the tool-life monitor, for "veld-nc blocks --changer" and the
// random-program driver: programs go through the same produce loop as "veld-nc blocks" runs, but
// on the simulation control started on a copy of a machine folder, with its tool library, the
// tooling services and its changer, so that T words and M6 reach the changer's and the tool-life
// monitor's codes as in a run. Nothing moves: the blocks are taken from the interpreter and given
// back.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace veld {
class CTextSource;
}

class ChangerMachine {
 public:
  ChangerMachine();
  ~ChangerMachine();
  ChangerMachine(const ChangerMachine&) = delete;
  ChangerMachine& operator=(const ChangerMachine&) = delete;

  // Copies the machine folder into a new temporary folder, switches the tool-life monitor on
  // there with a code file that sends G0, M6 and G131.2 through it, and starts the simulation
  // control on the copy. False, with the reason, when that fails.
  bool Start(const std::filesystem::path& machine, std::string* error);

  // Runs the program the source serves (the source is taken and deleted) on the homed machine
  // until it ends, stops on an error or has taken maxSteps produce steps; its blocks are printed
  // (or, with countOnly, counted) on out, errors on err. 0 when it ended, 1 otherwise, 2 when a
  // block was not given back.
  int Run(veld::CTextSource* source, long maxSteps, bool countOnly, std::FILE* out, std::FILE* err);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::filesystem::path folder_;
  bool started_ = false;
};
