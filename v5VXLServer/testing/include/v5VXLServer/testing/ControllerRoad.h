#pragma once
// One client's way to a controller, for the end-to-end tests and the client programs they start: a
// handle of its own on card 0 of the card driver (the second generation's transaction), or a
// server object of its own on one of the server's links.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/host/VornServer.h"

namespace vm::vxl::testing {

class ControllerRoad {
public:
    virtual ~ControllerRoad() = default;
    // A request's status (the controller's, or the host's code) and its reply words: as many as the
    // controller answered on the card, as many as fit 256 bytes through the server.
    virtual int Transact(uint16_t keyword, bool write, const std::vector<uint32_t>& args,
                         std::vector<uint32_t>* reply) = 0;
};

// Null when the card or the server could not be reached.
std::unique_ptr<ControllerRoad> OpenCardRoad();
std::unique_ptr<ControllerRoad> OpenServerRoad(host::VornServerDispid link);

}  // namespace vm::vxl::testing
