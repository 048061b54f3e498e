// A firmware package library: it names the controller platform its image is for and writes that
// image into a file the server gives it.
#include <cstdint>
#include <cstdio>

#ifndef SAMPLE_PACKAGE_PLATFORM
#define SAMPLE_PACKAGE_PLATFORM "SampleDrive"
#endif

#ifndef SAMPLE_PACKAGE_NO_EXTRACT
namespace {
// The image this package carries: eight bytes the tests recognise.
constexpr unsigned char kImage[] = {0x93, 0x00, 0x5A, 0xA5, 0x01, 0x02, 0x03, 0x04};
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
}  // namespace
#endif

extern "C" {

__attribute__((visibility("default"))) int16_t GetFirmwareVersion() { return 7; }

__attribute__((visibility("default"))) const char* GetFirmwarePlatform() { return SAMPLE_PACKAGE_PLATFORM; }

#ifndef SAMPLE_PACKAGE_NO_EXTRACT
// Writes the image into the existing file; a failure result when the file cannot be written.
__attribute__((visibility("default"))) int32_t ExtractDSPCode(const char* file) {
  std::FILE* out = file ? std::fopen(file, "wb") : nullptr;
  if (!out) return kFail;
  const bool written = std::fwrite(kImage, 1, sizeof kImage, out) == sizeof kImage;
  return std::fclose(out) == 0 && written ? 0 : kFail;
}
#endif
}
