#pragma once
// The process-wide module of the server program: the lock count of live server objects and client
// locks. The program hands its local-server module over at start; without one (a server object
// made in a test process) the count is kept here.
#include "platform/com/ComTypes.h"

namespace vm::com::remote {
class LocalServerModule;
}

namespace vm::vxl {

class CServerModule {
public:
    // The module whose lock count the objects keep from now on (null: the count kept here).
    static void Attach(com::remote::LocalServerModule* module);
    static LONG Lock();
    static LONG Unlock();
    static LONG LockCount();
};

}  // namespace vm::vxl
