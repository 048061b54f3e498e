/*
 * Keeps the server's lock count on the attached module, or on a counter of its own while none is
 * attached.
 */
#include "v5VXLServer/server/ServerModule.h"

#include <atomic>

#include "platform/com/remote/LocalServer.h"

namespace vm::vxl {

namespace module_detail {

std::atomic<com::remote::LocalServerModule*> g_module{nullptr};
std::atomic<LONG> g_ownCount{0};

}  // namespace module_detail

// Locks already counted are not carried over: a Lock before Attach and its Unlock afterwards would
// change different counters.
void CServerModule::Attach(com::remote::LocalServerModule* module) { module_detail::g_module = module; }

LONG CServerModule::Lock() {
    if (auto* module = module_detail::g_module.load()) return module->Lock();
    return ++module_detail::g_ownCount;
}

LONG CServerModule::Unlock() {
    if (auto* module = module_detail::g_module.load()) return module->Unlock();
    return --module_detail::g_ownCount;
}

LONG CServerModule::LockCount() {
    if (auto* module = module_detail::g_module.load()) return module->LockCount();
    return module_detail::g_ownCount.load();
}

}  // namespace vm::vxl
