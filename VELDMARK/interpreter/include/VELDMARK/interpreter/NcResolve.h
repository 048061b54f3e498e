#pragma once
// Resolution of programmed positions into machine coordinates (units, polar coordinates, work
// and tool offsets, programmable scaling and rotation), the switches of those transforms, and
// the builders of the lines that change them or run a canned cycle.

#include <cstdint>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;

NcAxisPos* nc_resolve_point(NcContext* ctx, NcAxisPos* p);
NcAxisPos* nc_resolve_vector(NcContext* ctx, NcAxisPos* p);
// Resolves p, then takes the machine axes p lacks from fill (machine coordinates) when given.
NcAxisPos* nc_modal_merge_axes(NcContext* ctx, NcAxisPos* p, const double* fill);
NcAxisPos* nc_modal_merge_axes_vector(NcContext* ctx, NcAxisPos* p, const double* fill);

void nc_polar_on(NcContext* ctx, int plane);
void nc_polar_off(NcContext* ctx);

// 0, or 1043 "Scale Factor(s) too small" (masks and flag then keep their previous values).
int nc_scaling_set(NcContext* ctx, const double centre[4], const double factors[4]);
void nc_scaling_off(NcContext* ctx);
uint8_t nc_scaling_mask(const NcContext* ctx);
double nc_scaling_factor(const NcContext* ctx, int axis);
bool nc_scaling_plane_nonuniform(const NcContext* ctx, int plane);
bool nc_scaling_arc_reversed(const NcContext* ctx, int plane);

int nc_rotation_set(NcContext* ctx, NcAxisPos* centre, double angleDegrees, int plane);
void nc_rotation_off(NcContext* ctx);

// Builders for the parsed line in the context's modal state; 0 or an error code.
int nc_build_scaling(NcContext* ctx, NcBlockList* out);
int nc_build_rotation(NcContext* ctx);
int nc_build_cycle(NcContext* ctx, NcBlockList* out);

}  // namespace veld
