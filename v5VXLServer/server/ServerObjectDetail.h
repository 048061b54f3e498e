#pragma once
// What the server object's source files share: the forwarding of one member to the current link.
#include "common/host/HostErrors.h"
#include "common/host/ZelvaneMutex.h"
#include "v5VXLServer/links/ServerAbstract.h"
#include "v5VXLServer/server/VornServerObject.h"

namespace vm::vxl {

template <class Fn>
HRESULT Cv5VornServer::forward(bool locked, Fn&& fn) {
    host::CTakeMutex hold(&m_ServerMutex, locked);
    if (!m_pLink) return HostError(host::kErrNoLink);
    return HostError(fn(*m_pLink));
}

}  // namespace vm::vxl
