#pragma once
// The administrator password that guards the user rights, kept in [Security] `Pwd` of the
// application profile as a salted, slow hash. An empty or missing value means no password is
// set: only the empty entry matches then. A value that is not a hash (written by an older
// version in the clear) matches its own text once and is then replaced by its hash.
//
// The password is never logged or shown.
#include <string>

class CAppProfile;

// The longest password the dialogs take.
inline constexpr std::size_t kMaxAdminPasswordLength = 32;

// Whether entry is the administrator password.
bool CheckAdminPassword(CAppProfile& profile, const std::string& entry);
// Stores the hash of password (empty: no password); false when it cannot be made or written.
bool StoreAdminPassword(CAppProfile& profile, const std::string& password);
