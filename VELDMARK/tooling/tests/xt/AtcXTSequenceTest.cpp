// The XT changers' tool-change sequences on the real controller's double, as golden block streams
// (the unit's command blocks by kind and value, the orientations with the angle they leave in the
// context), and the flags, firmware and change kinds that change the streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../quillon/QuillonFixture.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "platform/testing/GoldenCases.h"

namespace veld::testing {
namespace {

class XtSequenceTest : public QuillonTest {
 protected:
  // The changers are not connected: the sequences only read their settings.
  template <class Changer>
  std::unique_ptr<Changer> MakeXt() {
    // core_.atc gets only a raw pointer, so the caller must hold the returned changer for as long
    // as it generates streams.
    auto changer = std::make_unique<Changer>();
    changer->m_pCore = &core_;
    changer->m_bEnabled = 1;
    changer->m_dZ = -3;
    changer->m_dDZ = 1.5;
    // This comes to 0x6000. With 0x1000 clear, the changer-in command stays in the unload, and the
    // flag's own test sets 0x7000 for comparison.
    changer->m_wFlags = 0x7000 & ~0x1000;
    changer->m_wFirmware = 0x0233;
    core_.atc = changer.get();
    return changer;
  }
  // Counts plain substring matches, so a text that ends in a number also matches a longer one:
  // "value 2" would be found in "value 20".
  static int Count(const std::string& stream, const std::string& text) {
    int n = 0;
    for (std::size_t at = stream.find(text); at != std::string::npos; at = stream.find(text, at + 1)) ++n;
    return n;
  }
  std::filesystem::path XtGolden(const char* name) const {
    return std::filesystem::path(VELD_TOOLING_GOLDEN_DIR) / "xt" / name;
  }
};

TEST_F(XtSequenceTest, TheXtExchangeSendsTheUnitsCommandsBetweenTheOrientedSpindlesMoves) {
  auto atc = MakeXt<CTVXXTAtc>();
  vm::testing::ExpectGoldenFile(XtGolden("xt-exchange.txt"), Stream(&xt_sequence, Change(2, 6)));
  EXPECT_EQ(c_.ctx->spindleServo, 0);
}

TEST_F(XtSequenceTest, Flag0x1000SkipsTheChangerInAndItsWaitDuringTheUnload) {
  auto atc = MakeXt<CTVXXTAtc>();
  const std::string plain = Stream(&xt_sequence, Change(2, 6));
  // The same changer serves both streams, because the sequence reads the flags while it generates.
  // The first stream must therefore be taken before this change.
  atc->m_wFlags = 0x7000;
  const std::string skipped = Stream(&xt_sequence, Change(2, 6));
  // Changer in: at the unload (step 18) and at the end (step 141); the flag drops the first.
  EXPECT_EQ(Count(plain, "changer command 5 value 0"), 2);
  EXPECT_EQ(Count(skipped, "changer command 5 value 0"), 1);
  // Other steps send the same wait, so the difference is checked and not the total: one wait goes
  // together with the dropped changer-in command.
  EXPECT_EQ(Count(plain, "changer command 2 value 3000") - Count(skipped, "changer command 2 value 3000"), 1);
}

TEST_F(XtSequenceTest, Firmware0x0104UnclampsAndWaitsBeforeTheLoadOrientation) {
  auto atc = MakeXt<CTVXXTAtc>();
  const std::string other = Stream(&xt_sequence, Change(2, 6));
  atc->m_wFirmware = 0x0104;
  const std::string old = Stream(&xt_sequence, Change(2, 6));
  // The block number 68 at the end ties the unclamp and its wait to the orientation that directly
  // follows. The two commands elsewhere in the stream would not match.
  const std::string unclampAndWait = "  changer command 7 value 1\n  changer command 2 value 3000\n  68:";
  EXPECT_EQ(other.find(unclampAndWait), std::string::npos) << other;
  EXPECT_NE(old.find(unclampAndWait), std::string::npos) << old;
}

TEST_F(XtSequenceTest, ALoadOnlyChangeSendsTheNewStationOnceAtStep100) {
  auto atc = MakeXt<CTVXXTAtc>();
  const std::string load = Stream(&xt_sequence, Change(kAtcNoStation, 6, kChangeLoadOnly));
  EXPECT_EQ(Count(load, "changer command 1 value 6"), 1) << load;
  // Command 0 carries the old station, as in the exchange below with value 2. A load-only change
  // has no old station and must not send it. The trailing space ends the command number.
  EXPECT_EQ(Count(load, "changer command 0 "), 0) << load;
  const std::string exchange = Stream(&xt_sequence, Change(2, 6));
  EXPECT_EQ(Count(exchange, "changer command 1 value 6"), 1) << exchange;
  EXPECT_EQ(Count(exchange, "changer command 0 value 2"), 1) << exchange;
}

TEST_F(XtSequenceTest, TheXt45KExchangeWaitsForTheSpindleInsteadOfOrientingIt) {
  auto atc = MakeXt<CTVXXT45KAtc>();
  atc->m_dZRemove = -2;
  // The sequence is set by hand because this changer is never initialised here.
  atc->m_pfnSequence = &xt45k_sequence;
  const std::string stream = Stream(&xt45k_sequence, Change(2, 6));
  vm::testing::ExpectGoldenFile(XtGolden("xt45k-exchange.txt"), stream);
  // The exchange above showed 68 as the orientation's block, so its absence from the whole stream
  // means that the spindle is not oriented at any step.
  EXPECT_EQ(stream.find("68:"), std::string::npos);
  vm::testing::ExpectGoldenFile(XtGolden("xt45k-load.txt"), Stream(&xt45k_sequence, Change(kAtcNoStation, 6, kChangeLoadOnly)));
}

TEST_F(XtSequenceTest, TheControllerFactoryMakesTheControllerDrivenXtClasses) {
  ToolingServices services;
  for (const auto& [type, name] : {std::pair{"20StationTurret", "CTVXXTAtc"}, std::pair{"12StationTurret", "CTVXXT45KAtc"}}) {
    CATC* made = services.CreateChanger(type);
    ASSERT_NE(made, nullptr) << type;
    EXPECT_STREQ(made->GetRuntimeClass(), name);
    // The controller's command blocks reach a changer through this interface, so a null here would
    // leave the type without a way to send its commands.
    EXPECT_NE(services.SerialChanger(made), nullptr);
    // The services made the changer, so it goes back to them and is not deleted directly.
    services.DeleteChanger(made);
  }
}

}  // namespace
}  // namespace veld::testing
