#pragma once
// The sound thread: plays the sound of a program's play-sound block (type 66), a wave file or a
// track of an audio CD, optionally delayed, repeated or waited for. Sounds go through an audio
// device; where the machine has none a silent device stands in, which takes as long as the sound
// would (the length of a wave file from its header, on the process clock) without making any.
// CD tracks need a CD audio device, which no device here offers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

// Flags of a play-sound request (the block's flags word).
inline constexpr uint16_t kSoundWaitStart = 0x1;  // the program waits until the sound has started
inline constexpr uint16_t kSoundWaitEnd = 0x2;    // ... until it has finished
inline constexpr uint16_t kSoundRepeat = 0x4;     // the value is the number of plays (< 0: endless)
inline constexpr uint16_t kSoundNone = 0x8;       // no sound of its own (empty name)
inline constexpr uint16_t kSoundDelay = 0x10;     // start after the value in ms
inline constexpr uint16_t kSoundCdTrack = 0x20;   // play a CD track
inline constexpr uint16_t kSoundDone = 0x80;      // set by the sound thread
inline constexpr uint16_t kSoundStopAll = 0x100;  // stop every sound

// The audio a sound thread plays through. Called from the sound thread only, except OpenCd /
// CloseCd, which the thread and a stop with close use one at a time.
class CtlAudioDevice {
 public:
  virtual ~CtlAudioDevice() = default;
  // The CD audio device; false when there is none.
  virtual bool OpenCd() = 0;
  virtual void CloseCd() = 0;
  // Plays a track up to the next one (the last plays to the end; a number beyond the last track
  // plays the last one).
  virtual bool PlayCdTrack(int track) = 0;
  // Opens the wave device with the file, or rewinds it when that file is open already.
  virtual bool OpenWave(const std::string& file) = 0;
  virtual bool PlayWave() = 0;
  virtual void CloseWave() = 0;
  // Length and position of the sound playing, in ms.
  virtual uint32_t LengthMs() = 0;
  virtual uint32_t PositionMs() = 0;
  virtual void Stop() = 0;
};

// The device of a machine without sound: no CD, wave files that take their time in silence.
std::unique_ptr<CtlAudioDevice> ctl_make_silent_audio();
// The system's audio device (wave files on the default playback device, no CD), or the silent
// device when the machine has no playback device.
std::unique_ptr<CtlAudioDevice> ctl_make_system_audio();

// The answer of one request: the sound thread sets kSoundDone in it. Shared between the thread
// and the requesting block, so either may go first.
using CtlSoundDoneWord = std::shared_ptr<std::atomic<uint16_t>>;

class CSoundThread {
 public:
  // The one sound thread of the process.
  static CSoundThread& Instance();

  CSoundThread();
  CSoundThread(const CSoundThread&) = delete;
  CSoundThread& operator=(const CSoundThread&) = delete;
  ~CSoundThread();

  // Replaces the audio device (the silent one by default). Only while the thread is not started.
  void SetDevice(std::unique_ptr<CtlAudioDevice> device);

  // A play-sound request (stops the sound playing first). Answers the word the thread marks
  // done; a request that plays nothing (kSoundNone, kSoundStopAll) is done at once.
  CtlSoundDoneWord Request(uint16_t flags, int value, int track, const std::string& name);
  // Stops the sound playing and waits until the thread has taken the stop; with close also
  // closes the CD device.
  void StopPlaying(bool closeCd);
  // Starts the thread when it is not running yet.
  void EnsureStarted();
  // 0 idle, 1 wave file, 2 CD track.
  int Mode() const { return mode_.load(); }
  // Sounds started since the process began (each repetition counts).
  int Plays() const { return plays_.load(); }
  bool Started() const { return started_.load(); }
  // Stops the sound and ends and joins the thread (the application's exit).
  void Shutdown();

 private:
  void Body();
  void Play();
  bool StartSound(const std::string& name, uint16_t flags, int track);
  bool WaitStopped(uint32_t ms);
  void MarkDone();
  void TakeStop();

  std::mutex lock_;  // the request fields and the device's CD calls
  std::unique_ptr<CtlAudioDevice> device_;
  vm::sys::Event stop_{true, false};
  vm::sys::Event play_{false, false};
  std::condition_variable stopTaken_;
  std::string name_;
  uint16_t flags_ = 0;
  int value_ = 0;
  int track_ = 0;
  CtlSoundDoneWord done_;
  std::atomic<bool> started_{false};
  std::atomic<bool> quit_{false};
  std::atomic<int> mode_{0};
  std::atomic<int> plays_{0};
  bool cdOpen_ = false;
  bool waveOpen_ = false;
  vm::sys::Thread thread_;
};

// Stops the playing sound; with close also closes the CD device (end of a run).
void ctl_stop_sounds(bool close);

}  // namespace veld
