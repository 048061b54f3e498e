#pragma once
#include "common/host/VornServer.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

// Iv5VornServer2 of a server object in another process: every member is one call of the remote
// object's IDispatch by its dispatch identifier (outputs by reference, the properties' values as
// results); the remote object answers the other interfaces (its events' connection points).
// Registered with the out-of-process layer, which hands it the remote object's dispatch proxy.
HRESULT CreateVornServerProxy(IDispatch* remote, void** ppv);

}  // namespace vm::vorn
