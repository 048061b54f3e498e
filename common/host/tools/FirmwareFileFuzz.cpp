// A random-file driver for the firmware file readers, run by hand (not a test): it writes damaged
// forms of a card executable, of its packed firmware container and of a file of bare binary
// records (bytes flipped, cut short, lengths and counts lying, random bytes), reads each with
// ReadFirmwareApplication and reads its records as bare records. Built with the sanitizers, a read
// outside a buffer or an unbounded allocation ends it.
//
//   firmware_file_fuzz [files = 20000] [seed = time]
//
// Exit code 0 when every file was read to an answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/host/ApplicationImage.h"
#include "common/host/ByteOrder.h"
#include "common/host/FirmwareFile.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"

namespace {

// An executable with a file header, an optional header and two sections of a few words.
std::vector<uint8_t> Executable() {
  std::vector<uint8_t> out(20 + 28 + 2 * 40, 0);
  vm::host::PutHalfLE(out.data(), 0x0093);
  vm::host::PutHalfLE(out.data() + 2, 2);
  vm::host::PutHalfLE(out.data() + 16, 28);
  vm::host::PutHalfLE(out.data() + 18, 0x2);
  vm::host::PutWordLE(out.data() + 20 + 16, 0x800000);
  for (uint32_t s = 0; s < 2; ++s) {
    uint8_t* h = out.data() + 48 + 40 * s;
    vm::host::PutWordLE(h + 8, 0x800000 + 0x100 * s);
    vm::host::PutWordLE(h + 16, 4);
    vm::host::PutWordLE(h + 20, static_cast<uint32_t>(out.size()));
    for (uint32_t w = 0; w < 4; ++w) {
      out.resize(out.size() + 4);
      vm::host::PutWordLE(out.data() + out.size() - 4, w * 0x01010101u);
    }
  }
  return out;
}

std::vector<uint8_t> Container(const std::vector<uint8_t>& executable) {
  std::vector<uint8_t> out(12, 0);
  vm::host::PutWordLE(out.data(), 0xA502);
  vm::host::PutWordLE(out.data() + 4, 1);
  vm::host::PutWordLE(out.data() + 8, 4);
  out.insert(out.end(), {'V', '1', '.', '0'});
  std::vector<uint8_t> block;
  vm::host::PackedBlockCompress(executable.data(), static_cast<uint32_t>(executable.size()), &block);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Binary records of a few data bytes each and the end record.
std::vector<uint8_t> BareRecords() {
  std::vector<uint8_t> out;
  for (uint8_t r = 0; r < 6; ++r) {
    const std::vector<uint8_t> record = {4, 0, static_cast<uint8_t>(4 * r), 0, r, 1, 2, 3};
    uint8_t sum = 0;
    for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
    out.insert(out.end(), record.begin(), record.end());
    out.push_back(static_cast<uint8_t>(-sum));
  }
  out.insert(out.end(), {0, 0, 0, 1, 0xFF});
  return out;
}

// Every record of the file read as bare records, up to its end record or the first failure.
void ReadBare(const std::string& path) {
  vm::host::CFirmwareFile file(path);
  int records = 0;
  if (file.ReadBareRecords() != 0 || file.CountRecords(records) != 0) return;
  uint8_t record[vm::host::kFirmwareRecordBufferBytes];
  for (int length = 0; file.ReadBinaryRecord(record, length) == 0;) {
    const bool end = file.IsEndRecord(record);
    vm::host::CFirmwareFile::RecordToText(record, length);
    if (end) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  const auto seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))
                             : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  const std::vector<uint8_t> shapes[] = {Executable(), Container(Executable()), BareRecords()};
  const std::string path = (vm::sys::TempFolder() / ("firmware_fuzz_" + std::to_string(seed))).string();
  long answered = 0;
  for (long n = 0; n < files; ++n) {
    std::vector<uint8_t> bytes = shapes[random() % 3];
    switch (random() % 4) {
      case 0:  // bytes flipped
        for (int k = 0, flips = 1 + static_cast<int>(random() % 8); k < flips; ++k)
          bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 1:  // cut short
        bytes.resize(random() % bytes.size());
        break;
      case 2: {  // a lying word: a count, length or offset
        const size_t at = (random() % (bytes.size() / 4)) * 4;
        vm::host::PutWordLE(bytes.data() + at, static_cast<uint32_t>(random()));
        break;
      }
      default:  // random bytes
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        break;
    }
    if (!vm::sys::ReplaceFileContent(path, std::string(bytes.begin(), bytes.end()))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    vm::host::ApplicationImage image;
    vm::host::ReadFirmwareApplication(path, &image);
    ReadBare(path);
    ++answered;
  }
  std::remove(path.c_str());
  std::printf("%ld files read\n", answered);
  return answered == files ? 0 : 1;
}
