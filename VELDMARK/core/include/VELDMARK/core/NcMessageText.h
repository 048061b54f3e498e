#pragma once
// The text a message block shows.

namespace veld {

struct NcBlock;

// The string table's text of the block's text id when it has one, else the block's own text.
const char* nc_message_text(const NcBlock* b);

}  // namespace veld
