// The system's audio device through ALSA's default playback device (which the desktop's sound
// server usually stands behind): wave files of integer PCM samples play in a writer thread of
// their own. A machine without a playback device gets the silent device.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>

#include "VELDMARK/handlers/SoundThread.h"
#include "VELDMARK/handlers/WaveFile.h"
#include "platform/sys/Thread.h"

namespace veld {

namespace {

// The largest wave file played (its sound data are held in memory while it plays).
constexpr uint32_t kMaxWaveBytes = 256u << 20;
constexpr unsigned kLatencyUs = 200000;
// At 44100 frames per second a chunk is 2205 frames, or 50 ms; the writer looks at the stop flag
// once per chunk.
constexpr int kChunksPerSecond = 20;
constexpr const char* kDevice = "default";

// ALSA's own complaints (a machine without a sound card) do not go to standard error.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t SampleFormat(const WaveFormat& f) {
  if (f.formatTag != 1) return SND_PCM_FORMAT_UNKNOWN;
  switch (f.bitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    // Only samples of three bytes are taken: 24-bit stereo with a blockAlign of 6 passes, one with
    // 8 is refused.
    case 24: return f.blockAlign == 3 * f.channels ? SND_PCM_FORMAT_S24_3LE : SND_PCM_FORMAT_UNKNOWN;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

// The writer thread reads data_ and format_ without a lock. That works because the methods that
// change them call Stop first, which joins the writer; while it runs, the two sides share only the
// atomics played_ and stop_.
class AlsaAudio final : public CtlAudioDevice {
 public:
  ~AlsaAudio() override { CloseWave(); }
  bool OpenCd() override { return false; }
  void CloseCd() override {}
  bool PlayCdTrack(int) override { return false; }

  bool OpenWave(const std::string& file) override {
    Stop();
    // The samples are still in memory, and PlayWave starts at frame 0 anyway, so nothing needs to
    // be read again.
    if (open_ && file == file_) return true;
    CloseWave();
    WaveFormat f;
    if (!ReadWaveHeader(file, &f) || SampleFormat(f) == SND_PCM_FORMAT_UNKNOWN || f.dataSize > kMaxWaveBytes)
      return false;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> data(f.dataSize);
    in.seekg(static_cast<std::streamoff>(f.dataOffset));
    // Reads into a local buffer, so a file that ends early leaves the device closed and not half
    // loaded.
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return false;
    data_ = std::move(data);
    format_ = f;
    file_ = file;
    open_ = true;
    return true;
  }

  bool PlayWave() override {
    Stop();
    if (!open_) return false;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, kDevice, SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    // The 1 lets ALSA resample when the device does not offer the file's rate.
    if (snd_pcm_set_params(pcm, SampleFormat(format_), SND_PCM_ACCESS_RW_INTERLEAVED, format_.channels,
                           format_.samplesPerSecond, 1, kLatencyUs) < 0) {
      snd_pcm_close(pcm);
      return false;
    }
    played_.store(0);
    stop_.store(false);
    // Once running, the writer closes pcm itself.
    return writer_.Start("Wave", [this, pcm] { Write(pcm); });
  }

  void CloseWave() override {
    Stop();
    open_ = false;
    file_.clear();
    data_.clear();
  }

  uint32_t LengthMs() override { return open_ ? WaveLengthMs(format_) : 0; }
  uint32_t PositionMs() override {
    if (!open_ || format_.samplesPerSecond == 0) return 0;
    // 22050 frames played at 44100 per second give 500 ms.
    const uint64_t ms = played_.load() * 1000 / format_.samplesPerSecond;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, LengthMs()));
  }

  void Stop() override {
    if (!writer_.Started()) return;
    // The flag must be set before the join, or the join would last until the sound has ended.
    stop_.store(true);
    writer_.Join();
  }

 private:
  // The writer thread: the frames in chunks, then the device's queue drained, unless stopped.
  void Write(snd_pcm_t* pcm) {
    const uint64_t frames = data_.size() / format_.blockAlign;
    // At least one frame, since a rate below 20 would otherwise give empty chunks and a loop that
    // never advances.
    const uint64_t chunk = std::max<uint64_t>(1, format_.samplesPerSecond / kChunksPerSecond);
    uint64_t written = 0;
    // Frames handed over but still queued have not been heard: 6615 written with a delay of 4410
    // count as 2205 played. The queue is capped at written so that the subtraction cannot wrap.
    auto account = [&] {
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0) delay = 0;
      const uint64_t queued = std::min<uint64_t>(static_cast<uint64_t>(delay), written);
      played_.store(written - queued);
      return queued;
    };
    while (written < frames && !stop_.load()) {
      const auto n = static_cast<snd_pcm_uframes_t>(std::min(chunk, frames - written));
      snd_pcm_sframes_t done = snd_pcm_writei(pcm, data_.data() + written * format_.blockAlign, n);
      // A successful recovery, after an underrun for example, returns 0, so nothing is added to
      // written and the next pass sends the same chunk again. A negative result ends playback.
      if (done < 0) done = snd_pcm_recover(pcm, static_cast<int>(done), 1);
      if (done < 0) break;
      written += static_cast<uint64_t>(done);
      account();
    }
    // Polls the queue so that a stop still takes effect during the tail; after a write error
    // written is short of frames and the wait is skipped.
    while (!stop_.load() && written == frames && account() > 0) {
      snd_pcm_wait(pcm, 10);
    }
    // A sound that ran to its end reports its full length, while a stopped one keeps the last
    // position measured.
    if (!stop_.load() && written == frames) played_.store(frames);
    // Discards what is still queued, so a stop does not play out the buffered sound.
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
  }

  bool open_ = false;
  std::string file_;
  WaveFormat format_;
  std::vector<char> data_;
  std::atomic<uint64_t> played_{0};
  std::atomic<bool> stop_{false};
  vm::sys::Thread writer_;
};

}  // namespace

std::unique_ptr<CtlAudioDevice> ctl_make_system_audio() {
  // The static runs this once per process, ahead of the first open, which could already print an
  // error.
  static const bool quiet = (snd_lib_error_set_handler(&QuietAlsa), true);
  (void)quiet;
  snd_pcm_t* pcm = nullptr;
  // Only a probe: without blocking, a busy device fails at once and also leads to the silent one.
  // PlayWave opens the device anew for each sound.
  if (snd_pcm_open(&pcm, kDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return ctl_make_silent_audio();
  snd_pcm_close(pcm);
  return std::make_unique<AlsaAudio>();
}

}  // namespace veld
