// What the feed watch counts of its looks at the displays, judged by the status poller's passes:
// a look counts once a look two passes later still finds the machine in the move, never in the
// first pass of the move, and never after the move has ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FeedDisplays.h"

namespace {

const FeedShown kFeed{"10.0", "10.00  "};
const FeedShown kRapid{"200.0", "*RAPID*"};

struct Look {
  FeedShown shown;
  std::uint64_t passes;
  bool inMove;
};

struct Case {
  const char* name;
  std::vector<Look> looks;
  std::vector<FeedShown> counted;
};

TEST(FeedSamples, ALookCountsOnlyOnceAReadingTakenAfterItsDisplaysStillFindsTheMachineInTheMove) {
  const Case cases[] = {
      // The poller read the position inside the move, then compared the core long after, once the
      // machine had left it: the rapid shows beside a position still in the move, and the next
      // reading finds the machine out of it.
      {"a comparison made after the machine left the move",
       {{kFeed, 10, true}, {kFeed, 12, true}, {kFeed, 13, true}, {kFeed, 14, true}, {kRapid, 14, true},
        {kRapid, 15, false}},
       {kFeed}},
      // Displays that moved on while a reading two passes later still finds the machine in the
      // move are counted: the watch sees them.
      {"the rapid shown while the machine is still in the move",
       {{kFeed, 10, true}, {kRapid, 12, true}, {kRapid, 13, true}, {kRapid, 14, true}, {kRapid, 15, false}},
       {kRapid}},
      // The first pass in the move may have compared the machine before the move began.
      {"the passes that began before the move",
       {{kRapid, 10, true}, {kRapid, 11, true}, {kFeed, 12, true}, {kFeed, 13, true}, {kFeed, 14, true},
        {kFeed, 15, false}},
       {kFeed}},
      // A poller that stands still confirms nothing: every look waits for its passes.
      {"a poller that makes no pass",
       {{kFeed, 10, true}, {kFeed, 12, true}, {kFeed, 12, true}, {kRapid, 13, true}, {kRapid, 13, true},
        {kRapid, 14, false}},
       {}},
      // Once the machine has left the move, the same positions met again (the way back) are not
      // watched.
      {"the way back through the same positions",
       {{kFeed, 10, true}, {kFeed, 12, true}, {kFeed, 14, true}, {kFeed, 15, false}, {kRapid, 16, true},
        {kRapid, 18, true}, {kRapid, 20, true}},
       {kFeed}},
      // Every look before the last two passes of the move counts, in order.
      {"a move seen over many passes",
       {{kFeed, 1, true}, {kFeed, 3, true}, {kFeed, 4, true}, {kFeed, 5, true}, {kFeed, 6, true},
        {kFeed, 7, true}, {kFeed, 8, false}},
       {kFeed, kFeed, kFeed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeedSamples samples;
    for (const Look& look : c.looks) samples.Look(look.shown, look.passes, look.inMove);
    EXPECT_EQ(samples.Samples(), c.counted);
  }
}

}  // namespace
