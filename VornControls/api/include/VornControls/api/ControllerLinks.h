#pragma once

struct Iv5VornServer2;

namespace vm::vorn {
class CServerICM;
}

namespace vm::vorn::api {

// What the forwarding members need of the controller control: its sequencer (null until a link
// member succeeds) and its server connection (null while not connected).
struct ControllerLinks {
    CServerICM* sequencer = nullptr;
    Iv5VornServer2* server = nullptr;
};

// Defined once by the controller control: the links of the control object that a dispatch call is
// for (the object the dispatch table hands to its handlers).
ControllerLinks GetControllerLinks(void* control);

}  // namespace vm::vorn::api
