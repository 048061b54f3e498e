#pragma once
// The header of a RIFF wave file: its sample format and where its sound data lie. The reader
// walks at most kWaveMaxChunks chunks and refuses a file whose header does not describe PCM
// samples it can play.
#include <cstdint>
#include <string>

namespace veld {

inline constexpr int kWaveMaxChunks = 64;

struct WaveFormat {
  uint16_t formatTag = 0;  // 1: integer PCM
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;  // bytes of one frame (all channels)
  uint16_t bitsPerSample = 0;
  uint64_t dataOffset = 0;  // of the sound data in the file
  uint32_t dataSize = 0;    // bytes of sound data, cut to what the file holds
};

// Reads the header; false (with the reason in *error when given) for a file that is not a wave
// file or whose format chunk is missing or broken.
bool ReadWaveHeader(const std::string& file, WaveFormat* format, std::string* error = nullptr);
// The play time in ms of a header read.
uint32_t WaveLengthMs(const WaveFormat& format);

}  // namespace veld
