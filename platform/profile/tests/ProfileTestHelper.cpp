// Second process for the registry tests (exit code 0 = done / matches, 1 = differs, 2 = error):
//   set  cu|lm PATH NAME TEXT       writes a string value
//   get  cu|lm PATH NAME EXPECTED   0 when the string value equals EXPECTED
//   many cu|lm PATH PREFIX COUNT    writes COUNT DWORD values PREFIX0.. one write at a time
#include <cstdlib>
#include <string>

#include "platform/profile/Registry.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string command = argv[1];
  const auto hive = std::string(argv[2]) == "lm" ? vm::profile::Hive::LocalMachine
                                                  : vm::profile::Hive::CurrentUser;
  if (command == "set") {
    auto key = vm::profile::RegKey::Create(hive, argv[3]);
    return key && key->SetString(argv[4], argv[5]) ? 0 : 2;
  }
  if (command == "get") {
    auto key = vm::profile::RegKey::Open(hive, argv[3]);
    if (!key) return 2;
    auto value = key->GetString(argv[4]);
    return value && *value == argv[5] ? 0 : 1;
  }
  if (command == "many") {
    auto key = vm::profile::RegKey::Create(hive, argv[3]);
    if (!key) return 2;
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      if (!key->SetDword(std::string(argv[4]) + std::to_string(i), static_cast<uint32_t>(i))) return 2;
    }
    return 0;
  }
  return 2;
}
