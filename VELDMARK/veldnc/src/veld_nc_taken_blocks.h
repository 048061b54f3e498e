#pragma once
// The blocks the core took during a run, as "veld-nc run --blocks" prints them ("veld-nc blocks"
// lines). The core reads ahead of the machine, as far as it gets before the machine stops it: the
// blocks it had taken past a stop depend on how far ahead it was, and never ran. A run that
// stopped is printed through the line it stopped at; a run that ended, whole.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace veld {
struct CtlCore;
struct NcBlock;
}  // namespace veld

namespace veld::nc_tool {

class TakenBlocks {
 public:
  // A block the core took (on the run thread).
  void Take(const NcBlock* block);
  // At the run's end, before the core gives its nodes back: the first block the core still holds
  // (active, at the machine, or prepared) is the first the machine had not finished.
  void NoteHeld(const CtlCore* core);
  // The blocks taken; with stopLine (counted from 0) those through that line's blocks, at the
  // marker of the line the machine stopped in: the last line it was in before the first block it
  // had not finished, when that is the stop line, else the stop line's next marker from there.
  // Whole when no such marker was taken.
  std::string Text(int stopLine) const;

 private:
  struct Marker {
    std::size_t at;  // where its line begins in stream_
    int line;
  };
  std::string stream_;
  std::vector<Marker> markers_;
  // Where each block begins in stream_, as last taken (the pool hands blocks out again).
  std::unordered_map<const NcBlock*, std::size_t> at_;
  std::size_t held_ = std::string::npos;
};

}  // namespace veld::nc_tool
