// Cutting arcs into short feed moves.
#include <cmath>
#include <cstdlib>

#include "VELDMARK/core/NcArcSteps.h"
#include "VELDMARK/interpreter/NcArcs.h"
#include "VELDMARK/interpreter/NcInterpHost.h"

namespace veld {

namespace segment_detail {

// Turns an arc into a generator that hands out one short feed move per call. The expander swaps a
// marked arc for that generator, which holds its own copy of the arc and a step counter. The step
// function requeues the next move until no steps remain, and with a null interpreter it releases
// the copy and the state.
struct SegmentState {
  NcBlock* arc;  // owned
  uint8_t first;
  NcArcSteps steps;
};

}  // namespace segment_detail

NcBlock* nc_block_new_arc_segmenter(const NcBlock* arc) {
  auto* s = static_cast<segment_detail::SegmentState*>(std::calloc(1, sizeof(segment_detail::SegmentState)));
  if (s == nullptr) return nullptr;
  s->arc = nc_block_copy(arc);
  if (s->arc == nullptr) {
    std::free(s);
    return nullptr;
  }
  s->arc->next = s->arc->prev = nullptr;
  nc_arc_steps_begin(s->arc->arc, s->steps);
  s->first = 1;
  NcBlock* gen = nc_block_new_object(0, 0, s, nc_arc_segment_step);
  if (gen == nullptr) {
    nc_block_free(s->arc);
    std::free(s);
  }
  return gen;
}

NcBlock* nc_arc_expand(NcInterpreter* interp, NcBlock* arc) {
  (void)interp;
  if (arc->arc.segment == 0) return arc;
  NcBlock* gen = nc_block_new_arc_segmenter(arc);
  if (gen == nullptr) return arc;  // out of blocks: the arc runs as it is
  // The generator works on its own copy, so the original is freed only once the generator exists.
  nc_block_free(arc);
  return gen;
}

int nc_arc_segment_step(NcInterpreter* interp, NcBlock* gen) {
  auto* s = static_cast<segment_detail::SegmentState*>(gen->object.object);
  if (interp == nullptr) {
    if (s != nullptr) {
      nc_block_free(s->arc);
      std::free(s);
      gen->object.object = nullptr;
    }
    return 1;
  }
  const NcArcData& a = s->arc->arc;
  s->first = 0;
  double from[4];
  const NcAxisPos end = nc_arc_steps_next(a, s->steps, from);
  // Tested after the step is taken, so the last move is still emitted below.
  if (s->steps.remaining <= 0) gen->object.step = -1;
  NcBlock* move = nc_block_new_feed_move(&end, a.feed, from, 1);
  nc_requeue_block(nc_interp_host(interp), move);
  return 1;
}

}  // namespace veld
