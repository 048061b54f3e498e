#pragma once
// The core's text-source stack: a sub-program source pushed on top of the program's text makes
// the interpreter read its lines until it is popped again.

namespace veld {

struct CtlCore;
class CTextServer;

// Saves the current text source's server on the stack and makes server current (taken over).
// False (server destroyed) when there is no current text source or memory runs out.
bool ctl_push_text_server(CtlCore* core, CTextServer* server);
// The server that was current (now the caller's), or null when the stack is empty: the server
// on top of the stack becomes current again.
CTextServer* ctl_pop_text_server(CtlCore* core);
// Pops and destroys every pushed server, so the program's own text is current again.
void ctl_unwind_text_sources(CtlCore* core);
// The program's own text: the server at the bottom of the stack, else the current one; null
// without a text source.
CTextServer* ctl_program_text_server(const CtlCore* core);
// The server lines are read from now (the innermost source); null without a text source.
CTextServer* ctl_current_text_server(const CtlCore* core);

}  // namespace veld
