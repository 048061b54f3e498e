#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/links/ICMLogFileStore.h"

namespace vm::vxl {
namespace {

constexpr const char* kKey = "Software\\Zelvane\\VXLServer";

class ICMLogFileStoreTest : public ::testing::Test {
protected:
    void TearDown() override { profile::RegKey::DeleteTree(profile::Hive::CurrentUser, kKey); }
    std::filesystem::path m_data = vm::testing::MakeTempFolder("data");
};

TEST_F(ICMLogFileStoreTest, WithoutLoggingNoLogIsMade) {
    {
        CICMLogFileStore store(m_data);  // no key at all
        EXPECT_TRUE(store.GetFolder().empty());
        EXPECT_EQ(store.open("TVXPCI1_0"), nullptr);
    }
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 0);
    CICMLogFileStore store(m_data);
    EXPECT_EQ(store.open("TVXPCI1_0"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_data / "LogFiles"));
}

TEST_F(ICMLogFileStoreTest, LinksOfOneKeyShareTheLogUntilTheLastCloses) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    key->SetDword("PCI Logfile Lines", 3);
    CICMLogFileStore store(m_data);
    EXPECT_EQ(store.GetLineLimit(), 3);
    EXPECT_EQ(store.GetFolder(), (m_data / "LogFiles" / "").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_data / "LogFiles"));

    host::CICMLogFile* first = store.open("TVXPCI1_0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(store.open("TVXPCI1_0"), first);
    host::CICMLogFile* other = store.open("tvxpci1_0");  // keys compare exactly
    EXPECT_NE(other, first);
    EXPECT_EQ(store.GetCount(), 2u);
    EXPECT_TRUE(std::filesystem::exists(m_data / "LogFiles" / "TVXPCI1_0.a.log"));

    store.close(first);
    EXPECT_EQ(store.GetCount(), 2u);
    store.close(first);
    EXPECT_EQ(store.GetCount(), 1u);
    store.close(nullptr);
}

// The logs are the user's own: their folder is closed to everyone else, and a log name that
// someone replaced by a link is not written through (the file it points at stays as it was).
TEST_F(ICMLogFileStoreTest, LogsGoToAPrivateFolderAndNeverThroughALink) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    key->SetDword("PCI Logfile Lines", 100);
    const auto folder = m_data / "LogFiles";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);  // made wide by someone
    const auto target = vm::testing::MakeTempFolder("elsewhere") / "precious.txt";
    { std::ofstream(target) << "keep"; }
    std::filesystem::create_symlink(target, folder / "TVXPCI1_0.a.log");

    CICMLogFileStore store(m_data);
    ASSERT_FALSE(store.GetFolder().empty());
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    host::CICMLogFile* log = store.open("TVXPCI1_0");
    ASSERT_NE(log, nullptr);
    log->WriteError(1, 2);
    store.close(log);
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");
}

// The store of the server process keeps its logs in the user's folder, not beside the program.
TEST_F(ICMLogFileStoreTest, TheProcessStoreUsesTheUsersFolder) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    EXPECT_EQ(CICMLogFileStore::Instance().GetFolder(), (sys::UserConfigFolder() / "LogFiles" / "").string());
}

// A store made while logging was off (the process's store is made once) logs the links opened
// after it is turned on, and stops making logs when it is turned off again; an open log keeps on.
TEST_F(ICMLogFileStoreTest, EachNewLogFollowsTheSettingsOfItsTime) {
    CICMLogFileStore store(m_data);
    EXPECT_EQ(store.open("TVXPCI1_0"), nullptr);
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    key->SetDword("PCI Logfile Lines", 7);
    host::CICMLogFile* log = store.open("TVXPCI1_0");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(store.GetLineLimit(), 7);
    EXPECT_TRUE(std::filesystem::exists(m_data / "LogFiles" / "TVXPCI1_0.a.log"));

    key->SetDword("PCI Logging", 0);
    EXPECT_EQ(store.open("TVXPCI2_0"), nullptr);
    EXPECT_TRUE(store.GetFolder().empty());
    EXPECT_EQ(store.open("TVXPCI1_0"), log);  // the open log is shared still
    store.close(log);
    store.close(log);
    EXPECT_EQ(store.GetCount(), 0u);
}

TEST_F(ICMLogFileStoreTest, MissingLineCountMovesEveryLine) {
    auto key = profile::RegKey::Create(profile::Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    key->SetDword("PCI Logging", 1);
    CICMLogFileStore store(m_data);
    EXPECT_EQ(store.GetLineLimit(), 0);
    host::CICMLogFile* log = store.open("K");
    ASSERT_NE(log, nullptr);
    log->WriteError(1, 0);
    EXPECT_EQ(log->GetCurrentFileName(), (m_data / "LogFiles" / "K.b.log").string());
    store.close(log);
}

}  // namespace
}  // namespace vm::vxl
