#pragma once
// Builder steps that read the line's text (M groups 3, 4 value 4 and 7).

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;

int nc_build_text_command(NcContext* ctx, NcBlockList* out);
int nc_build_input_value(NcContext* ctx, NcBlockList* out);
int nc_build_part_radius(NcContext* ctx);

}  // namespace veld
