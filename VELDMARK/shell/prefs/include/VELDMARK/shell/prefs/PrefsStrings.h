#pragma once
// The texts of the preferences sheet and the password dialogs in the string table.

inline constexpr int kIdsPreferences = 2017;
inline constexpr int kIdsModeUser = 2028;
inline constexpr int kIdsModeAdministrator = 2029;
inline constexpr int kIdsUserModeNoChanges = 2030;
inline constexpr int kIdsUnknown = 2154;
// The log categories: "name~description~", strings 35000 to 35009.
inline constexpr int kIdsLogCategoryFirst = 35000;

void RegisterPrefsStrings();
