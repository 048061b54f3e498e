#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/core/DebugOutput.h"

namespace veld {
namespace {

TEST(ControllerErrorTable, HoldsEveryCodeOnceInAscendingOrder) {
  const auto table = ControllerErrorTable();
  ASSERT_EQ(table.size(), 283u);
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].code, table[i].code) << i;
  EXPECT_EQ(table.front().code, 0);
  EXPECT_EQ(table.back().code, 1219);
}

TEST(ControllerErrorTable, LookupDecodesOnlyRefusalsOfTheControl) {
  struct Case {
    std::uint32_t result;
    bool found;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {0x80040200u + 59, true, 59, "Move buffer full"},
      {0x80040200u + 0, true, 0, "Success"},
      {0x80040200u + 3, true, 3, "Data specified out of range  "},
      {0x80040200u + 1127, true, 1127, "erNO_LINK_TO_CONTROLLER"},
      {0x80040200u + 1219, true, 1219, "erINCOMPATIBLE_PARAMETERS"},
      {0x80040200u + 16, false, 0, nullptr},    // a code the table lacks
      {0x80040200u + 1220, false, 0, nullptr},  // beyond the last entry
      {0x80040100u, false, 0, nullptr},         // below the offset
      {0x80050200u + 59, false, 0, nullptr},    // another facility
      {0x80004005u, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ControllerErrorEntry entry{};
    ASSERT_EQ(LookupControllerError(static_cast<std::int32_t>(c.result), &entry), c.found);
    if (c.found) {
      EXPECT_EQ(entry.code, c.code);
      EXPECT_STREQ(entry.name, c.name);
    }
  }
}

TEST(ControllerErrorTable, TextsComeFromTheEntryOrTheHostTable) {
  ControllerErrorEntry entry{};
  ASSERT_TRUE(LookupControllerError(static_cast<std::int32_t>(0x80040200u + 59), &entry));
  EXPECT_EQ(ControllerErrorText(entry), "The move cannot be loaded into the move buffer because it is full.");
  ASSERT_TRUE(LookupControllerError(static_cast<std::int32_t>(0x80040200u + 1066), &entry));
  EXPECT_EQ(ControllerErrorText(entry), "The array size or pointer is incorrect");
}

// The text an operator is shown for a failed operation's result, and whether the result says the
// controller was not reached at all.
TEST(ControllerErrorTable, AResultGivesTheOperatorsTextAndWhetherTheControllerWasReached) {
  const struct {
    std::int32_t result;
    const char* text;
    bool unreachable;
    bool stateGone;
  } cases[] = {
      {40, "Controller error 40: Drive is not enabled", false, false},
      {3, "Controller error 3: Data specified out of range", false, false},  // the entry's trailing blanks go
      {66, "Controller error 66: Function not available", false, false},
      {1084, "Controller error 1084: The device driver call failed", true, true},
      {1025, "Controller error 1025: The handle to the controller is not valid", true, true},  // the card started again
      {62, "Controller error 62: ICM timeout (Controller data timeout) )", true, false},
      {1010, "Controller error 1010: A timeout occurred", true, false},
      {1092, "Controller error 1092: Timeout on ICM ( Host RX )", true, false},
      {16, "Controller error 16", false, false},  // not in the table
      {-1, "Controller error -1", true, false},   // not connected
      {static_cast<std::int32_t>(0x800706BA), "Controller error -2147023174", true, false},  // the link is gone
      // Refusals the control raised with codes the table does not hold: the controller answered.
      {static_cast<std::int32_t>(0x800402EC), "Controller error 236", false, false},  // the axis stops
      {static_cast<std::int32_t>(0x80040210), "Controller error 16", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControllerResultText(c.result), c.text) << c.result;
    EXPECT_EQ(IsControllerUnreachable(c.result), c.unreachable) << c.result;
    EXPECT_EQ(IsControllerStateGone(c.result), c.stateGone) << c.result;
  }
}

TEST(ControllerErrorTable, ReportErrorLogsAndAnswersTheCodeOrTheResult) {
  std::vector<std::string> lines;
  SetDebugOutputSink([&](std::string_view text) {
    if (text.empty() || text.back() != '\n') lines.emplace_back(text);  // the messages, not the file lines
  });
  EXPECT_EQ(ReportError("X", 0), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ReportError("PutKProp ", static_cast<std::int32_t>(0x80040200u + 1068)), 1068);
  EXPECT_EQ(ReportError("GetPos", static_cast<std::int32_t>(0x80040210u)), static_cast<std::int32_t>(0x80040210u));
  SetDebugOutputSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "VORN5: PutKProp  returns (1068) : erCONTROLLER_NOT_RUNNING\tThe controller is not running");
  EXPECT_EQ(lines[1], "VORN5: GetPos returns unknown error 0x80040210");
}

// A poll that fails on every pass logs its failure when it starts and, with the count of its
// repeats, when it ends: the operation answers again, or returns another result (which starts a
// failure of its own). Each operation keeps its own failure; one that failed once and answered
// writes no second line.
TEST(ControllerErrorTable, ARepeatedFailureIsLoggedWhenItStartsAndWhenItEnds) {
  std::vector<std::string> lines;
  SetDebugOutputSink([&](std::string_view text) {
    if (text.empty() || text.back() != '\n') lines.emplace_back(text);
  });
  const auto refused = static_cast<std::int32_t>(0x80040200u + 1068);
  const auto other = static_cast<std::int32_t>(0x80040200u + 1010);
  for (int pass = 0; pass < 500; ++pass) {
    EXPECT_EQ(ReportError("RepeatTest:GetPos", refused), 1068);
    EXPECT_EQ(ReportError("RepeatTest:getADC", refused), 1068);
  }
  EXPECT_EQ(ReportError("RepeatTest:GetPos", other), 1010);
  EXPECT_EQ(ReportError("RepeatTest:GetPos", other), 1010);
  ReportAnswered("RepeatTest:GetPos");
  ReportAnswered("RepeatTest:GetPos");  // nothing open any more
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(ReportError("RepeatTest:getADC", refused), 1068);
  ReportAnswered("RepeatTest:getADC");
  EXPECT_EQ(ReportError("RepeatTest:GetVel", refused), 1068);
  ReportAnswered("RepeatTest:GetVel");
  SetDebugOutputSink(nullptr);
  const std::string text = "returns (1068) : erCONTROLLER_NOT_RUNNING\tThe controller is not running";
  EXPECT_EQ(lines, (std::vector<std::string>{"VORN5: RepeatTest:GetPos " + text, "VORN5: RepeatTest:getADC " + text,
                                             "VORN5: RepeatTest:GetPos returned (1068) 499 more times",
                                             "VORN5: RepeatTest:GetPos returns (1010) : erTIMEOUT\tA timeout occurred",
                                             "VORN5: RepeatTest:GetPos returned (1010) 1 more time",
                                             "VORN5: RepeatTest:getADC returned (1068) 502 more times",
                                             "VORN5: RepeatTest:GetVel " + text}));
}

}  // namespace
}  // namespace veld
