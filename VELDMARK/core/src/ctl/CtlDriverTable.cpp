/*
 * Holds the list of driver entries that must be filled, checks a table against it, and supplies
 * small functions that do nothing but return a fixed result.
 */
#include "VELDMARK/core/CtlDriverTable.h"

namespace veld {

namespace {

// Entries the core calls without a test; a table must fill them.
constexpr int kRequiredSlots[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                  13, 14, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 30,
                                  31, 32, 41, 42, 43, 44, 45, 46, 48, 49, 50, 51};

}  // namespace

bool ctl_slot_required(int slot) {
  for (int required : kRequiredSlots) {
    if (required == slot) return true;
  }
  return false;
}

// Stops at the first gap and reports its number. A null table reports 0, the same as a missing
// entry 0. ctl_init gives up when this fails.
bool ctl_driver_table_complete(const CtlDriverTable* table, int* firstMissing) {
  if (table == nullptr) {
    if (firstMissing != nullptr) *firstMissing = 0;
    return false;
  }
  for (int slot : kRequiredSlots) {
    if (table->slots[slot] == nullptr) {
      if (firstMissing != nullptr) *firstMissing = slot;
      return false;
    }
  }
  return true;
}

int ctl_return_true(CtlCore*) { return 1; }
void ctl_nop(CtlCore*) {}
int ctl_return_false(CtlCore*) { return 0; }

}  // namespace veld
