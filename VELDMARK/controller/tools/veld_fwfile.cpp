// veld-fwfile: the older cards' firmware files as the in-process library reads them, for checking a
// file before it goes to a machine.
//
//   veld-fwfile unpack <container> <output>   the payload of a compressed container (0xA502 COFF
//                                             or 0xA501 HEX) into <output>
//   veld-fwfile check-hex <file>              the records of a HEX image (text or packed): their
//                                             count, data bytes, and whether the block loader
//                                             takes them
//   veld-fwfile check-coff <file>             the entry point and loaded sections of a COFF file
//
// Exit code 0 on success; otherwise the host error code's text is printed and the exit code is 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VELDMARK/controller/inprocess/FirmwareImages.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"

namespace {

int Fail(int16_t code) {
  std::printf("error %d: %s\n", code, vm::host::ErrorText(code).c_str());
  return 1;
}

int Unpack(const std::string& in, const std::string& out) {
  std::ifstream file(in, std::ios::binary);
  if (!file) return Fail(vm::host::kErrFileReadWrite);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const uint32_t magic = bytes.size() >= 4 ? vm::host::GetWordLE(bytes.data()) : 0;
  std::vector<uint8_t> data;
  if (int16_t err = veld::UnpackContainer(bytes, magic == veld::kPackedHexMagic ? veld::kPackedHexMagic
                                                                                  : veld::kPackedCoffMagic,
                                          &data))
    return Fail(err);
  std::ofstream target(out, std::ios::binary | std::ios::trunc);
  target.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  target.close();
  if (!target) return Fail(vm::host::kErrFileReadWrite);
  std::printf("%s: %zu bytes\n", magic == veld::kPackedHexMagic ? "HEX" : "COFF", data.size());
  return 0;
}

int CheckHex(const std::string& path) {
  std::vector<veld::HexRecord> records;
  if (int16_t err = veld::ReadHexImage(path, &records)) return Fail(err);
  size_t data = 0;
  for (const auto& r : records) {
    if (!r.ChecksumOk()) {
      std::printf("record %s: bad checksum\n", r.text.c_str());
      return Fail(vm::host::kErrFileReadWrite);
    }
    if (r.Type() == 0) data += static_cast<size_t>(r.Count());
  }
  std::vector<uint32_t> words;
  const bool blocks = veld::HexBlockWords(records, &words) == 0;
  std::printf("records %zu, data bytes %zu, block loader %s\n", records.size() - 1, data,
              blocks ? "yes" : "no (records over 32 data bytes)");
  return 0;
}

int CheckCoff(const std::string& path) {
  veld::CoffImage image;
  if (int16_t err = veld::ReadCoffImage(path, &image)) return Fail(err);
  std::printf("entry 0x%X, flags 0x%X\n", image.entryPoint, image.flags);
  for (const auto& s : image.sections) std::printf("section 0x%X: %zu words\n", s.address, s.words.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "unpack") return Unpack(args[1], args[2]);
  if (args.size() == 2 && args[0] == "check-hex") return CheckHex(args[1]);
  if (args.size() == 2 && args[0] == "check-coff") return CheckCoff(args[1]);
  std::fprintf(stderr,
               "usage: veld-fwfile unpack <container> <output>\n"
               "       veld-fwfile check-hex <file>\n"
               "       veld-fwfile check-coff <file>\n");
  return 2;
}
