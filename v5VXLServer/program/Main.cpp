// VXLServer5500: the out-of-process server of v5VornServer objects. Started on demand by its first
// client; "RegServer" and "UnregServer" (after '-' or '/', at the end of the line) register and
// unregister it instead. It ends by itself about five seconds after its last object goes.
#include "platform/com/remote/ClientWindows.h"
#include "platform/com/remote/LocalServer.h"
#include "v5VXLServer/links/DevNotify.h"
#include "v5VXLServer/server/ServerClass.h"
#include "v5VXLServer/server/ServerModule.h"

namespace {

// A window a client registers for device removals lives in that client's process: the notice
// goes back over the connection of the call that registered it.
void RouteDeviceNoticesToClients() {
    vm::vxl::CDevNotify::Instance().SetRouteSource([]() -> vm::vxl::CDevNotify::Route {
        vm::com::remote::ClientWindows client = vm::com::remote::CallingClientWindows();
        if (!client) return {};
        return [client](int32_t window, uint32_t message, uint32_t wParam, std::vector<uint8_t> header) {
            client.Post(window, message, wParam, header);
        };
    });
}

}  // namespace

int main(int argc, char** argv) {
    vm::vxl::PrepareServerTables();
    RouteDeviceNoticesToClients();
    vm::com::remote::LocalServerModule module({vm::vxl::ServerClassEntry()});
    vm::vxl::CServerModule::Attach(&module);
    const int code = module.Main(argc, argv);
    vm::vxl::CServerModule::Attach(nullptr);
    vm::vxl::CDevNotify::Instance().SetRouteSource(nullptr);
    return code;
}
