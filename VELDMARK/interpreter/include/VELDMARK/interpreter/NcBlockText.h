#pragma once
// One line of text per block: its type number and payload, for block-stream dumps and tests.

#include <string>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

std::string nc_block_describe(const NcBlock* b);

}  // namespace veld
