// The administrator password in the profile: hashed when stored, an empty value meaning none, and a
// value an older version kept in the clear taken once and replaced by its hash.
#include "VELDMARK/shell/AdminPassword.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "platform/testing/HermeticFolders.h"

namespace {

class AdminPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (vm::testing::MakeTempFolder("password") / "VELDMARK.ini").string();
    profile_.SetProfileName(path_);
  }
  std::string Stored() const { return profile_.GetProfileString("Security", "Pwd", ""); }
  std::string FileText() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::string path_;
  CAppProfile profile_;
};

TEST_F(AdminPasswordTest, WithoutAPasswordOnlyTheEmptyEntryIsAccepted) {
  EXPECT_TRUE(CheckAdminPassword(profile_, ""));  // no key at all
  EXPECT_FALSE(CheckAdminPassword(profile_, "secret"));
  Write("[Security]\nPwd=\n");
  EXPECT_TRUE(CheckAdminPassword(profile_, ""));
  EXPECT_FALSE(CheckAdminPassword(profile_, " "));
}

TEST_F(AdminPasswordTest, AStoredPasswordIsAHashThatOnlyItsExactTextMatches) {
  ASSERT_TRUE(StoreAdminPassword(profile_, "Mill-42"));
  EXPECT_EQ(Stored().rfind("$argon2", 0), 0u);
  EXPECT_EQ(FileText().find("Mill-42"), std::string::npos);
  struct Case {
    const char* entry;
    bool accepted;
  };
  for (const Case& c : {Case{"Mill-42", true}, Case{"mill-42", false}, Case{"Mill-4", false}, Case{"Mill-42 ", false},
                        Case{"", false}}) {
    EXPECT_EQ(CheckAdminPassword(profile_, c.entry), c.accepted) << '"' << c.entry << '"';
  }
  // Two stores of one password differ: the hash is salted.
  const std::string first = Stored();
  ASSERT_TRUE(StoreAdminPassword(profile_, "Mill-42"));
  EXPECT_NE(Stored(), first);
  // Setting the empty password removes the protection.
  ASSERT_TRUE(StoreAdminPassword(profile_, ""));
  EXPECT_TRUE(CheckAdminPassword(profile_, ""));
}

TEST_F(AdminPasswordTest, APasswordKeptInTheClearIsAcceptedOnceAndReplacedByItsHash) {
  Write("[Security]\nPwd=OldSecret\n");
  EXPECT_FALSE(CheckAdminPassword(profile_, "oldsecret"));
  EXPECT_EQ(Stored(), "OldSecret");  // a wrong entry changes nothing
  EXPECT_TRUE(CheckAdminPassword(profile_, "OldSecret"));
  EXPECT_EQ(Stored().rfind("$argon2", 0), 0u);
  EXPECT_EQ(FileText().find("OldSecret"), std::string::npos);
  EXPECT_TRUE(CheckAdminPassword(profile_, "OldSecret"));
  EXPECT_FALSE(CheckAdminPassword(profile_, "$argon2"));
}

}  // namespace
