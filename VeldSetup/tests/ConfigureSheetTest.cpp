// The configuration sheet over the page models (no widgets): what it reads before it opens, how
// the General page shows lengths in the chosen units, what OK writes and Cancel keeps, and the
// entries the numeric fields refuse.
#include <functional>

#include "SetupFixture.h"
#include "VELDMARK/core/MachineSettings.h"
#include "common/machines/SmartEditSite.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace {

using General = CPropGeneral;
using Welcome = CPropOpening;

// Each test goes through the real InitInstance; only the sheet's modal loop is replaced, so the
// page models can be filled and read directly.
class ConfigureSheetTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    MakeInstallation();
  }

  // Starts the program; drive acts on the open sheet (opened on its start page) and answers the
  // sheet's result. The result the sheet's DoModal returned.
  void Run(const std::function<void(CConfigureSheet&)>& drive) {
    // The runner takes the place of the modal loop. A sheet that drive leaves open is cancelled,
    // so a test that never calls OnOK ends without writing its values.
    CConfigureSheet::SetRunner([&drive](CConfigureSheet& sheet) {
      sheet.Open(sheet.StartPage());
      drive(sheet);
      if (!sheet.Ended()) sheet.OnCancel();
      return sheet.Result();
    });
    CVeldSetupApp app;
    // Without arguments StartPageFor picks the Welcome page, so a test has to activate page 1
    // itself before it looks at the General page's fields.
    app.InitInstance({});
    // A failed ASSERT leaves only this helper, not the test that called it; the test's later
    // checks still run.
    ASSERT_EQ(app.ExitCode(), 0);
  }

  // Enters text as a user would: the control gets the text, then the site gets the change notice,
  // with EN_CHANGE in the high word and the control id in the low 16 bits. The General page is
  // passed twice by its callers because it is both the page and the edit site.
  static void Type(vm::ui::PropertyPageModel& page, CSmartEditSite& site, int id, const std::string& text) {
    page.Controls().SetText(id, text);
    site.OnEditNotify((static_cast<std::uintptr_t>(EN_CHANGE) << 16) | static_cast<std::uintptr_t>(id), 0);
  }
  static std::string Shown(CConfigureSheet& sheet, int id) { return sheet.General().Controls().GetText(id); }

  std::string Key(const std::string& file, const char* section, const char* key) {
    // The fallback text tells a key that is missing from one that is present but empty.
    return vm::profile::GetProfileString(file, section, key, "<absent>");
  }
  std::string Settings() const { return data_ + "VELDMARK.INI"; }
  std::string Tools() const { return data_ + "QRZTOOLS.INI"; }
};

TEST_F(ConfigureSheetTest, AMetricMachineShowsMillimetresAndOkWritesInches) {
  WriteFile(Profile(), "[Settings]\nUnits=1\n");
  Run([](CConfigureSheet& sheet) {
    EXPECT_EQ(sheet.Welcome().Controls().GetCheck(Welcome::kIdMetric), 1);
    EXPECT_EQ(sheet.Welcome().Controls().GetCheck(Welcome::kIdInch), 0);
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(Shown(sheet, General::kIdRunFeed), "254");
    EXPECT_EQ(Shown(sheet, General::kIdArcDeviation), "0.0508");
    EXPECT_EQ(Shown(sheet, General::kIdShaftHeight), "25.4");
    EXPECT_EQ(Shown(sheet, General::kIdLFactor), "-1");  // no unit
    EXPECT_TRUE(sheet.OnOK());
  });
  // The profile held only Units before, so the other keys show that OK also writes values nobody
  // touched, and that the lengths go back in inches.
  EXPECT_EQ(Key(Profile(), "Settings", "Units"), "1");
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultRunFeed"), "10");
  EXPECT_EQ(Key(Profile(), "Settings", "MaxArcRadiiDif"), "0.002");
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultLFactor"), "-1");
  EXPECT_EQ(Key(Tools(), "Tools", "ShaftHeight"), "1");
  EXPECT_EQ(Key(Settings(), "Settings", "RunOffline"), "0");
  EXPECT_EQ(Key(Settings(), "FlowCtl", "MaxSubs"), "20");
  EXPECT_EQ(Key(Settings(), "FlowCtl", "MaxSubDepth"), "20");
  EXPECT_EQ(Key(Settings(), "Defaults", "ValueDispPrec"), "4");
  EXPECT_TRUE(Messages().empty());
}

// Lookup goes from the machine profile to the configuration file, and writing goes to the profile
// alone. The run feed of 12.5 is therefore read from Veld4k.cfg and ends up in the profile, while
// Veld4k.cfg keeps its exact text.
TEST_F(ConfigureSheetTest, ValuesComeFromTheirFilesAndMachineWritesGoToTheProfileOnly) {
  // The machine profile lacks the run feed and the units: the configuration file has them.
  WriteFile(Profile(), "[Settings]\nDefaultLFactor=0.5\nSN=123\n");
  const std::string config = "[Settings]\nDefaultRunFeed=12.5\nUnits=1\nMaxArcRadiiDif=0.001\n";
  WriteFile(mill_ + "Veld4k.cfg", config);
  WriteFile(Tools(), "[Tools]\nShaftHeight=2.25\n");
  // RunOffline=7 checks that the flag is normalized: it is read as 1 and written back as 1.
  WriteFile(Settings(), "[Settings]\nRunOffline=7\n[FlowCtl]\nMaxSubs=30\nMaxSubDepth=9\n[Defaults]\nValueDispPrec=6\n");
  GeneralSettings seen;
  // Starts at a value that is neither inch nor metric, so the check below fails if the sheet never
  // opened.
  int inch = -1;
  Run([&](CConfigureSheet& sheet) {
    // Copied while the sheet is open, because the sheet and its pages are gone once Run returns.
    seen = sheet.General().m_values;
    inch = g_bInchUnits;
    sheet.OnOK();
  });
  EXPECT_EQ(inch, 0);
  EXPECT_EQ(seen.lFactor, 0.5);
  EXPECT_EQ(seen.runFeed, 12.5);
  EXPECT_EQ(seen.arcDeviation, 0.001);
  EXPECT_EQ(seen.shaftHeight, 2.25);
  EXPECT_EQ(seen.runOffline, 1);
  EXPECT_EQ(seen.maxSubs, 30);
  EXPECT_EQ(seen.maxSubDepth, 9);
  EXPECT_EQ(seen.decimals, 6);
  EXPECT_EQ(Read(mill_ + "Veld4k.cfg"), config);
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultRunFeed"), "12.5");
  EXPECT_EQ(Key(Profile(), "Settings", "Units"), "1");
  EXPECT_EQ(Key(Profile(), "Settings", "SN"), "123");
  EXPECT_EQ(Key(Settings(), "Settings", "RunOffline"), "1");
  EXPECT_EQ(Key(Tools(), "Tools", "ShaftHeight"), "2.25");
}

TEST_F(ConfigureSheetTest, EnteredValuesAreConvertedAndWrittenOnOk) {
  Run([](CConfigureSheet& sheet) {
    // Metric has to be chosen before the lengths are typed, since an entry is read in the unit
    // then in force: 254 mm / 25.4 is stored as 10, and 4 mm / 25.4 as 0.157480314961.
    sheet.Welcome().OnCommand(Welcome::kIdMetric);
    ASSERT_TRUE(sheet.SetActivePage(1));
    General& page = sheet.General();
    Type(page, page, General::kIdRunFeed, "2*127");         // 254 mm per minute
    Type(page, page, General::kIdShaftHeight, "SQRT(16)");  // 4 mm
    // The power binds before the remainder: 3^2 = 9, and 9 % 4 = 1. The other order would give
    // 3^(2 % 4) = 9.
    Type(page, page, General::kIdLFactor, "(1+2)^2%4");
    // The whole-number fields get no change notice; OK reads them straight from the controls.
    page.Controls().SetText(General::kIdDecimals, "7");
    page.Controls().SetText(General::kIdMaxSubs, "99");
    page.Controls().SetCheck(General::kIdRunOffline, 1);
    EXPECT_TRUE(sheet.OnOK());
  });
  EXPECT_EQ(Key(Profile(), "Settings", "Units"), "1");
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultRunFeed"), "10");
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultLFactor"), "1");
  EXPECT_EQ(Key(Tools(), "Tools", "ShaftHeight"), "0.157480314961");
  EXPECT_EQ(Key(Settings(), "Defaults", "ValueDispPrec"), "7");
  EXPECT_EQ(Key(Settings(), "FlowCtl", "MaxSubs"), "99");
  EXPECT_EQ(Key(Settings(), "Settings", "RunOffline"), "1");
}

TEST_F(ConfigureSheetTest, CancelAfterChangesLeavesEveryFileAsItWas) {
  // Units and the run feed both start away from what the test leaves in memory (metric, and the
  // default of 10), so a write on Cancel would alter this file.
  WriteFile(Profile(), "[Settings]\nUnits=0\nDefaultRunFeed=30\n");
  // The list also holds files the sheet only reads, so a stray write there is caught too.
  const std::string files[] = {Profile(), Tools(), Settings(), mill_ + "CtlIdent.ini", data_ + "Controls.ini"};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(Read(f));
  Run([](CConfigureSheet& sheet) {
    sheet.Welcome().OnCommand(Welcome::kIdMetric);
    ASSERT_TRUE(sheet.SetActivePage(1));
    General& page = sheet.General();
    Type(page, page, General::kIdRunFeed, "100");
    page.Controls().SetText(General::kIdMaxSubDepth, "3");
    page.OnDefaults();
    ASSERT_TRUE(sheet.SetActivePage(0));  // the page's values are taken
    // The typed 3 was replaced by the default 20 before the page was left, so 20 is what the page
    // hands over.
    EXPECT_EQ(sheet.General().m_values.maxSubDepth, 20);
    sheet.OnCancel();
  });
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Read(files[i]), before[i]) << files[i];
}

TEST_F(ConfigureSheetTest, SwitchingUnitsReformatsLengthsWithoutChangingThem) {
  WriteFile(Profile(), "[Settings]\nDefaultRunFeed=10\n");
  Run([](CConfigureSheet& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(Shown(sheet, General::kIdRunFeed), "10");
    ASSERT_TRUE(sheet.SetActivePage(0));
    // The check marks are set as a click on the radio button would leave them. The way back to
    // inches below sends only the command, and that has to be enough as well.
    sheet.Welcome().Controls().SetCheck(Welcome::kIdInch, 0);
    sheet.Welcome().Controls().SetCheck(Welcome::kIdMetric, 1);
    sheet.Welcome().OnCommand(Welcome::kIdMetric);
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(Shown(sheet, General::kIdRunFeed), "254");
    EXPECT_EQ(Shown(sheet, General::kIdArcDeviation), "0.0508");
    // The stored feed stays 10 inches while the field shows 254. Converting the stored number
    // instead would let rounding build up with each switch.
    EXPECT_EQ(sheet.General().m_values.runFeed, 10);
    ASSERT_TRUE(sheet.SetActivePage(0));
    EXPECT_EQ(sheet.Welcome().m_nUnits, 1);
    sheet.Welcome().OnCommand(Welcome::kIdInch);
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(Shown(sheet, General::kIdRunFeed), "10");
    EXPECT_EQ(Shown(sheet, General::kIdArcDeviation), "0.002");
  });
}

TEST_F(ConfigureSheetTest, DefaultsRestoresTheEightValuesButNotTheUnits) {
  // The values in these three files all differ from the defaults, so one that the button failed to
  // restore would show up below. Units=1 is set to prove that it survives.
  WriteFile(Profile(), "[Settings]\nUnits=1\nDefaultLFactor=3\nDefaultRunFeed=40\nMaxArcRadiiDif=0.01\n");
  WriteFile(Tools(), "[Tools]\nShaftHeight=3\n");
  WriteFile(Settings(), "[Settings]\nRunOffline=1\n[FlowCtl]\nMaxSubs=5\nMaxSubDepth=6\n[Defaults]\nValueDispPrec=2\n");
  Run([](CConfigureSheet& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(1));
    sheet.General().OnCommand(General::kIdDefaults);
    const GeneralSettings& v = sheet.General().m_values;
    // A default-constructed GeneralSettings carries the defaults, so the test compares with those
    // and does not repeat the numbers.
    const GeneralSettings d;
    EXPECT_EQ(v.lFactor, d.lFactor);
    EXPECT_EQ(v.runOffline, d.runOffline);
    EXPECT_EQ(v.runFeed, d.runFeed);
    EXPECT_EQ(v.maxSubs, d.maxSubs);
    EXPECT_EQ(v.maxSubDepth, d.maxSubDepth);
    EXPECT_EQ(v.arcDeviation, d.arcDeviation);
    EXPECT_EQ(v.decimals, d.decimals);
    EXPECT_EQ(v.shaftHeight, d.shaftHeight);
    EXPECT_EQ(Shown(sheet, General::kIdRunFeed), "254");  // still millimetres
    EXPECT_EQ(sheet.General().Controls().GetCheck(General::kIdRunOffline), 0);
    EXPECT_EQ(Shown(sheet, General::kIdMaxSubs), "20");
    EXPECT_TRUE(sheet.OnOK());
  });
  EXPECT_EQ(Key(Profile(), "Settings", "Units"), "1");
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultRunFeed"), "10");
  EXPECT_EQ(Key(Settings(), "FlowCtl", "MaxSubs"), "20");
}

TEST_F(ConfigureSheetTest, ARefusedEntryKeepsTheSheetOpenOnTheFieldAndWritesNothing) {
  // Each entry fails while the expression is evaluated. Words and functions that are not supported
  // count as invalid characters, a zero divisor is caught for both / and %, and the root of a
  // negative number is an invalid result.
  const struct {
    const char* typed;
    const char* message;
  } cases[] = {
      {"1 AND 1", "Invalid Character"},
      {"4/0", "Divide By Zero"},
      {"SQRT(-1)", "Invalid Result"},
      {"5%0", "Divide By Zero"},
      {"ROUND(1)", "Invalid Character"},
  };
  const std::string profile = Read(Profile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Run([&c](CConfigureSheet& sheet) {
      ASSERT_TRUE(sheet.SetActivePage(1));
      General& page = sheet.General();
      std::vector<std::string> shown;
      // The sink takes the page's messages in place of the program's port, which is why Messages()
      // is still empty at the end.
      page.SetMessageSink([&shown](const std::string& text) { shown.push_back(text); });
      Type(page, page, General::kIdLFactor, c.typed);
      EXPECT_FALSE(sheet.OnOK());
      EXPECT_FALSE(sheet.Ended());
      // Comparing the whole list also proves that the refusal is shown exactly once.
      EXPECT_EQ(shown, std::vector<std::string>{c.message});
      EXPECT_EQ(sheet.ActiveIndex(), 1);
      EXPECT_EQ(static_cast<vm::ui::MemoryControls&>(page.Controls()).Focus(), General::kIdLFactor);
      EXPECT_EQ(page.Controls().GetText(General::kIdLFactor), c.typed);  // the entry stays
      // The refused text never reaches the stored value, which is still the default of -1.
      EXPECT_EQ(page.m_values.lFactor, -1.0);
      // The sink refers to the local vector above and must be gone before that vector is; the
      // sheet is still open here and Run cancels it afterwards.
      page.SetMessageSink(nullptr);
    });
    EXPECT_EQ(Read(Profile()), profile);
  }
  EXPECT_TRUE(Messages().empty());  // shown by the sheet, not twice through the program's port
}

// Both ends are tried: 2E6 is cut to 1000000 and -5000000 is raised to -1000000. Unlike a
// malformed expression, such an entry lets OK go through.
TEST_F(ConfigureSheetTest, AnEntryOutOfRangeTakesTheNearerLimitSilently) {
  Run([](CConfigureSheet& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(1));
    General& page = sheet.General();
    Type(page, page, General::kIdRunFeed, "2E6");
    Type(page, page, General::kIdLFactor, "-5000000");
    EXPECT_TRUE(sheet.OnOK());
  });
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultRunFeed"), "1000000");
  EXPECT_EQ(Key(Profile(), "Settings", "DefaultLFactor"), "-1000000");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ConfigureSheetTest, TheWelcomePageNamesTheMachine) {
  // The cases share one installation, and a replaced CtlIdent.ini is not put back. The case that
  // brings its own must therefore stay last. It also shows that an empty type description hides
  // the serial number, although SN is set.
  const struct {
    const char* name;
    const char* profile;
    const char* ident;  // null: the installation's
    const char* text;
  } cases[] = {
      {"serial and description", "[Settings]\nSN=4711\nDesc=Shop mill\n", nullptr,
       "Mill\nPath: #Mill\nSN#: 4711\nDesc: Shop mill"},
      {"nothing recorded", "", nullptr, "Mill\nPath: #Mill\nSN#: Unknown\nDesc: "},
      {"the type's description is empty", "[Settings]\nSN=1\n",
       "[ControlType4]\nDescription=\n", "<none selected>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Profile(), c.profile);
    if (c.ident != nullptr) WriteFile(mill_ + "CtlIdent.ini", c.ident);
    std::string text;
    // Both flags start at the opposite of what is expected, so the checks fail if the sheet was
    // never driven.
    bool selectHidden = true;
    bool hasPalette = true;
    Run([&](CConfigureSheet& sheet) {
      text = sheet.Welcome().Controls().GetText(Welcome::kIdMachineText);
      selectHidden = sheet.Welcome().IsHidden(Welcome::kIdSelectMachine);
      // "Select &Machine" does nothing.
      EXPECT_TRUE(sheet.Welcome().OnCommand(Welcome::kIdSelectMachine));
      hasPalette = sheet.GetPalette() != nullptr;  // no picture was loaded
    });
    EXPECT_EQ(text, c.text);
    EXPECT_FALSE(selectHidden);
    EXPECT_FALSE(hasPalette);
  }
}

// On a case-sensitive file system these names are different files. The program has to find each
// one regardless of case and write back to it, not create a second file under its own spelling.
TEST_F(ConfigureSheetTest, FilesAreRewrittenUnderTheSpellingFound) {
  std::filesystem::rename(Settings(), data_ + "veldmark.ini");
  std::filesystem::rename(Tools(), data_ + "QRZTools.INI");
  WriteFile(mill_ + "veld4k.ini", "[Settings]\nDefaultRunFeed=15\n");
  double runFeed = 0;
  Run([&runFeed](CConfigureSheet& sheet) {
    runFeed = sheet.General().m_values.runFeed;
    EXPECT_TRUE(sheet.OnOK());
  });
  // 15 is only in the lower-case profile, so reading it proves that this file was found.
  EXPECT_EQ(runFeed, 15);
  EXPECT_EQ(Key(data_ + "veldmark.ini", "FlowCtl", "MaxSubs"), "20");
  EXPECT_EQ(Key(data_ + "QRZTools.INI", "Tools", "ShaftHeight"), "1");
  EXPECT_EQ(Key(mill_ + "veld4k.ini", "Settings", "Units"), "0");
  // None of the program's own spellings may have appeared beside the renamed files.
  for (const char* name : {"VELDMARK.INI", "QRZTOOLS.INI"}) EXPECT_FALSE(std::filesystem::exists(data_ + name)) << name;
  EXPECT_FALSE(std::filesystem::exists(Profile()));
}

TEST_F(ConfigureSheetTest, AValueThatCannotBeWrittenIsReported) {
  // The machine profile's name is taken by a folder.
  std::filesystem::create_directories(Profile());
  // OK still succeeds and closes the sheet; the failure is told by a message and does not stop the
  // writes to the remaining files.
  Run([](CConfigureSheet& sheet) { EXPECT_TRUE(sheet.OnOK()); });
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to find or modify the following file(s):\n\n-> " +
                                                 Profile()});
  // The other files were written.
  EXPECT_EQ(Key(Tools(), "Tools", "ShaftHeight"), "1");
  EXPECT_EQ(Key(Settings(), "FlowCtl", "MaxSubs"), "20");
}

}  // namespace
