// The serial link to the XT unit over a pseudo-terminal with a scripted unit on the far side:
// exact byte streams of commands, queries and mode switches, the attempts and re-synchronisations
// of a confused line, and the port set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScriptedXtUnit.h"
#include "XtTestChanger.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/AtcXTComm.h"
#include "platform/sys/Clock.h"
#include "platform/testing/PtyPair.h"

namespace veld::test {
namespace {

// The bytes expected from the host for one re-synchronisation. The tests place this block in the
// stream after each failed attempt.
const Bytes kResync = {'P', 'P', 'P', 'P', 'P', 'Z'};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each byte the host sends, echoed.
Bytes Echoed(const Bytes& bytes) { return bytes; }

// A link and a scripted unit joined by the pseudo-terminal, both already in host mode. The
// members' order matters: they are destroyed in reverse, so the driver goes first, while the clock
// and the unit it was given still exist, and the link goes before its owner.
class XtLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    unit.SetHostMode(true);
    // Port 2 is what Open uses when the settings name no ATCPort, so com2 maps that number to the
    // pseudo-terminal's device.
    ASSERT_EQ(link.Open(&owner), kXtOk);
    // Set directly instead of through EnterHostMode, so that no mode-switch bytes stand in the
    // unit's log before a test begins. It has to agree with the unit's own mode set above.
    link.m_bHostMode = 1;
  }
  // TearDown runs before the members are destroyed, so the global port is cleared while ui still
  // exists.
  void TearDown() override { SetUiPort(nullptr); }

  vm::sys::ManualClock clock{1000, false};
  vm::sys::ScopedClock useClock{clock};
  ScriptedUiPort ui;
  XtMachine machine;
  vm::testing::PtyPair pty;
  vm::testing::ScopedComPort com2{2, pty.Device()};
  ScriptedXtUnit unit{pty.Master()};
  PtyXtChanger owner;
  CAtcXTCommRobust link;
  // The count of threads that wait on the clock: just the test's own here, as no poll is running.
  QuietClockDriver driver{clock, unit, [] { return std::size_t{1}; }};
};

TEST_F(XtLinkTest, CommandsGoOutAsOpcodeDataAndChecksumAndAreAcknowledgedTwice) {
  struct Case {
    XTCommand command;
    Bytes frame;  // opcode, data, XOR of both
  };
  // The checksums work out as 0x12, then 0x08 ^ 0x34 ^ 0x12 = 0x2E, then 0x22 ^ 1 ^ 2 ^ 3 ^ 4 =
  // 0x26, since 1 ^ 2 ^ 3 is zero.
  const Case cases[] = {
      {{18, {}, 0}, {0x12, 0x12}},  // no data: the checksum is the opcode
      {{8, {0x34, 0x12}, 2}, {0x08, 0x34, 0x12, 0x08 ^ 0x34 ^ 0x12}},
      {{34, {1, 2, 3, 4}, 4}, {0x22, 1, 2, 3, 4, 0x22 ^ 1 ^ 2 ^ 3 ^ 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command.opcode));
    unit.ClearLog();
    EXPECT_EQ(link.SendCommand(c.command), kXtOk);
    EXPECT_EQ(unit.FromHost(), Cat({c.frame, {0xAA}}));
    // The host adds a single 0xAA after its frame, but three come back: the unit's two
    // acknowledgements and the echo of the host's byte.
    EXPECT_EQ(unit.ToHost(), Cat({Echoed(c.frame), {0xAA}, {0xAA}, {0xAA}}));
    ASSERT_EQ(unit.Commands().size(), 1u);
    EXPECT_EQ(unit.Commands()[0], Bytes(c.frame.begin(), c.frame.end() - 1));
  }
}

TEST_F(XtLinkTest, AFailedAttemptIsFollowedByOneResynchronisationAndTheCommandAgain) {
  unit.RefuseNextFrames(1);
  EXPECT_EQ(link.SendCommand({14, {}, 0}), kXtOk);
  // The refused frame gets no 0xAA from the host, which confirms only an acknowledged one. The
  // retry repeats the whole frame, opcode included.
  EXPECT_EQ(unit.FromHost(), Cat({{14, 14}, kResync, {14, 14, 0xAA}}));
  EXPECT_EQ(unit.Resyncs(), 1);
  EXPECT_EQ(unit.Commands(), (std::vector<Bytes>{{14}}));
}

TEST_F(XtLinkTest, AUnitThatNeverAcknowledgesCostsThreeAttemptsAndAUnitThatIsSilentLosesTheLink) {
  unit.NeverAcknowledge(true);
  EXPECT_EQ(link.SendCommand({21, {}, 0}), kXtNotAccepted);
  // The third and last attempt is followed by a re-synchronisation too, so the line is left in
  // step even when the command fails.
  EXPECT_EQ(unit.FromHost(), Cat({{21, 21}, kResync, {21, 21}, kResync, {21, 21}, kResync}));
  EXPECT_EQ(unit.Resyncs(), 3);
  // The unit still answered each re-synchronisation, so the command is reported as not accepted
  // and the owner hears of no lost link.
  EXPECT_TRUE(owner.lost.empty());

  unit.NeverAcknowledge(false);
  unit.GoSilent(true);
  unit.ClearLog();
  const std::uint64_t start = clock.NowMs();
  EXPECT_EQ(link.SendCommand({21, {}, 0}), kXtLinkLost);
  // The opcode's echo never comes; the re-synchronisation gets no answer either.
  EXPECT_EQ(unit.FromHost(), Cat({{21}, kResync}));
  // An unanswered re-synchronisation ends the command at once, without the remaining attempts, and
  // the owner is told one time, with the name of the operation that failed.
  EXPECT_EQ(owner.lost, (std::vector<std::pair<std::string, int>>{{"SendCommand", kXtLinkLost}}));
  // Bounded: seven echo waits and the re-synchronisation's wait, with their reads.
  EXPECT_LT(clock.NowMs() - start, 10000u);
}

TEST_F(XtLinkTest, QueriesSkipStrayBytesAndRetryAReplyWithAWrongChecksum) {
  std::uint8_t reply[6] = {};
  XTQuery status{2, reply, 6};
  unit.SetStatus(0x00150008, 0x0002);
  // These bytes arrive between the echoes and the reply. Neither equals the opcode 2 that opens
  // the reply, so the host can read past them.
  unit.StrayBeforeQueryReply({0x13, 0x77});
  EXPECT_EQ(link.SendQuery(status), kXtOk);
  EXPECT_EQ(unit.FromHost(), (Bytes{2, 2}));
  // The sum covers the opcode and the six data bytes but not the stray ones. Status 0x00150008
  // travels low byte first as 08 00 15 00, then 0x0002 as 02 00, and the zeros change nothing: 2 ^
  // 0x08 ^ 0x15 ^ 0x02 = 0x1D.
  const std::uint8_t sum = 2 ^ 0x08 ^ 0x15 ^ 0x02;
  EXPECT_EQ(unit.ToHost(), (Bytes{2, 2, 0x13, 0x77, 2, 0x08, 0, 0x15, 0, 0x02, 0, sum}));
  EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x08, 0, 0x15, 0, 0x02, 0}));

  unit.StrayBeforeQueryReply({});
  unit.ClearLog();
  unit.CorruptNextQueryChecksums(1);
  EXPECT_EQ(link.SendQuery(status), kXtOk);
  EXPECT_EQ(unit.FromHost(), Cat({{2, 2}, kResync, {2, 2}}));
  EXPECT_EQ(unit.Resyncs(), 1);

  unit.ClearLog();
  // Three bad replies use up all the attempts, where the single one above cost just one retry.
  unit.CorruptNextQueryChecksums(3);
  EXPECT_EQ(link.SendQuery(status), kXtNotAccepted);
  EXPECT_EQ(unit.Resyncs(), 3);
}

TEST_F(XtLinkTest, ModeSwitchesSendOnlyWhenTheModeChanges) {
  link.m_bHostMode = 0;
  unit.SetHostMode(false);
  // From the console: the opcode twice raw, then the host-mode command with its echoes.
  EXPECT_EQ(link.EnterHostMode(1), kXtOk);
  EXPECT_EQ(unit.FromHost(), (Bytes{0xF0, 0xF0, 0xF0, 0xF0, 0xAA}));
  EXPECT_TRUE(link.IsHostMode());
  EXPECT_TRUE(unit.HostMode());

  unit.ClearLog();
  EXPECT_EQ(link.EnterHostMode(0), kXtOk);
  EXPECT_TRUE(unit.FromHost().empty());

  EXPECT_EQ(link.EnterTerminalMode(0), kXtOk);
  // Leaving host mode needs no raw wake-up bytes: 0xF1 goes out as an ordinary command without
  // data, so its checksum repeats the opcode.
  EXPECT_EQ(unit.FromHost(), (Bytes{0xF1, 0xF1, 0xAA}));
  EXPECT_FALSE(link.IsHostMode());
  EXPECT_FALSE(unit.HostMode());

  unit.ClearLog();
  EXPECT_EQ(link.EnterTerminalMode(0), kXtOk);
  EXPECT_TRUE(unit.FromHost().empty());

  // In terminal mode bytes pass without echo checks.
  EXPECT_EQ(link.WriteByte('g'), 1);
  unit.SendNow({'o', 'k'});
  std::uint8_t b = 0;
  ASSERT_EQ(link.ReadByte(&b), 1);
  EXPECT_EQ(b, 'o');
}

// Each call reports the refusal in its own way: commands and queries return kXtLinkLost, while
// Resync and the byte calls return 0.
TEST_F(XtLinkTest, AnOfflineOwnerEndsEveryOperationWithoutTraffic) {
  owner.m_bOffline = 1;
  std::uint8_t reply[2] = {};
  XTQuery flags{4, reply, 2};
  std::uint8_t b = 0;
  EXPECT_EQ(link.SendCommand({12, {}, 0}), kXtLinkLost);
  EXPECT_EQ(link.SendQuery(flags), kXtLinkLost);
  EXPECT_EQ(link.Resync(), 0);
  EXPECT_EQ(link.WriteByte(1), 0);
  EXPECT_EQ(link.ReadByte(&b), 0);
  EXPECT_TRUE(unit.FromHost().empty());
  owner.m_bOffline = 0;
}

// None of the device paths exists, so each Open fails and its message shows which port was chosen.
// Numbers are held to 1 to 255: 0 and -4 become 1, and 300 becomes 255. ATCPortDevice replaces the
// path but not the number, and a missing ATCPort gives 2.
TEST(XtLinkOpen, ThePortNumberIsKeptWithinRangeAndTheMessageNamesTheDevice) {
  vm::sys::ManualClock clock{1000, true};
  vm::sys::ScopedClock useClock{clock};
  ScriptedUiPort ui;
  SetUiPort(&ui);
  struct Case {
    const char* setting;
    const char* expected;
  };
  const Case cases[] = {
      {"ATCPort=0\n", "Error Opening COM Port 1 (/nonexistent/com1) for ATC Communication"},
      {"ATCPort=-4\n", "Error Opening COM Port 1 (/nonexistent/com1) for ATC Communication"},
      {"ATCPort=300\n", "Error Opening COM Port 255 (/nonexistent/com255) for ATC Communication"},
      {"ATCPort=12\n", "Error Opening COM Port 12 (/nonexistent/com12) for ATC Communication"},
      {"ATCPort=12\nATCPortDevice=/nonexistent/usb0\n",
       "Error Opening COM Port 12 (/nonexistent/usb0) for ATC Communication"},
      {"", "Error Opening COM Port 2 (/nonexistent/com2) for ATC Communication"},
  };
  vm::testing::ScopedComPort com1{1, "/nonexistent/com1"};
  vm::testing::ScopedComPort com2{2, "/nonexistent/com2"};
  vm::testing::ScopedComPort com12{12, "/nonexistent/com12"};
  vm::testing::ScopedComPort com255{255, "/nonexistent/com255"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    XtMachine machine(std::string("[XTSettings]\n") + c.setting);
    PtyXtChanger owner;
    CAtcXTCommRobust link;
    // The port is shared by all the cases, so the count is taken anew each time to show that one
    // failure raises exactly one message.
    const std::size_t shown = ui.MessageBoxes().size();
    EXPECT_EQ(link.Open(&owner), kXtOpenFailed);
    ASSERT_EQ(ui.MessageBoxes().size(), shown + 1);
    EXPECT_EQ(ui.MessageBoxes().back().text, c.expected);
    EXPECT_EQ(link.m_bOpen, 0);
    EXPECT_EQ(link.SendCommand({12, {}, 0}), kXtLinkLost);
  }
  SetUiPort(nullptr);
}

}  // namespace
}  // namespace veld::test
