// The controller control's side of the forwarding members, as the tests play it.
#include "TestControl.h"

namespace vm::vorn::api {

ControllerLinks GetControllerLinks(void* control) { return static_cast<testing::TestControl*>(control)->links; }

}  // namespace vm::vorn::api
