#pragma once
// Every compiler test starts without any per-user compiler key (the test process has its own
// registry root, shared by its tests).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "VornCompiler/Compiler.h"
#include "platform/profile/Registry.h"

namespace vm::compiler::testing {

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override { vm::profile::RegKey::DeleteTree(vm::profile::Hive::CurrentUser, "Software\\Zelvane\\Compiler"); }

  // Creates the options key of a platform holding exactly these DWORD values.
  static vm::profile::RegKey WriteKey(int32_t platform, std::initializer_list<std::pair<const char*, uint32_t>> values) {
    auto key = vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, PlatformOptionsKey(platform));
    EXPECT_TRUE(key.has_value());
    for (const auto& [name, value] : values) key->SetDword(name, value);
    return *key;
  }

  static int32_t Read(CCompiler& c, int32_t id, bool copy = false) {
    int32_t value = -12345;
    EXPECT_EQ(c.AccessOption(kOptionRead | (copy ? kOptionCopy : 0u) | static_cast<uint32_t>(id), &value), 0) << id;
    return value;
  }
  static int32_t Write(CCompiler& c, int32_t id, int32_t value, bool copy = false) {
    return c.AccessOption((copy ? kOptionCopy : 0u) | static_cast<uint32_t>(id), &value);
  }
};

}  // namespace vm::compiler::testing
