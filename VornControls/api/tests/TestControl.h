#pragma once
#include "VornControls/api/ControllerLinks.h"

namespace vm::vorn::api::testing {

// The control object the tests hand to the dispatch table: just the two links.
struct TestControl {
    ControllerLinks links;
};

}  // namespace vm::vorn::api::testing
