/*
 * Covers the core's status code and status word: the text for each code, hooks that may refuse a
 * change of the word, and how errors are reset or overridden. Most tests walk a table of cases and
 * build a new fake driver, interpreter and core for each, so no flag or call count passes from one
 * case to the next. Both the answer and the code left behind are compared, because a call can
 * clear the code and still report failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "VELDMARK/core/testing/CtlFakes.h"

namespace veld::test {
namespace {

TEST(CtlStatusText, CodesReadTheirTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "Normal Program Stop"},
      {15, "M99P?? must return to MAIN program"},
      {21, "Error! Sub-Programs are not enabled!"},
      {24, "Unknown Error!"},
      {28, "Unknown Error!"},
      {32, ""},
      {34, "Spindle Sensor indicates it is empty,~but there should be a tool in it."},
      {52,
       "Error: Air Pressure was lost while the spindle was on.\nAir Pressure is required to "
       "operate the spindle's Air Curtain."},
      {57, "Return From External code not valid here - not in External Subprogram."},
      {58, "Unknown Error!"},
      {255, "Unknown Error!"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that codes with an empty text, 0 and 32, must actually overwrite the
    // buffer.
    char buffer[256] = "stale";
    EXPECT_EQ(ctl_status_text(c.code, buffer), buffer);
    EXPECT_EQ(std::string(buffer), c.text) << c.code;
  }
}

TEST(CtlStatusWord, StatusBitHookCanRefuseAndOptionalFlagsReachTheInterpreter) {
  FakeDriver driver;
  FakeInterpreter interp;
  SteppingCore s(driver, interp, 1, 1);
  static int accept = 1;
  ctl_set_slot<kSlotStatusBits>(&driver.table, [](CtlCore*, uint32_t, int) { return accept; });

  EXPECT_EQ(ctl_set_status_flag(&s.core, kStOptionalSkip | kStSoftLimits, true),
            kStOptionalSkip | kStSoftLimits);
  // Of the two flags set, only the optional skip is passed on; the soft limits bit stays in the
  // core's status word.
  EXPECT_EQ(interp.optionalFlags, kStOptionalSkip);

  accept = 0;
  // A refused change returns 0 and leaves the word as it was, so the soft limits bit is still set
  // afterwards.
  EXPECT_EQ(ctl_set_status_flag(&s.core, kStSoftLimits, false), 0u);
  EXPECT_EQ(ctl_status(&s.core), kStOptionalSkip | kStSoftLimits);

  ctl_set_slot<kSlotStatusWord>(&driver.table, [](CtlCore*, uint32_t) { return accept; });
  ctl_put_status_word(&s.core, kStOptionalStop);
  EXPECT_EQ(ctl_status(&s.core), kStOptionalSkip | kStSoftLimits);  // refused
  EXPECT_EQ(interp.optionalFlags, kStOptionalStop);                  // copied before the hook
  accept = 1;
  ctl_put_status_word(&s.core, kStOptionalStop);
  EXPECT_EQ(ctl_status(&s.core), kStOptionalStop);
}

TEST(CtlResetAfterError, FailedResetAndCommunicationsErrorAreFailures) {
  struct Case {
    int resetResult;
    int code;
    bool expected;
    int codeAfter;
  } cases[] = {
      {1, kCtlEmergencyStop, true, 0},
      {0, kCtlEmergencyStop, false, kCtlEmergencyStop},  // a refused reset is not a success
      {1, kCtlCommsError, false, 0},
      {0, kCtlCommsError, false, kCtlCommsError},
  };
  for (const Case& c : cases) {
    FakeDriver driver;
    FakeInterpreter interp;
    SteppingCore s(driver, interp, 1, 1);
    driver.resetResult = c.resetResult;
    driver.homedResult = 1;
    s.core.statusWord.fetch_or(kStHomed);
    ctl_set_status_code(&s.core, c.code);
    // For a communications error an accepted reset clears the code to 0 but still answers false. A
    // refused reset answers false too and leaves the code in place.
    EXPECT_EQ(ctl_reset_after_error(&s.core), c.expected) << c.resetResult << " " << c.code;
    EXPECT_EQ(ctl_status_code(&s.core), c.codeAfter);
    // The homed state is asked again except after a communications error.
    EXPECT_EQ(driver.Count(kSlotIsHomed), c.code == kCtlCommsError ? 0 : 1);
  }
}

TEST(CtlStopCheck, LimitOverrideAndDisabledSubPrograms) {
  struct Case {
    int code;
    int limitOverride;
    uint32_t status;
    bool goesOn;
    int codeAfter;
  } cases[] = {
      {kCtlPositiveLimit, 1, 0, true, 0},
      {kCtlNegativeLimit, 1, 0, true, 0},
      {kCtlPositiveLimit, 0, 0, false, kCtlPositiveLimit},
      {13, 0, 0, false, kCtlSubsDisabled},
      {20, 0, 0, false, kCtlSubsDisabled},
      {17, 0, kStSubPrograms, false, 17},
      {kCtlUnknownError, 1, 0, false, kCtlUnknownError},
  };
  for (const Case& c : cases) {
    FakeDriver driver;
    FakeInterpreter interp;
    SteppingCore s(driver, interp, 1, 1);
    ctl_set_status_code(&s.core, c.code);
    s.core.limitOverride = c.limitOverride;
    s.core.statusWord = c.status;
    // The override lifts only the two limit codes; kCtlUnknownError stops even with it set. Codes
    // 13 and 20 turn into kCtlSubsDisabled while kStSubPrograms is clear, whereas 17 with that bit
    // set keeps its own code.
    EXPECT_EQ(ctl_stop_check(&s.core), c.goesOn) << c.code;
    EXPECT_EQ(ctl_status_code(&s.core), c.codeAfter) << c.code;
  }
}

TEST(CtlCustomCodes, RegistrationsAreKeptInOrder) {
  CtlCore core;
  auto handler = [](int, NcContext*, NcBlockList*) { return 2049; };
  EXPECT_TRUE(ctl_add_custom_code(&core, 1, 9, handler));
  EXPECT_TRUE(ctl_add_custom_code(&core, 0, 11, handler));
  ASSERT_EQ(core.customCodes.size(), 2u);
  // Entries stay in the order of registration and are not sorted by group: group 1 was added first
  // and remains ahead of group 0.
  EXPECT_EQ(core.customCodes[0].group, 1);
  EXPECT_EQ(core.customCodes[0].code, 9);
  EXPECT_EQ(core.customCodes[1].code, 11);
  // A null core is refused with false instead of being dereferenced.
  EXPECT_FALSE(ctl_add_custom_code(nullptr, 1, 0, handler));
}

}  // namespace
}  // namespace veld::test
