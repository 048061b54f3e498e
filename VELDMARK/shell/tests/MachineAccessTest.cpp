/*
 * Checks that a machine setting is taken from the machine profile first, then from the
 * configuration file, and last from the caller's default. Both files are written anew for each
 * test and give shared keys different values, so the number returned shows which source answered.
 */
#include "ShellFixture.h"
#include "VELDMARK/shell/QOVA32App.h"

namespace {

class MachineAccessTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = data_ + "#M/";
    WriteFile(folder_ + "TestCtl.INI",
              "[Settings]\nKey=5\nGone=-987612345\nHex=0x10\nOct=010\nWord=abc\nReal=2.5\n");
    WriteFile(folder_ + "TestCtl.cfg", "[Settings]\nKey=7\nGone=8\nOnlyCfg=9\n");
    app_.SetMachineDir(folder_.c_str());
    app_.SetMachineProfileName("TestCtl");
    app_.SetMachineConfigFile((folder_ + "TestCtl.cfg").c_str());
  }
  std::string folder_;
  CQOVA32App app_{host_};
};

TEST_F(MachineAccessTest, ProfileFirstThenConfigurationFile) {
  EXPECT_EQ(app_.GetMachineInt("Key", 0), 5);
  EXPECT_EQ(app_.GetMachineInt("OnlyCfg", 0), 9);
  EXPECT_EQ(app_.GetMachineInt("Gone", 0), 8);  // the sentinel counts as absent
  EXPECT_EQ(app_.GetMachineInt("Nowhere", 3), 3);
  EXPECT_DOUBLE_EQ(app_.GetMachineReal("Real", 0), 2.5);
  EXPECT_EQ(app_.GetMachineString("OnlyCfg", "x"), "9");

  // Without a configuration file the sentinel in the profile leads straight to the caller's
  // default.
  app_.SetMachineConfigFile(nullptr);
  EXPECT_EQ(app_.GetMachineInt("OnlyCfg", -1), -1);
  EXPECT_EQ(app_.GetMachineInt("Gone", -1), -1);
}

// The prefix chooses the base: 0x10 gives 16 and 010 gives 8. Text that is no number gives the
// default.
TEST_F(MachineAccessTest, LongValuesScanLikeTheCLibrary) {
  EXPECT_EQ(app_.GetMachineLong("Hex", -1), 16);
  EXPECT_EQ(app_.GetMachineLong("Oct", -1), 8);
  EXPECT_EQ(app_.GetMachineLong("Word", -1), -1);
  EXPECT_EQ(app_.GetMachineLong("Nowhere", -2), -2);
}

TEST_F(MachineAccessTest, WritesAreSuppressedAfterRestoringSettings) {
  EXPECT_NE(app_.WriteMachineReal("New", 0.1 + 0.2), 0);
  EXPECT_EQ(app_.GetMachineString("New", ""), "0.3");
  app_.SetStateFlag(kAppSettingsWritesOff, true);
  // A suppressed write still returns 1, so callers cannot tell; the key keeps its 5.
  EXPECT_EQ(app_.WriteMachineInt("Key", 99), 1);
  EXPECT_EQ(app_.GetMachineInt("Key", 0), 5);
}

// The machine folder wins over the data folder once both hold the file.
TEST_F(MachineAccessTest, ProfilePathFollowsTheMachineTypeAndDataFilesTheFolders) {
  EXPECT_EQ(app_.GetMachineProfilePath(), folder_ + "TestCtl.ini");
  WriteFile(data_ + "QRZTools.INI", "");
  EXPECT_EQ(app_.FindDataFile("QRZTools.INI").value_or(""), data_ + "QRZTools.INI");
  WriteFile(folder_ + "QRZTools.INI", "");
  EXPECT_EQ(app_.FindDataFile("QRZTools.INI").value_or(""), folder_ + "QRZTools.INI");
  EXPECT_FALSE(app_.FindDataFile("NoSuchFile.dat").has_value());
}

}  // namespace
