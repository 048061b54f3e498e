// The sound thread on the silent audio device and a hand-moved clock: how long requests take,
// repeats, stops, and the play-sound blocks that wait for them.
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ExecuteFixture.h"
#include "VELDMARK/handlers/SoundThread.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::handlertest {
namespace {

namespace fs = std::filesystem;

void PutLe(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A mono 8-bit wave file at 8000 samples a second that plays for ms milliseconds.
std::string MakeWave(const char* name, uint32_t ms) {
  const fs::path path = vm::testing::MakeTempFolder("sound") / name;
  const uint32_t rate = 8000;
  const uint32_t data = rate * ms / 1000;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  PutLe(out, 36 + data, 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);     // PCM
  PutLe(out, 1, 2);     // mono
  PutLe(out, rate, 4);  // samples a second
  PutLe(out, rate, 4);  // bytes a second
  PutLe(out, 1, 2);     // block align
  PutLe(out, 8, 2);     // bits
  out.write("data", 4);
  PutLe(out, data, 4);
  for (uint32_t i = 0; i < data; ++i) out.put(static_cast<char>(0x80));
  return path.string();
}

// Waits (in real time, as a guard only) until the word is marked done.
bool DoneSoon(const CtlSoundDoneWord& word) {
  for (int i = 0; i < 200000; ++i) {
    if (word->load() & kSoundDone) return true;
    std::this_thread::yield();
  }
  return false;
}

class SoundTest : public ::testing::Test {
 protected:
  vm::sys::ManualClock clock{1000};
  vm::sys::ScopedClock useClock{clock};
  CSoundThread sound;
};

TEST_F(SoundTest, AWaitedSoundIsDoneWhenItHasPlayedItsLength) {
  const std::string wave = MakeWave("beep.wav", 1000);
  CtlSoundDoneWord done = sound.Request(kSoundWaitEnd, 0, 0, wave);
  clock.WaitForWaiters(1);
  EXPECT_EQ(sound.Mode(), 1);
  EXPECT_EQ(done->load() & kSoundDone, 0);
  clock.Advance(999);
  clock.WaitForWaiters(1);
  EXPECT_EQ(done->load() & kSoundDone, 0);
  clock.Advance(1);
  EXPECT_TRUE(DoneSoon(done));
  EXPECT_EQ(sound.Plays(), 1);
}

TEST_F(SoundTest, ASoundTheProgramDoesNotWaitForIsDoneAtOnce) {
  const std::string wave = MakeWave("beep.wav", 1000);
  CtlSoundDoneWord done = sound.Request(0, 0, 0, wave);
  EXPECT_TRUE(DoneSoon(done));
  sound.StopPlaying(false);
  EXPECT_EQ(sound.Mode(), 0);
}

TEST_F(SoundTest, ARepeatCountOfThreePlaysTheSoundThreeTimes) {
  const std::string wave = MakeWave("beep.wav", 500);
  CtlSoundDoneWord done = sound.Request(kSoundWaitEnd | kSoundRepeat, 3, 0, wave);
  for (int i = 0; i < 3; ++i) {
    clock.WaitForWaiters(1);
    EXPECT_EQ(done->load() & kSoundDone, 0) << i;
    clock.Advance(500);
  }
  EXPECT_TRUE(DoneSoon(done));
  EXPECT_EQ(sound.Plays(), 3);
}

TEST_F(SoundTest, ADelayedSoundStartsAfterItsDelay) {
  const std::string wave = MakeWave("beep.wav", 100);
  CtlSoundDoneWord done = sound.Request(kSoundWaitEnd | kSoundDelay, 2000, 0, wave);
  clock.WaitForWaiters(1);
  EXPECT_EQ(sound.Plays(), 0);
  clock.Advance(2000);
  clock.WaitForWaiters(1);
  EXPECT_EQ(sound.Plays(), 1);
  clock.Advance(100);
  EXPECT_TRUE(DoneSoon(done));
}

TEST_F(SoundTest, AStopEndsThePlayingSoundAndMarksItsRequestDone) {
  const std::string wave = MakeWave("long.wav", 60000);
  CtlSoundDoneWord done = sound.Request(kSoundWaitEnd, 0, 0, wave);
  clock.WaitForWaiters(1);
  ctl_stop_sounds(false);  // the process's own thread: nothing playing there
  sound.StopPlaying(true);
  EXPECT_TRUE(done->load() & kSoundDone);
  EXPECT_EQ(sound.Mode(), 0);
  // The thread takes the next request as usual.
  CtlSoundDoneWord next = sound.Request(0, 0, 0, wave);
  EXPECT_TRUE(DoneSoon(next));
}

TEST_F(SoundTest, WhatCannotBePlayedEndsTheRequest) {
  const fs::path text = vm::testing::MakeTempFolder("sound") / "not.wav";
  std::ofstream(text) << "not a wave file";
  const std::pair<uint16_t, std::string> cases[] = {
      {kSoundWaitEnd, text.string()},
      {kSoundWaitEnd, (text.parent_path() / "missing.wav").string()},
      {kSoundWaitEnd | kSoundCdTrack, "CD:2"},  // the silent device has no CD
  };
  for (const auto& [flags, name] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(DoneSoon(sound.Request(flags, 0, 2, name)));
  }
  EXPECT_EQ(sound.Plays(), 0);
}

TEST_F(SoundTest, ShutdownEndsAThreadThatIsPlaying) {
  const std::string wave = MakeWave("long.wav", 60000);
  CtlSoundDoneWord done = sound.Request(kSoundWaitEnd, 0, 0, wave);
  clock.WaitForWaiters(1);
  sound.Shutdown();
  EXPECT_EQ(sound.Mode(), 0);
  EXPECT_TRUE(done->load() & kSoundDone);
}

// Polls the node as the core step does until it is done (in real time, as a guard only).
bool PolledDone(const std::function<int()>& poll) {
  for (int i = 0; i < 200000; ++i) {
    if (poll() != 0) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(ExecuteTest, APlaySoundBlockWithoutANameWaitsForTheSoundAlreadyPlaying) {
  const std::string wave = MakeWave("tune.wav", 1000);
  Node(nc_block_new_sound(0, wave.c_str()));
  Call(kPhasePrepare);
  EXPECT_EQ(node->flags & kNodePauseBefore, 0u);
  Call(kPhaseStart);
  EXPECT_TRUE(PolledDone([this] { return Call(kPhasePoll); }));  // the program goes on
  clock.WaitForWaiters(1);
  EXPECT_EQ(CSoundThread::Instance().Mode(), 1);

  Node(nc_block_new_sound(kSoundWaitEnd, ""));
  Call(kPhasePrepare);
  EXPECT_EQ(node->block->sound.flags & (kSoundNone | kSoundWaitEnd), kSoundNone | kSoundWaitEnd);
  EXPECT_EQ(node->flags & (kNodePauseBefore | kNodeDrainAfter),
            kNodePauseBefore | kNodeDrainAfter);
  Call(kPhaseStart);
  EXPECT_EQ(Call(kPhasePoll), 0);
  clock.Advance(1000);
  EXPECT_TRUE(PolledDone([this] { return Call(kPhasePoll); }));
  ctl_stop_sounds(true);
}

TEST_F(ExecuteTest, APlaySoundBlockWaitingForItsSoundIsDoneWhenItEnds) {
  const std::string wave = MakeWave("tune.wav", 400);
  Node(nc_block_new_sound(kSoundWaitEnd, wave.c_str()));
  Call(kPhasePrepare);
  Call(kPhaseStart);
  clock.WaitForWaiters(1);
  EXPECT_EQ(Call(kPhasePoll), 0);
  clock.Advance(400);
  EXPECT_TRUE(PolledDone([this] { return Call(kPhasePoll); }));
  Release();
  ctl_stop_sounds(true);
}

}  // namespace
}  // namespace veld::handlertest
