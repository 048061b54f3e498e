// Cutting arcs into short feed moves.
#include <cmath>
#include <cstdlib>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcArcs.h"
#include "VELDMARK/interpreter/NcInterpHost.h"

namespace veld {

namespace segment_detail {

constexpr double kMaxSegments = 1e7;

struct SegmentState {
  NcBlock* arc;  // owned
  double vec[2];
  uint8_t u, v;
  uint8_t moving;
  uint8_t planeMask;
  int32_t remaining;
  uint8_t first;
  double cosStep, sinStep;
  double current[4];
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
  NcArcData& a = s->arc->arc;
  s->u = static_cast<uint8_t>(nc_plane_axis1(a.plane));
  s->v = static_cast<uint8_t>(nc_plane_axis2(a.plane));
  s->planeMask = nc_plane_mask(a.plane);
  double cu = a.centre.coords[s->u], cv = a.centre.coords[s->v];
  if ((a.centre.mode & 0xF) == kNcPosRelative) {
    // Work with the absolute centre.
    cu += a.start[s->u];
    cv += a.start[s->v];
    a.centre.coords[s->u] = cu;
    a.centre.coords[s->v] = cv;
    a.centre.mode = (a.centre.mode & ~0xFu) | kNcPosMachine;
  }
  s->vec[0] = a.start[s->u] - cu;
  s->vec[1] = a.start[s->v] - cv;
  double ratio = a.stepAngle != 0.0 ? std::fabs(a.sweep / a.stepAngle) : 1.0;
  if (!(ratio <= segment_detail::kMaxSegments)) {
    // A resolution too fine to count: the most segments, spread evenly over the sweep.
    ratio = segment_detail::kMaxSegments;
    a.stepAngle = (a.stepAngle < 0 ? -std::fabs(a.sweep) : std::fabs(a.sweep)) / ratio;
  }
  const double count = std::ceil(ratio);
  s->remaining = count >= 1.0 ? static_cast<int32_t>(count) : 1;
  s->cosStep = std::cos(a.stepAngle);
  s->sinStep = std::sin(a.stepAngle);
  s->moving = s->planeMask;
  for (int i = 0; i < 4; ++i) {
    s->current[i] = a.start[i];
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((a.target.mask & bit) && !(s->planeMask & bit) &&
        std::fabs(a.target.coords[i] - a.start[i]) > LinearTolerance()) {
      a.centre.coords[i] = (a.target.coords[i] - a.start[i]) / (ratio > 0 ? ratio : 1.0);
      s->moving = static_cast<uint8_t>(s->moving | bit);
    }
  }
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
  NcArcData& a = s->arc->arc;
  s->first = 0;
  --s->remaining;
  NcAxisPos end = a.target;
  end.mask = static_cast<uint8_t>((a.target.mask & 0xF0) | s->moving | (a.target.mask & 0xF));
  end.mode = (a.target.mode & ~0xFu) | kNcPosMachine;
  if (s->remaining > 0) {
    const double x = s->vec[0], y = s->vec[1];
    s->vec[0] = x * s->cosStep - y * s->sinStep;
    s->vec[1] = x * s->sinStep + y * s->cosStep;
    end.coords[s->u] = a.centre.coords[s->u] + s->vec[0];
    end.coords[s->v] = a.centre.coords[s->v] + s->vec[1];
    for (int i = 0; i < 4; ++i) {
      const uint8_t bit = static_cast<uint8_t>(1u << i);
      if ((s->moving & bit) && !(s->planeMask & bit)) {
        end.coords[i] = a.target.coords[i] - s->remaining * a.centre.coords[i];
      }
    }
  } else {
    gen->object.step = -1;
  }
  NcBlock* move = nc_block_new_feed_move(&end, a.feed, s->current, 1);
  for (int i = 0; i < 4; ++i) {
    if ((end.mask >> i) & 1) s->current[i] = end.coords[i];
  }
  nc_requeue_block(nc_interp_host(interp), move);
  return 1;
}

}  // namespace veld
