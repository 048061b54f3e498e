/*
 * Keeps the Popups value in one process-wide atomic, so reads need no registry access; a change in
 * the registry shows only after ReloadPopupsValue.
 */
#include "VornControls/autocomplete/PopupsSetting.h"

#include <atomic>

#include "platform/profile/Registry.h"

namespace vm::vorn {

namespace {
std::atomic<uint32_t> g_popups{kPopupsDefault};
}  // namespace

uint32_t PopupsValue() { return g_popups.load(std::memory_order_relaxed); }

uint32_t ReloadPopupsValue() {
    // Stays the default when the key cannot be opened.
    uint32_t value = kPopupsDefault;
    if (auto key = profile::RegKey::Open(profile::Hive::CurrentUser, kVornEditorKey))
        value = key->GetDword(kPopupsValueName).value_or(kPopupsDefault);
    g_popups.store(value, std::memory_order_relaxed);
    return value;
}

}  // namespace vm::vorn
