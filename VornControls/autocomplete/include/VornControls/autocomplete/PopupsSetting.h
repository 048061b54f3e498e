#pragma once
// The per-user "Popups" value that decides which auto-completion popups appear, and when: the
// process keeps one copy, read when an auto-completion is made and after the settings page
// applies.
#include <cstdint>

namespace vm::vorn {

inline constexpr char kVornEditorKey[] = "Software\\Zelvane\\Vorn Brelgate\\VornEditor";
inline constexpr char kPopupsValueName[] = "Popups";
// The value auto-completion uses while the registry has none: a list after 3 characters, and
// every kind of popup.
inline constexpr uint32_t kPopupsDefault = 251;

// Bits 0 to 2: the word length at which the list opens by itself (0: at every character).
inline constexpr uint32_t kPopupsTriggerMask = 0x07;
inline constexpr uint32_t kPopupsKeywordList = 0x08;
inline constexpr uint32_t kPopupsMemberList = 0x10;
inline constexpr uint32_t kPopupsCallTips = 0x20;

// The process's copy.
uint32_t PopupsValue();
// Reads the registry into the process's copy (the default when the value does not exist).
uint32_t ReloadPopupsValue();

}  // namespace vm::vorn
