// The administration stand-in program: serves the administration object out of process. Started on
// demand by its first client; "RegServer" and "UnregServer" register and unregister it instead. It
// ends by itself about five seconds after its last object goes ("--idle-ms=N" shortens that).
#include <cstdlib>
#include <cstring>

#include "outside/admin/AdminService.h"

int main(int argc, char** argv) {
    vm::com::remote::LocalServerOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--idle-ms=", 10) == 0) options.idleMs = static_cast<uint32_t>(std::atoi(argv[i] + 10));
    vm::com::remote::LocalServerModule module({vm::admin::AdminClassEntry()}, options);
    vm::admin::AttachAdminModule(&module);
    const int code = module.Main(argc, argv);
    vm::admin::AttachAdminModule(nullptr);
    return code;
}
