// The two reads of the controller's parameter table that its upload asks for each entry: the
// entry's 32-bit value and its text. They forward to the sequencer as the dispatch members do.
#include <cstring>

#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/ServerICM.h"

namespace vm::vorn {

namespace parameter_table_detail {

// The entry text's buffer, terminator included.
constexpr int16_t kEntryTextBytes = 64;

// A nonzero code is raised as the caller's error.
void CheckResult(int16_t result) {
    if (result != 0) ThrowDispatchError(result);
}

}  // namespace parameter_table_detail

LONG CVornControllerCtrl::GetKeyword496(SHORT index) {
    CServerICM& sequencer = RequireSequencer();
    int32_t value = 0;
    parameter_table_detail::CheckResult(sequencer.GetKeyword496(index, &value));
    return value;
}

std::string CVornControllerCtrl::GetKeyword520Text(SHORT index) {
    CServerICM& sequencer = RequireSequencer();
    char buffer[parameter_table_detail::kEntryTextBytes] = {};
    parameter_table_detail::CheckResult(sequencer.GetKeyword520Text(index, buffer, sizeof(buffer)));
    return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

}  // namespace vm::vorn
