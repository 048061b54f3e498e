#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile/Registry.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/links/ICMLogFileStore.h"

namespace vm::vxl {
namespace {

constexpr const char* kKey = "Software\\Zelvane\\VXLServer";

class ICMLogFileStoreTest : public ::testing::Test {
protected:
    void TearDown() override { profile::RegKey::DeleteTree(profile::Hive::CurrentUser, kKey); }
    std::filesystem::path m_program = vm::testing::MakeTempFolder("program");
};

TEST_F(ICMLogFileStoreTest, WithoutLoggingNoLogIsMade) {
    {
        CICMLogFileStore store(m_program);  // no key at all
        EXPECT_TRUE(store.GetFolder().empty());
        EXPECT_EQ(store.open("TVXPCI1_0"), nullptr);
    }
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 0);
    CICMLogFileStore store(m_program);
    EXPECT_EQ(store.open("TVXPCI1_0"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_program / "LogFiles"));
}

TEST_F(ICMLogFileStoreTest, LinksOfOneKeyShareTheLogUntilTheLastCloses) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    key->SetDword("PCI Logfile Lines", 3);
    CICMLogFileStore store(m_program);
    EXPECT_EQ(store.GetLineLimit(), 3);
    EXPECT_EQ(store.GetFolder(), (m_program / "LogFiles" / "").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_program / "LogFiles"));

    host::CICMLogFile* first = store.open("TVXPCI1_0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(store.open("TVXPCI1_0"), first);
    host::CICMLogFile* other = store.open("tvxpci1_0");  // keys compare exactly
    EXPECT_NE(other, first);
    EXPECT_EQ(store.GetCount(), 2u);
    EXPECT_TRUE(std::filesystem::exists(m_program / "LogFiles" / "TVXPCI1_0.a.log"));

    store.close(first);
    EXPECT_EQ(store.GetCount(), 2u);
    store.close(first);
    EXPECT_EQ(store.GetCount(), 1u);
    store.close(nullptr);
}

TEST_F(ICMLogFileStoreTest, MissingLineCountMovesEveryLine) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    CICMLogFileStore store(m_program);
    EXPECT_EQ(store.GetLineLimit(), 0);
    host::CICMLogFile* log = store.open("K");
    ASSERT_NE(log, nullptr);
    log->WriteError(1, 0);
    EXPECT_EQ(log->GetCurrentFileName(), (m_program / "LogFiles" / "K.b.log").string());
    store.close(log);
}

}  // namespace
}  // namespace vm::vxl
