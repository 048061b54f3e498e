#pragma once
#include "platform/com/InprocModule.h"

namespace vm::vorn {

// The control module's class table and live-object count (one per library).
vm::com::InprocModule& ThisModule();

}  // namespace vm::vorn
