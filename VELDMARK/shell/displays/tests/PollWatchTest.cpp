// What the status poller compares between passes: the inputs and outputs the bars show, and
// whether the machine is at rest (nothing can change it but the program itself).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/shell/displays/PollWatch.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "VELDMARK/tooling/AtcXT.h"

namespace {

// Each call to Changed both answers and takes the present bits as the basis for the next call, so
// one change is reported exactly once.
TEST(IoStatesWatch, AnInputOrOutputChangedSinceTheLastLook) {
  veld::CtlCore core;
  IoStatesWatch watch;
  EXPECT_TRUE(watch.Changed(core)) << "the first look";
  EXPECT_FALSE(watch.Changed(core));
  // Bit 300 lies far beyond the first 64, so a watch that compared only the start of the set would
  // miss it.
  Bits512_Set(&core.inputStates, 300, true);
  EXPECT_TRUE(watch.Changed(core));
  EXPECT_FALSE(watch.Changed(core));
  Bits512_Set(&core.outputStates, 0, true);
  EXPECT_TRUE(watch.Changed(core));
  Bits512_Set(&core.outputStates, 0, false);
  EXPECT_TRUE(watch.Changed(core)) << "back as it was at the look before is a change too";
  EXPECT_FALSE(watch.Changed(core));
}

// One state of the core: make alters a fresh simulation core, and atRest is the answer expected
// from the second look on.
struct RestCase {
  const char* what;
  std::function<void(veld::CtlCore&)> make;
  bool atRest;
};

TEST(RestWatch, OnlyTheSimulationDoingNothingIsAtRestAndOnlyFromTheSecondLook) {
  const RestCase cases[] = {
      {"the simulation, idle", [](veld::CtlCore&) {}, true},
      {"homed, soft limits on", [](veld::CtlCore& c) { c.statusWord.store(veld::kStHomed | veld::kStSoftLimits); }, true},
      {"a changer without a thread", [](veld::CtlCore& c) { c.atc = new veld::CAtcDrawbar; }, true},
      {"the real controller", [](veld::CtlCore& c) { c.controllerKind = veld::kCtlKindReal; }, false},
      {"a serial changer", [](veld::CtlCore& c) { c.atc = new veld::CAtcXTSim; }, false},
      {"running", [](veld::CtlCore& c) { c.statusWord.store(veld::kStRunning); }, false},
      {"verifying", [](veld::CtlCore& c) { c.statusWord.store(veld::kStVerify); }, false},
      {"jogging", [](veld::CtlCore& c) { c.statusWord.store(veld::kStJogMode); }, false},
      {"paused", [](veld::CtlCore& c) { c.statusWord.store(veld::kStPaused); }, false},
      {"feedhold asked", [](veld::CtlCore& c) { c.statusWord.store(veld::kStFeedholdRequest); }, false},
      {"waiting for an answer", [](veld::CtlCore& c) { c.statusWord.store(veld::kStWaitAnswer); }, false},
      {"the spindle on", [](veld::CtlCore& c) { Bits512_Set(&c.outputStates, 0, true); }, false},
  };
  for (const RestCase& rest : cases) {
    veld::CtlCore core;
    // Set before make runs, so that the real controller's case can overwrite it.
    core.controllerKind = veld::kCtlKindSimulation;
    rest.make(core);
    RestWatch watch;
    EXPECT_FALSE(watch.AtRest(core)) << rest.what << ": the first look has nothing to compare with";
    EXPECT_EQ(watch.AtRest(core), rest.atRest) << rest.what;
    // A third look with nothing altered must repeat the answer: a running or paused core stays not
    // at rest even though its state equals that of the look before.
    EXPECT_EQ(watch.AtRest(core), rest.atRest) << rest.what;
    // The test owns the changer that make allocated; for the cases without one the delete does
    // nothing. The pointer is cleared so that the core does not end with a dangling one.
    delete core.atc;
    core.atc = nullptr;
  }
}

TEST(RestWatch, AChangeBetweenTwoLooksIsNoRest) {
  // None of these values prevents rest by itself, unlike output 0 in the test above, so only the
  // difference between two looks can give a false.
  const std::pair<const char*, std::function<void(veld::CtlCore&)>> changes[] = {
      {"status word", [](veld::CtlCore& c) { c.statusWord.fetch_or(veld::kStHomed); }},
      {"status code", [](veld::CtlCore& c) { c.statusCode.store(10); }},
      {"interlocks", [](veld::CtlCore& c) { c.interlocks.store(1); }},
      {"pending work", [](veld::CtlCore& c) { c.pendingWork.store(0x600); }},
      {"an input", [](veld::CtlCore& c) { Bits512_Set(&c.inputStates, 32, true); }},
      {"an output", [](veld::CtlCore& c) { Bits512_Set(&c.outputStates, 101, true); }},
  };
  for (const auto& [what, change] : changes) {
    veld::CtlCore core;
    core.controllerKind = veld::kCtlKindSimulation;
    RestWatch watch;
    // This look only sets the basis, so its answer is dropped; the next one proves rest before the
    // change is made.
    watch.AtRest(core);
    ASSERT_TRUE(watch.AtRest(core)) << what;
    change(core);
    // For the status code, this look finds 10 where the last one did not, and the next compares 10
    // with 10 and is at rest again.
    EXPECT_FALSE(watch.AtRest(core)) << what;
    EXPECT_TRUE(watch.AtRest(core)) << what << ": still as it was at the last look";
  }
}

}  // namespace
