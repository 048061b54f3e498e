#include <gtest/gtest.h>

#include "platform/profile/Registry.h"
#include "v5VXLServer/links/Timeouts.h"

namespace vm::vxl {
namespace {

constexpr const char* kTimeoutKey = "Software\\Zelvane\\Timeout";

TEST(CTimeoutsTest, BuiltInTable) {
    profile::RegKey::DeleteTree(profile::Hive::LocalMachine, kTimeoutKey);
    const CTimeouts timeouts;
    struct Case {
        int32_t keyword;
        uint32_t ms;
    };
    for (const Case& c : {Case{20, 2000}, Case{880, 2000}, Case{891, 5000}, Case{914, 5000}, Case{402, 6000},
                          Case{973, 6000}, Case{21, 10000}, Case{955, 10000}, Case{0, 0}, Case{369, 0},
                          Case{1222, 0}, Case{1223, 0}, Case{-1, 0}, Case{0x8001, 0},
                          Case{static_cast<int16_t>(0x8001), 0}})
        EXPECT_EQ(timeouts.get(c.keyword), c.ms) << c.keyword;
}

TEST(CTimeoutsTest, RegistryValuesOverrideByKeywordNumber) {
    auto key = profile::RegKey::Create(profile::Hive::LocalMachine, kTimeoutKey);
    ASSERT_TRUE(key);
    key->SetDword("973", 15000);
    key->SetDword("1223", 777);     // beyond the table: ignored
    key->SetDword("12abc", 1200);   // leading digits name the keyword
    key->SetString("100", "ab");    // the type is not looked at: the data bytes are the number
    key->SetDword("x", 5);          // no digits: keyword 0
    key->SetDword("99999999999", 1);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    key->SetBinary("400", eight);   // does not fit: the enumeration ends here
    key->SetDword("401", 1);
    const CTimeouts timeouts;
    EXPECT_EQ(timeouts.get(973), 15000u);
    EXPECT_EQ(timeouts.get(12), 1200u);
    EXPECT_EQ(timeouts.get(100), 0x6261u);
    EXPECT_EQ(timeouts.get(0), 5u);
    EXPECT_EQ(timeouts.get(400), 2000u);
    EXPECT_EQ(timeouts.get(401), 2000u);
    profile::RegKey::DeleteTree(profile::Hive::LocalMachine, kTimeoutKey);
}

}  // namespace
}  // namespace vm::vxl
