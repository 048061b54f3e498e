/*
 * Checks and stores the administrator password kept in the application profile. An entry is
 * verified against an Argon2 string by libsodium, or compared with plain text still held there,
 * and a match with plain text is written back as a hash. An empty stored value means that no
 * password is set.
 */
#include "VELDMARK/shell/AdminPassword.h"

#include <sodium.h>

#include <cstring>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlLog.h"

namespace {

constexpr const char* kPwdSection = "Security";
constexpr const char* kPwdKey = "Pwd";

bool SodiumReady() {
  // The static makes this run once; sodium_init returns 1 when the library is already initialised,
  // hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool IsPasswordHash(const std::string& stored) {
  return stored.rfind("$argon2", 0) == 0;
}

// Compares in time that depends on neither text: both are reduced to fixed-size digests first.
bool EqualInConstantTime(const std::string& a, const std::string& b) {
  unsigned char da[crypto_generichash_BYTES];
  unsigned char db[crypto_generichash_BYTES];
  crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
  crypto_generichash(db, sizeof db, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
  return sodium_memcmp(da, db, sizeof da) == 0;
}

}  // namespace

bool CheckAdminPassword(CAppProfile& profile, const std::string& entry) {
  if (!SodiumReady()) return false;
  const std::string stored = profile.GetProfileString(kPwdSection, kPwdKey, "");
  // With no password set, only an empty entry matches.
  if (stored.empty()) return entry.empty();
  if (IsPasswordHash(stored)) return crypto_pwhash_str_verify(stored.c_str(), entry.data(), entry.size()) == 0;
  // A password an older version kept in the clear.
  if (!EqualInConstantTime(stored, entry)) return false;
  // After this the next check takes the hash branch. A failed write is logged but does not turn a
  // correct password away.
  if (!StoreAdminPassword(profile, entry))
    LogPrintf(LOG_WARNING, "The administrator password could not be stored as a hash");
  return true;
}

bool StoreAdminPassword(CAppProfile& profile, const std::string& password) {
  if (password.empty()) return profile.WriteProfileString(kPwdSection, kPwdKey, "");
  if (!SodiumReady()) return false;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return false;
  const bool written = profile.WriteProfileString(kPwdSection, kPwdKey, hash);
  // The buffer is wiped once the profile has been given the text.
  sodium_memzero(hash, sizeof hash);
  return written;
}
