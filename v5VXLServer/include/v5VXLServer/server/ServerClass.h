#pragma once
// The one class the server program serves, v5VornServer, with its registration: the identifiers and
// keys that "RegServer" writes and "UnregServer" removes.
#include "platform/com/remote/LocalServer.h"

namespace vm::vxl {

com::remote::LocalServerClass ServerClassEntry();

// Reads the process-wide tables every link uses (per-keyword time-outs, ICM log settings), so a
// link's first request does not pay for them.
void PrepareServerTables();

}  // namespace vm::vxl
