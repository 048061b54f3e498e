// The PCI card's product information: the firmware fills a block of cells on command 14.
#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace host = vm::host;

namespace {

constexpr uint64_t kProductInfoLimitSeconds = 1000;

// Where the cells go in the record: 32-bit values, or characters from the cells' low bytes.
struct InfoField {
  int32_t firstCell;
  int32_t cells;
  size_t offset;
  bool characters;
  size_t stride;
};
// The fields follow each other without gaps in the card's cells, 1281 to 1389, but not in the
// record: the eleven characters from offset 100 end at 110, and byte 111 is left as it was because
// the next 32-bit value starts at 112. The last field ends at byte 127.
constexpr InfoField kInfoFields[] = {
    {1281, 2, 0, false, 4},    {1283, 28, 8, true, 1},    {1311, 32, 36, true, 1},
    {1343, 32, 68, true, 1},   {1375, 11, 100, true, 1},  {1386, 4, 112, false, 4},
};

}  // namespace

int16_t CTavrixPCI::ReadProductInfo(std::span<uint8_t> record) {
  if (record.size() < kProductInfoBytes) return host::kErrArraySizeOrPointer;
  int32_t flag = 0;
  if (int16_t err = ReadDPRLong(dpr::kStartStatus, &flag)) return err;
  if (flag != 1) return host::kErrFunctionNotCurrentlyAvailable;
  if (int16_t err = WriteDPRRaw(GetCommandMailbox(), dpr::kCommandProductInfo, true)) return err;

  const uint64_t start = vm::sys::NowMs() / 1000;
  for (;;) {
    int32_t mailbox = 0;
    // A failed read does not end the wait; it is tried again until the limit, and then the last
    // read error is returned in preference to the timeout.
    const int16_t err = ReadDPRLong(GetCommandMailbox(), &mailbox);
    if (err == host::kErrSuccess && mailbox == 0) break;
    if (vm::sys::NowMs() / 1000 > start + kProductInfoLimitSeconds) return err ? err : host::kErrTimeout;
    PollPause();
  }
  int32_t status = 0;
  if (int16_t err = ReadDPRLong(0, &status)) return err;
  if (status != 0) return static_cast<int16_t>(status);

  for (const InfoField& field : kInfoFields) {
    for (int32_t i = 0; i < field.cells; ++i) {
      int32_t cell = 0;
      if (int16_t err = ReadDPRLong(field.firstCell + i, &cell)) return err;
      // With stride 4 the second cell of the field at offset 112 goes to byte 116; with stride 1
      // the cells of a text land side by side.
      uint8_t* at = record.data() + field.offset + static_cast<size_t>(i) * field.stride;
      if (field.characters)
        *at = static_cast<uint8_t>(cell & 0xFF);
      else
        host::PutWordLE(at, static_cast<uint32_t>(cell));
    }
  }
  return host::kErrSuccess;
}

}  // namespace veld
