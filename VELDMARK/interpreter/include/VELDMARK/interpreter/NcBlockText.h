#pragma once
// One line of text per block: its type number and payload, for block-stream dumps and tests.

#include <string>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

std::string nc_block_describe(const NcBlock* b);
// One line of a block stream: a source-line marker as its line number and text, any other block
// indented under it.
std::string nc_block_stream_line(const NcBlock* b);

}  // namespace veld
