// Proxies of the other end's objects: on the client, full objects (calls, interfaces, connection
// points, error information); on the server, the client's sinks (calls without reply).
#pragma once

#include "Link.h"

namespace vm::com::remote::detail {

ComPtr<IUnknown> MakeObjectProxy(const std::shared_ptr<Link>& link, std::uint32_t id);
ComPtr<IUnknown> MakeSinkProxy(const std::shared_ptr<Link>& link, std::uint32_t id, REFIID iid);

// Error information carried with a reply.
void WriteErrorInfo(ipc::WireWriter& w, HRESULT hr);
bool ReadAndSetErrorInfo(ipc::WireReader& r);

}  // namespace vm::com::remote::detail
