// Objects of local (out-of-process) servers, client side. After InstallLocalActivator,
// CoCreateInstance / CoCreateInstanceEx with CLSCTX_LOCAL_SERVER reach classes registered with a
// LocalServer32 command: the client connects to the class's socket in the per-user runtime
// folder, starting the server program with "-Embedding" when none answers, and gets a proxy.
//
// A proxy answers IUnknown, IDispatch, ISupportErrorInfo and IConnectionPointContainer (when the
// object does), and every interface for which a proxy factory or a dispatch-only entry is
// registered here. Calls block the calling thread until the reply; a thread with an apartment
// runs its queued calls meanwhile. Events from the server reach a sink on the apartment of the
// thread that advised it (or, without one, on the connection's event thread). Calls on a proxy
// whose server is gone fail with RPC_E_DISCONNECTED.
#pragma once

#include "platform/com/ClassTable.h"
#include "platform/com/Dispatch.h"

#include <filesystem>
#include <string>

inline constexpr HRESULT CO_E_SERVER_STOPPING = VM_COM_HR(0x80004028);
// The server cannot take the request now (it waits on its operator, for example); a later
// attempt may succeed.
inline constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = VM_COM_HR(0x8001010A);

namespace vm::com::remote {

// Installs the activator of local servers in the class table (once per process is enough).
void InstallLocalActivator();

// Creates an object of a local server directly (what the activator does).
HRESULT CreateLocalInstance(REFCLSID clsid, REFIID riid, void** ppv);
// The class object of a local server's class (CoGetClassObject with CLSCTX_LOCAL_SERVER): its
// CreateInstance creates on that server, its LockServer keeps the server alive without objects.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// A typed proxy for interface iid over the object's dispatch proxy: receives the proxy
// (IDispatch) and answers *ppv with one reference to an object implementing iid.
using InterfaceProxyFactory = HRESULT (*)(IDispatch* remote, void** ppv);
void RegisterInterfaceProxy(REFIID iid, InterfaceProxyFactory factory);
// An interface that is used through IDispatch only (a dispinterface): the proxy answers it as itself.
void RegisterDispatchInterface(REFIID iid);

// The socket of a class's server: "<runtime folder>/com/<CLSID>.sock"; empty when the runtime
// folder cannot be used.
std::filesystem::path SocketPathForClass(REFCLSID clsid, std::string* error = nullptr);

// The open connections of this process to local servers (for tests and diagnostics).
std::size_t OpenServerConnections();

}  // namespace vm::com::remote
