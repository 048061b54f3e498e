// The server's side of each request: decoded on the connection's reader thread (so a malformed
// request ends only that connection, and the objects it names are held before a later release
// can arrive), carried out (on that thread while the connection is read on by another, or on a
// worker), answered with a reply.
#pragma once

#include "Link.h"

#include <functional>

namespace vm::com::remote::detail {

class ServerContext {
 public:
  virtual ~ServerContext() = default;
  // CO_E_SERVER_STOPPING once the server takes no new objects; REGDB_E_CLASSNOTREG for a class it does not serve.
  virtual HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv) = 0;
  // Runs work, so that it holds up no later request of the link. Called on the link's reader;
  // waits there while the link has its limit of requests in flight (work of a link that closes
  // meanwhile is dropped).
  virtual void Submit(const std::shared_ptr<Link>& link, std::function<void()> work) = 0;
  // A client's LockServer; the locks of a client that goes are given back.
  virtual HRESULT LockServer(Link& link, bool lock) = 0;
};

void HandleRequest(ServerContext& context, const std::shared_ptr<Link>& link, proto::Kind kind,
                   std::uint32_t requestId, ipc::WireReader& body);

}  // namespace vm::com::remote::detail
