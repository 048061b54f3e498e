// The system's audio device on a playback device that records what it plays (ALSA's file device
// in front of its null device, set up for this process), and the wave file reader it shares with
// the silent device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "VELDMARK/handlers/SoundThread.h"
#include "VELDMARK/handlers/WaveFile.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// A wave file: a format chunk (PCM unless said otherwise), optional chunks before it, the data.
std::string WaveBytes(const std::string& samples, uint16_t channels = 1, uint32_t rate = 8000, uint16_t bits = 16,
                      const std::string& before = "", uint16_t tag = 1) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string body = "WAVE" + before + "fmt " + Le(16, 4) + Le(tag, 2) + Le(channels, 2) + Le(rate, 4) +
                     Le(rate * align, 4) + Le(align, 2) + Le(bits, 2) + "data" +
                     Le(static_cast<uint32_t>(samples.size()), 4) + samples;
  return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SystemAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vm::testing::MakeTempFolder("audio");
    played_ = folder_ / "played.raw";
    const fs::path config = folder_ / "asound.conf";
    Write(config, "pcm.!default {\n  type file\n  slave.pcm \"nowhere\"\n  file \"" + played_.string() +
                      "\"\n  format \"raw\"\n}\npcm.nowhere {\n  type null\n}\n");
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ALSA_CONFIG_PATH"); }

  fs::path folder_;
  fs::path played_;
};

// What the device was asked to play reaches the playback device sample for sample, and the
// device reports the sound's length and its end.
TEST_F(SystemAudio, AWaveFilePlaysItsSamplesOnThePlaybackDevice) {
  std::string samples;
  for (uint32_t i = 0; i < 1600; ++i) samples += Le(i * 37u, 2);  // 0.2 s of 16-bit mono
  const std::string wave = Write(folder_ / "tune.wav", WaveBytes(samples, 1, 8000, 16, "LIST" + Le(3, 4) + std::string("abc\0", 4)));
  std::unique_ptr<CtlAudioDevice> device = ctl_make_system_audio();
  ASSERT_TRUE(device->OpenWave(wave));
  EXPECT_EQ(device->LengthMs(), 200u);
  EXPECT_FALSE(device->OpenCd()) << "no CD audio";
  ASSERT_TRUE(device->PlayWave());
  EXPECT_TRUE(vm::testing::Eventually([&] { return device->PositionMs() == 200u; }, 20000)) << device->PositionMs();
  device->CloseWave();
  EXPECT_TRUE(Read(played_) == samples) << Read(played_).size() << " bytes played";
  // Played again from its start (the recording device starts its file anew at each play).
  fs::remove(played_);
  ASSERT_TRUE(device->OpenWave(wave));
  ASSERT_TRUE(device->PlayWave());
  EXPECT_TRUE(vm::testing::Eventually([&] { return device->PositionMs() == 200u; }, 20000));
  device->Stop();
  device->CloseWave();
  EXPECT_TRUE(Read(played_) == samples) << Read(played_).size() << " bytes played";
}

TEST_F(SystemAudio, FilesItCannotPlayAreRefused) {
  std::unique_ptr<CtlAudioDevice> device = ctl_make_system_audio();
  const std::string samples(64, '\x10');
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string manyChunks = "WAVE";
  for (int i = 0; i < kWaveMaxChunks + 1; ++i) manyChunks += "junk" + Le(0, 4);
  const Case cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX" + WaveBytes(samples).substr(4)},
      {"compressed samples", WaveBytes(samples, 1, 8000, 16, "", 2)},
      {"12-bit samples", WaveBytes(samples, 1, 8000, 12)},
      {"no channels", WaveBytes(samples, 0)},
      {"data before the format", "RIFF" + Le(12, 4) + "WAVEdata" + Le(0, 4)},
      {"more chunks than the reader walks", "RIFF" + Le(static_cast<uint32_t>(manyChunks.size()), 4) + manyChunks},
      {"a chunk size beyond the file", "RIFF" + Le(100, 4) + "WAVEjunk" + Le(0xFFFFFFF0u, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(device->OpenWave(Write(folder_ / "bad.wav", c.bytes)));
    EXPECT_FALSE(device->PlayWave());
  }
  EXPECT_FALSE(device->OpenWave((folder_ / "missing.wav").string()));
  // A data chunk that claims more than the file holds plays what is there.
  std::string cut = WaveBytes(samples);
  cut.replace(cut.size() - samples.size() - 4, 4, Le(1000000, 4));
  WaveFormat format;
  ASSERT_TRUE(ReadWaveHeader(Write(folder_ / "cut.wav", cut), &format));
  EXPECT_EQ(format.dataSize, samples.size());
}

TEST_F(SystemAudio, AMachineWithoutAPlaybackDeviceGetsTheSilentOne) {
  Write(folder_ / "asound.conf", "pcm.!default {\n  type hw\n  card 97\n}\n");
  std::unique_ptr<CtlAudioDevice> device = ctl_make_system_audio();
  const std::string wave = Write(folder_ / "tune.wav", WaveBytes(std::string(1600, '\0')));
  ASSERT_TRUE(device->OpenWave(wave));
  ASSERT_TRUE(device->PlayWave()) << "the silent device plays in silence";
  EXPECT_EQ(device->LengthMs(), 100u);
  device->CloseWave();
  EXPECT_FALSE(fs::exists(played_));
}

}  // namespace
}  // namespace veld
