/*
 * Chooses a message block's text: the resource string if its id resolves, otherwise the block's
 * own copy.
 */
#include "VELDMARK/core/NcMessageText.h"

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld {

const char* nc_message_text(const NcBlock* b) {
  const char* whole = b->message.textId != 0 ? FindResString(b->message.textId) : nullptr;
  return whole != nullptr ? whole : b->message.text;
}

}  // namespace veld
