/*
 * Pairs the server's COM class identifier and object factory with the texts it is registered
 * under, and separately offers a call that touches the timeout and log-file singletons ahead of
 * their use.
 */
#include "v5VXLServer/server/ServerClass.h"

#include "v5VXLServer/links/ICMLogFileStore.h"
#include "v5VXLServer/links/Timeouts.h"
#include "v5VXLServer/server/VornServerObject.h"

namespace vm::vxl {

com::remote::LocalServerClass ServerClassEntry() {
    com::remote::LocalClassRegistration registration;
    registration.progId = kServerProgId;
    registration.versionIndependentProgId = kServerVersionIndependentProgId;
    registration.description = "Vorn Server Build 5500";
    registration.clsidText = "{101E4264-FE2F-463c-9F30-212C6F18E17F}";
    registration.appId = "{43330CB9-D32F-4e25-95FA-684FA359F921}";
    registration.appName = "VXLServer5500";
    registration.exeName = "VXLServer5500.EXE";
    registration.typeLib = "{A4A79422-A6DA-499e-A411-9C3C2DD92058}";
    registration.programmable = true;
    // The factory is passed as a pointer and not called, so building this entry creates no server
    // object.
    return {CLSID_v5VornServer, &Cv5VornServer::Create, registration};
}

// Only the calls matter and their results are dropped: timeouts first, then the log-file store.
void PrepareServerTables() {
    (void)CTimeouts::Instance();
    (void)CICMLogFileStore::Instance();
}

}  // namespace vm::vxl
