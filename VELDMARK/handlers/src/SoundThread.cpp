/*
 * Runs requested sounds on one background thread and reports the end of each through a shared
 * atomic word. Request stops the current sound, stores the new request under lock_, starts the
 * thread if needed and sets play_. Body wakes on play_, and Play copies the request and drives the
 * audio device until the sound ends or stop_ is set. StopPlaying waits until the thread has reset
 * stop_, so that an old stop does not hit the next request. A different device has to be set
 * before the thread starts.
 */
#include "VELDMARK/handlers/SoundThread.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "VELDMARK/handlers/WaveFile.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {

constexpr uint32_t kStartPollMs = 1;
constexpr uint32_t kTailPollMs = 10;
constexpr uint32_t kTailMs = 50;

// Makes no sound but behaves like a playing device: the length comes from the wave header and the
// position from the clock, so waiting blocks take as long as they would with real audio.
class SilentAudio final : public CtlAudioDevice {
 public:
  bool OpenCd() override { return false; }
  void CloseCd() override {}
  bool PlayCdTrack(int) override { return false; }
  bool OpenWave(const std::string& file) override {
    // A repeating sound passes here before each play; the same open file skips reading the header
    // again.
    if (open_ && file == file_) return true;
    WaveFormat format;
    if (!ReadWaveHeader(file, &format)) return false;
    open_ = true;
    file_ = file;
    length_ = WaveLengthMs(format);
    playing_ = false;
    return true;
  }
  bool PlayWave() override {
    if (!open_) return false;
    playing_ = true;
    startMs_ = vm::sys::NowMs();
    stoppedAt_ = 0;
    return true;
  }
  void CloseWave() override {
    open_ = false;
    playing_ = false;
    file_.clear();
  }
  uint32_t LengthMs() override { return open_ ? length_ : 0; }
  uint32_t PositionMs() override {
    if (!open_) return 0;
    if (!playing_) return stoppedAt_;
    const uint64_t elapsed = vm::sys::NowMs() - startMs_;
    // The position is capped at the length: 1500 ms into a 1200 ms wave it reads 1200.
    return elapsed >= length_ ? length_ : static_cast<uint32_t>(elapsed);
  }
  void Stop() override {
    // Read before playing_ is cleared, since afterwards PositionMs would return the old
    // stoppedAt_.
    stoppedAt_ = PositionMs();
    playing_ = false;
  }

 private:
  bool open_ = false;
  bool playing_ = false;
  std::string file_;
  uint32_t length_ = 0;
  uint64_t startMs_ = 0;
  uint32_t stoppedAt_ = 0;
};

}  // namespace

std::unique_ptr<CtlAudioDevice> ctl_make_silent_audio() { return std::make_unique<SilentAudio>(); }

CSoundThread& CSoundThread::Instance() {
  static CSoundThread thread;
  return thread;
}

CSoundThread::CSoundThread() : device_(ctl_make_silent_audio()) {}

// A joinable thread must not outlive its object: the thread is stopped and joined here at the
// latest.
CSoundThread::~CSoundThread() { Shutdown(); }

void CSoundThread::SetDevice(std::unique_ptr<CtlAudioDevice> device) {
  std::lock_guard<std::mutex> hold(lock_);
  if (started_.load() || device == nullptr) return;
  device_ = std::move(device);
}

void CSoundThread::EnsureStarted() {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.Started() || quit_.load()) return;
  thread_.Start("Sound", [this] { Body(); }, vm::sys::Priority::Normal);
}

void CSoundThread::TakeStop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Reset under the lock, so a caller in StopPlaying cannot miss the change between testing its
    // condition and going to sleep.
    stop_.Reset();
  }
  stopTaken_.notify_all();
}

void CSoundThread::StopPlaying(bool closeCd) {
  stop_.Set();
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (thread_.Started() && started_.load() && !quit_.load()) {
      // An idle thread sleeps on play_ and not on stop_, so it has to be woken to take the stop.
      play_.Set();
      stopTaken_.wait(hold, [this] { return !stop_.IsSet() || quit_.load(); });
    } else {
      // No running thread will take this stop, so it is withdrawn here; left set, it would cancel
      // the next request.
      stop_.Reset();
    }
    if (closeCd && cdOpen_) {
      device_->CloseCd();
      cdOpen_ = false;
    }
  }
}

CtlSoundDoneWord CSoundThread::Request(uint16_t flags, int value, int track,
                                       const std::string& name) {
  StopPlaying((flags & kSoundStopAll) != 0);
  auto done = std::make_shared<std::atomic<uint16_t>>(flags);
  // These requests carry no sound: they are done at once and never reach the thread.
  if (flags & (kSoundStopAll | kSoundNone)) {
    done->fetch_or(kSoundDone);
    return done;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = name;
    flags_ = flags;
    value_ = value;
    track_ = track;
    done_ = done;
  }
  EnsureStarted();
  play_.Set();
  return done;
}

void CSoundThread::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock so that a waiter in StopPlaying sees it or gets the notification below.
    quit_.store(true);
  }
  stop_.Set();
  play_.Set();
  stopTaken_.notify_all();
  thread_.Join();
}

void CSoundThread::MarkDone() {
  std::lock_guard<std::mutex> hold(lock_);
  // done_ is still null when a stop reaches a thread that has had no request yet.
  if (done_) done_->fetch_or(kSoundDone);
}

// Waits up to ms; true when a stop (or the end of the thread) came first.
bool CSoundThread::WaitStopped(uint32_t ms) { return stop_.Wait(ms) || quit_.load(); }

void CSoundThread::Body() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    cdOpen_ = device_->OpenCd();
  }
  started_.store(true);
  for (;;) {
    play_.Wait();
    if (quit_.load()) break;
    if (stop_.IsSet()) {
      // A request overtaken by a stop ends without a sound.
      MarkDone();
      TakeStop();
      continue;
    }
    Play();
  }
  device_->Stop();
  if (waveOpen_) device_->CloseWave();
  if (cdOpen_) device_->CloseCd();
  mode_.store(0);
}

bool CSoundThread::StartSound(const std::string& name, uint16_t flags, int track) {
  if (flags & kSoundCdTrack) {
    // The lock keeps StopPlaying from closing the CD on another thread between the test and the
    // play call.
    std::lock_guard<std::mutex> hold(lock_);
    if (!cdOpen_ || !device_->PlayCdTrack(track)) return false;
    mode_.store(2);
  } else {
    if (!device_->OpenWave(name)) return false;
    // Set before PlayWave, so that Play also closes a file that opened but would not play.
    waveOpen_ = true;
    if (!device_->PlayWave()) return false;
    mode_.store(1);
  }
  plays_.fetch_add(1);
  return true;
}

void CSoundThread::Play() {
  std::string name;
  uint16_t flags;
  int value;
  int track;
  {
    std::lock_guard<std::mutex> hold(lock_);
    name = name_;
    flags = flags_;
    value = value_;
    track = track_;
    if (done_) done_->fetch_and(static_cast<uint16_t>(~kSoundDone));
    stop_.Reset();
  }
  stopTaken_.notify_all();
  if (!(flags & (kSoundWaitStart | kSoundWaitEnd))) MarkDone();
  bool ranOut = false;
  // With kSoundDelay, value is a delay in milliseconds; with kSoundRepeat it is a play count.
  bool stopped = (flags & kSoundDelay) && value > 0 && WaitStopped(static_cast<uint32_t>(value));
  int plays = 0;
  while (!stopped) {
    if (!StartSound(name, flags, track)) break;
    ++plays;
    if (flags & kSoundWaitStart) {
      while (device_->PositionMs() == 0 && !(stopped = WaitStopped(kStartPollMs))) {
      }
      if (stopped) break;
      MarkDone();
    }
    const uint32_t length = device_->LengthMs();
    uint32_t position = device_->PositionMs();
    // Sleeps through the whole remainder in one wait, 1000 ms at position 200 of 1200, then polls
    // every 10 ms until at most 50 ms are left.
    if (position < length && (stopped = WaitStopped(length - position))) break;
    for (position = device_->PositionMs(); length - position > kTailMs && position < length;
         position = device_->PositionMs()) {
      if ((stopped = WaitStopped(kTailPollMs))) break;
    }
    if (stopped) break;
    ranOut = true;
    // A value of 3 ends after the third play, 0 after the first, and a negative value repeats
    // until a stop.
    if (!(flags & kSoundRepeat) || (value >= 0 && plays >= value)) break;
    ranOut = false;
  }
  MarkDone();
  if (!ranOut) device_->Stop();
  if (waveOpen_) {
    device_->CloseWave();
    waveOpen_ = false;
  }
  mode_.store(0);
  // A stop that ended the request stays set: the one who stopped it wakes the thread, which
  // takes the stop in its wait for the next request.
}

void ctl_stop_sounds(bool close) { CSoundThread::Instance().StopPlaying(close); }

}  // namespace veld
