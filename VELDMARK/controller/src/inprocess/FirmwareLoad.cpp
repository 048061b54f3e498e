// Loading the controller's firmware: the stages of a firmware update, the COFF load through the
// DPR boot loader and the start of the loaded firmware.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "VELDMARK/controller/inprocess/CTVXBase.h"
#include "VELDMARK/controller/inprocess/FirmwareImages.h"
#include "VELDMARK/controller/inprocess/TransferErrors.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace veld {

namespace host = vm::host;

namespace firmware_load {

constexpr uint64_t kBootCommandSeconds = 5;
constexpr uint64_t kStartSeconds = 2;
constexpr uint32_t kRestartPauseMs = 500;
constexpr int16_t kRestartModeWord = 15;
constexpr uint32_t kBootLoaderEnd = 0x809802;
// Word offsets: the address is a long over words 0 and 1, the count is word 2, and each data long
// takes two words from 3 on.
constexpr int32_t kBootAddress = 0;
constexpr int32_t kBootCount = 2;
constexpr int32_t kBootData = 3;

// Shared across the process: a load sets it when its file names an entry, and later loads and
// starts use the last value. It is zero until then.
std::atomic<uint32_t> g_entryPoint{0};

// Whole seconds can make a wait up to a second shorter than its constant: a 5 second wait begun at
// 10.9 ends at 15.0, after 4.1 seconds.
uint64_t SecondsNow() { return vm::sys::NowMs() / 1000; }

// The unpacked firmware in a file of its own, in a private folder removed with it.
class UnpackedFile {
 public:
  // The folder is empty when Write was not called or could not create one. The error code form of
  // remove_all reports a failed removal without throwing out of the destructor.
  ~UnpackedFile() {
    if (!m_folder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(m_folder, ec);
    }
  }
  int16_t Write(std::span<const uint8_t> data) {
    const auto folder = vm::sys::CreateTempFolder("wb3");
    if (!folder) return host::kErrCreatingTempFile;
    // Kept before the file is made, so the destructor removes the folder even if a later step
    // fails.
    m_folder = *folder;
    auto file = vm::sys::CreateTempFile("wb3", ".tmp", m_folder);
    if (!file) return host::kErrCreatingTempFile;
    m_path = file->path.string();
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(file->fd.Get(), data.data() + done, data.size() - done);
      if (n <= 0) return host::kErrCreatingTempFile;
      done += static_cast<size_t>(n);
    }
    return host::kErrSuccess;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::filesystem::path m_folder;
  std::string m_path;
};

// The first four bytes of a file as a little-endian word; false when it cannot be read.
bool ReadMagic(const std::string& path, uint32_t* magic) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  uint8_t b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  *magic = in.gcount() == 4 ? static_cast<uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)) : 0;
  return true;
}

}  // namespace firmware_load

using namespace firmware_load;

uint32_t CTVXBase::LastEntryPoint() { return g_entryPoint.load(); }

void CTVXBase::KeepEntryPoint(uint32_t entry) { g_entryPoint.store(entry); }

// A cleared command mailbox means the loader has taken the command, and its answer is then read
// from the host mailbox: 3 is returned as kErrBootCommandBase + 3. Failed reads of the command
// mailbox count as still busy until the time runs out.
int16_t CTVXBase::WaitBootCommand() {
  const uint64_t start = SecondsNow();
  for (;;) {
    int16_t command = 0;
    if (ReadDPRRaw(GetCommandMailbox(), &command, true) == host::kErrSuccess && command == 0) break;
    if (SecondsNow() >= start + kBootCommandSeconds) return host::kErrTimeout;
    PollPause();
  }
  int16_t answer = 0;
  if (int16_t err = ReadDPRRaw(GetHostMailbox(), &answer, true)) return err;
  return answer == 0 ? host::kErrSuccess : static_cast<int16_t>(transfer::kErrBootCommandBase + answer);
}

// The command is written last, because it makes the loader act on the cells filled before it.
// Three words go to offsets 3, 5 and 7. The count is a 16-bit word, which bounds the size of a
// chunk.
int16_t CTVXBase::LoadChunk(uint32_t address, std::span<const uint32_t> words, int16_t command) {
  if (int16_t err = WriteDPRLong(kBootAddress, static_cast<int32_t>(address))) return err;
  if (int16_t err = WriteDPRWord(kBootCount, static_cast<int16_t>(words.size()))) return err;
  for (size_t i = 0; i < words.size(); ++i) {
    if (int16_t err = WriteDPRLong(kBootData + 2 * static_cast<int32_t>(i), static_cast<int32_t>(words[i])))
      return err;
  }
  if (int16_t err = WriteCommandMailbox(command)) return err;
  return WaitBootCommand();
}

// Load mode 0 sends the entry point first, then the chunks raw and an empty chunk to finish; other
// modes send only the chunks, and the entry goes out in StartFirmware.
int16_t CTVXBase::LoadCOFF(const std::string& path, int32_t loadMode) {
  CoffImage image;
  if (int16_t err = ReadCoffImage(path, &image)) return err;
  if (image.hasEntry) KeepEntryPoint(image.entryPoint);
  const uint32_t entry = LastEntryPoint();
  if (loadMode == 0) {
    if (int16_t err = WriteDPRLong(kBootAddress, static_cast<int32_t>(entry))) return err;
    if (int16_t err = WriteCommandMailbox(kBootEntry)) return err;
    if (int16_t err = WaitBootCommand()) return err;
  }
  const int16_t command = loadMode != 0 ? kBootLoadChunk : kBootLoadRaw;
  for (const SectionBlock& section : image.sections) {
    uint32_t address = section.address;
    const std::span<const uint32_t> words(section.words);
    for (size_t at = 0; at < words.size(); at += kChunkWords) {
      const auto chunk = words.subspan(at, std::min<size_t>(kChunkWords, words.size() - at));
      if (int16_t err = LoadChunk(address, chunk, command)) return err;
      // Target addresses count words, so a chunk of 100 words moves the address on by 100, not
      // 400.
      address += static_cast<uint32_t>(chunk.size());
    }
  }
  if (loadMode == 0) return LoadChunk(kBootLoaderEnd, {}, kBootLoadRaw);
  return host::kErrSuccess;
}

int16_t CTVXBase::StartFirmware() {
  if (int16_t err = WriteDPRLong(kBootAddress, static_cast<int32_t>(LastEntryPoint()))) return err;
  if (int16_t err = WriteCommandMailbox(kBootStart)) return err;
  if (int16_t err = WaitBootCommand()) return err;
  const uint64_t start = SecondsNow();
  while (SecondsNow() < start + kStartSeconds) {
    int16_t status = 0;
    // A status of 0 or 1 keeps the wait going; the first other value decides, and only
    // kBootWrongFirmware makes it an error.
    if (ReadDPRWord(dpr::kStartStatus, &status) == host::kErrSuccess && status != 0 && status != 1)
      return status == kBootWrongFirmware ? host::kErrInvalidFirmware : host::kErrSuccess;
    PollPause();
  }
  return host::kErrTimeout;
}

int16_t CTVXBase::UpdateFirmware(const std::string& path, int32_t, int32_t mode, int32_t restart,
                                 const FirmwareProgress& progress, const TransferAbort& abort, int32_t) {
  auto stage = [&progress](int32_t n) {
    if (progress) progress(n, -1.0f);
  };
  auto abandoned = [&abort] { return abort && abort() == 1; };
  stage(5);
  // The reset comes before the file is looked at, so the later error returns leave a controller
  // that has already been reset. The abort callback is asked only after this step and after the
  // load, not during either.
  if (int16_t err = ResetController(GetResetKind())) return err;
  if (abandoned()) return host::kErrCancelledByUser;
  stage(4);
  uint32_t magic = 0;
  if (!ReadMagic(path, &magic)) return host::kErrFileReadWrite;
  // Declared outside the block that fills it, since its folder must last until the load has read
  // the file.
  UnpackedFile unpacked;
  std::string file = path;
  // Only the packed COFF container is unpacked here; a packed HEX one goes on as it is and is
  // recognised in ReadHexImage.
  if (magic == kPackedCoffMagic) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return host::kErrFileReadWrite;
    std::vector<uint8_t> data;
    if (int16_t err = UnpackContainer(bytes, kPackedCoffMagic, &data)) return err;
    if (int16_t err = unpacked.Write(data)) return err;
    file = unpacked.Path();
  }
  if (int16_t err = mode == 2 ? LoadHexImage(file) : LoadCOFF(file, GetLoadMode())) return err;
  if (abandoned()) return host::kErrCancelledByUser;
  stage(6);
  const int16_t started = StartFirmware();
  // CTVX_Win32 returns this code from its own StartFirmware because its firmware starts by itself,
  // so it counts as success.
  if (started != host::kErrSuccess && started != host::kErrNotAvailableOnPlatform) return started;
  if (restart) {
    if (int16_t err = WriteModeWord(kRestartModeWord)) return err;
    vm::sys::SleepMs(kRestartPauseMs);
  }
  return host::kErrSuccess;
}

}  // namespace veld
