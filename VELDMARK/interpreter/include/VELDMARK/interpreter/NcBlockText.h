#pragma once
// One line of text per block: its type number and payload, for block-stream dumps and tests.

#include <string>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

std::string nc_block_describe(const NcBlock* b);
void nc_block_append_describe(std::string& out, const NcBlock* b);
// One line of a block stream: a source-line marker as its line number and text, any other block
// indented under it. The append form adds the line with its line end.
std::string nc_block_stream_line(const NcBlock* b);
void nc_block_append_stream_line(std::string& out, const NcBlock* b);

namespace block_text {
// A number as "%.6f" prints it, trailing zeros (and a point left last) dropped, "-0" as "0".
void AppendNum(std::string& out, double v);
std::string Num(double v);
}  // namespace block_text

}  // namespace veld
