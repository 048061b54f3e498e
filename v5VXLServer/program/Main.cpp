// VXLServer5500: the out-of-process server of v5VornServer objects. Started on demand by its first
// client; "RegServer" and "UnregServer" (after '-' or '/', at the end of the line) register and
// unregister it instead. It ends by itself about five seconds after its last object goes.
#include "platform/com/remote/LocalServer.h"
#include "v5VXLServer/server/ServerClass.h"
#include "v5VXLServer/server/ServerModule.h"

int main(int argc, char** argv) {
    vm::vxl::PrepareServerTables();
    vm::com::remote::LocalServerModule module({vm::vxl::ServerClassEntry()});
    vm::vxl::CServerModule::Attach(&module);
    const int code = module.Main(argc, argv);
    vm::vxl::CServerModule::Attach(nullptr);
    return code;
}
