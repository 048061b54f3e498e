/*
 * Swaps the text server that a core reads from and puts the earlier one back later, as a stack.
 * The core's current text source stays the same object throughout; a push moves its server and
 * line count into a saved entry, and a pop moves them back. With program P, pushing A and then B
 * leaves P and A saved and B current, so the bottom entry is the program itself. The stack is
 * created by the first push.
 */
#include "VELDMARK/core/CtlTextSource.h"

#include <new>
#include <vector>

#include "VELDMARK/core/CTextServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/TextSource.h"

namespace veld {

// Takes ownership of the server whatever the outcome: on failure it is deleted here, so the caller
// must not use it after a false return.
bool ctl_push_text_server(CtlCore* core, CTextServer* server) {
  CTextSource* current = core != nullptr ? core->textSource : nullptr;
  if (current == nullptr || server == nullptr) {
    delete server;
    return false;
  }
  if (!core->textSourceStack) {
    core->textSourceStack.reset(new (std::nothrow) std::vector<CTextSource*>);
    if (!core->textSourceStack) {
      delete server;
      return false;
    }
  }
  // The saved entry keeps the server and its cached count as they were.
  auto* saved = new (std::nothrow) CTextSource;
  if (saved == nullptr) {
    delete server;
    return false;
  }
  saved->server = current->server;
  saved->lineCount = current->lineCount;
  try {
    core->textSourceStack->push_back(saved);
  } catch (const std::bad_alloc&) {
    // The current source still holds this server, so the entry must let go of it before it is
    // deleted.
    saved->server = nullptr;
    delete saved;
    delete server;
    return false;
  }
  current->server = server;
  // The old count describes the saved server's text and must not carry over to the new one.
  current->lineCount = -1;
  return true;
}

// Ownership of the returned server passes to the caller. Null means there was nothing to go back
// to, and the current source is then unchanged.
CTextServer* ctl_pop_text_server(CtlCore* core) {
  if (core == nullptr || core->textSource == nullptr || !core->textSourceStack ||
      core->textSourceStack->empty())
    return nullptr;
  CTextSource* saved = core->textSourceStack->back();
  core->textSourceStack->pop_back();
  CTextSource* current = core->textSource;
  CTextServer* was = current->server;
  current->server = saved->server;
  current->lineCount = saved->lineCount;
  saved->server = nullptr;
  delete saved;
  return was;
}

// Leaves the program's own server in place, since a pop with no saved entry returns null and ends
// the loop.
void ctl_unwind_text_sources(CtlCore* core) {
  while (CTextServer* server = ctl_pop_text_server(core)) delete server;
  // Entries left without a current source to go back to are released with their servers.
  if (core != nullptr && core->textSourceStack) {
    for (CTextSource* saved : *core->textSourceStack) delete saved;
    core->textSourceStack->clear();
  }
}

CTextServer* ctl_program_text_server(const CtlCore* core) {
  if (core == nullptr || core->textSource == nullptr) return nullptr;
  if (core->textSourceStack && !core->textSourceStack->empty())
    return core->textSourceStack->front()->server;
  return core->textSource->server;
}

CTextServer* ctl_current_text_server(const CtlCore* core) {
  return core != nullptr && core->textSource != nullptr ? core->textSource->server : nullptr;
}

}  // namespace veld
