/*
 * Collects the text of the blocks the core takes in one string, with the offset at which each
 * block begins, so that a stopped run can be cut at a line marker. Take fills the string during
 * the run. NoteHeld then reduces the core's nodes to one offset, from which Text looks for the
 * stop line.
 */
#include "veld_nc_taken_blocks.h"

#include <algorithm>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcBlockText.h"

namespace veld::nc_tool {

void TakenBlocks::Take(const NcBlock* block) {
  const std::size_t at = stream_.size();
  if (block->type == kNcLineMarker) markers_.push_back({at, block->lineMarker.lineIndex});
  at_[block] = at;
  nc_block_append_stream_line(stream_, block);
}

void TakenBlocks::NoteHeld(const CtlCore* core) {
  held_ = std::string::npos;
  // The first block found wins, so the calls below must go from the active node through the sent
  // to the prepared ones.
  auto note = [&](const CtlMotionNode* node) {
    if (held_ != std::string::npos || node == nullptr || node->block == nullptr) return;
    if (const auto found = at_.find(node->block); found != at_.end()) held_ = found->second;
  };
  note(core->activeNode);
  for (const CtlMotionNode* node = core->sentList.head; node != nullptr; node = node->next) note(node);
  for (const CtlMotionNode* node = core->readyList.head; node != nullptr; node = node->next) note(node);
}

std::string TakenBlocks::Text(int stopLine) const {
  if (stopLine < 0) return stream_;
  const std::size_t held = std::min(held_, stream_.size());
  // The first marker at or past the first unfinished block.
  const auto past = std::lower_bound(markers_.begin(), markers_.end(), held,
                                     [](const Marker& m, std::size_t at) { return m.at < at; });
  auto stop = markers_.end();
  if (past != markers_.begin() && std::prev(past)->line == stopLine) {
    stop = std::prev(past);
  } else {
    stop = std::find_if(past, markers_.end(), [&](const Marker& m) { return m.line == stopLine; });
  }
  if (stop == markers_.end()) return stream_;
  const auto next = std::next(stop);
  return next == markers_.end() ? stream_ : stream_.substr(0, next->at);
}

}  // namespace veld::nc_tool
