/*
 * Checks the older card classes against emulated cards: the ISA card by its ports, the constants
 * of the classes, the PCI card behind a driver, and CTavrixPC around an inner ISA object. The
 * tests call the host object and then look at the card's side with PeekWord, or plant values with
 * PokeWord and read them back through the host object, so both ends of a path are compared.
 * StopFirmware, SetBootLoaderFailure and poked words produce the failures. Such a setting lasts
 * until it is changed, so a test that goes on to expect success turns it off first.
 */
#include <gtest/gtest.h>

#include <array>

#include "OlderCardFixture.h"
#include "common/host/ByteOrder.h"
#include "common/host/DSPFloat.h"

namespace veld::testing {
namespace {

namespace host = vm::host;
using oldercard::Bus;
using oldercard::CardConfig;
using oldercard::EmulatedOlderCard;

// ---- The ISA card by its ports ----

using IsaCard = OlderIsaCard;

// Valid addresses run from 0 to 1023, and the last two words are mailboxes that the checked writes
// refuse. A bad address answers 1011 and a mailbox write 1126, even where the caller passes a null
// result pointer.
TEST_F(IsaCard, WordAccessIsCheckedUnlessAskedNotTo) {
  struct Case {
    const char* what;
    std::function<int16_t()> call;
    int16_t result;
  } cases[] = {
      {"read -1", [&] { return tvx_.ReadDPRWord(-1, nullptr); }, 1011},
      {"read 1024", [&] { return tvx_.ReadDPRWord(1024, nullptr); }, 1011},
      {"write 1024", [&] { return tvx_.WriteDPRWord(1024, 1); }, 1011},
      {"write the command mailbox", [&] { return tvx_.WriteDPRWord(1022, 7); }, 1126},
      {"write the host mailbox", [&] { return tvx_.WriteDPRWord(1023, 7); }, 1126},
      {"cell over the end", [&] { return tvx_.ReadDPRLong(1023, nullptr); }, 1011},
      {"cell into the mailbox", [&] { return tvx_.WriteDPRLong(1021, 0x70000); }, 1126},  // not half written
  };
  // The port count is taken anew for each case, so a refusal that came after a first access would
  // show up here.
  for (const Case& c : cases) {
    const uint64_t before = card_.PortAccesses();
    EXPECT_EQ(c.call(), c.result) << c.what;
    // A cell read at 1023 takes words 1023 and 1024. The first of them is a valid address, so the
    // low half may be read before the second is refused, and the access count is left out of the
    // check.
    if (c.what != std::string("cell over the end")) {
      EXPECT_EQ(card_.PortAccesses(), before) << c.what << " touched the card";
    }
  }
  // Both mailboxes still hold zero, so none of the refused writes reached them. The writes below
  // need this starting point to prove that they are the ones that got through.
  EXPECT_EQ(card_.PeekWord(1022), 0u);
  EXPECT_EQ(card_.PeekWord(1023), 0u);

  EXPECT_EQ(tvx_.WriteDPRRaw(1022, 7, true), 0);  // unchecked: it goes through
  EXPECT_EQ(card_.PeekWord(1022), 7u);
  // The mailbox has its own call for a deliberate write. WriteDPRWord refused the same word 1023
  // above.
  EXPECT_EQ(tvx_.WriteHostMailbox(9), 0);
  EXPECT_EQ(card_.PeekWord(1023), 9u);
  int16_t word = 0;
  EXPECT_EQ(tvx_.ReadDPRWord(1023, &word), 0);  // reading a mailbox is allowed
  EXPECT_EQ(word, 9);
}

// A 32-bit cell lies across two 16-bit words: 0xCAFE1234 at address 100 puts 0x1234 in word 100
// and 0xCAFE in word 101. Reading must join them in the same order.
TEST_F(IsaCard, ACellIsTwoWordsLowHalfFirst) {
  EXPECT_EQ(tvx_.WriteDPRLong(100, static_cast<int32_t>(0xCAFE1234u)), 0);
  EXPECT_EQ(card_.PeekWord(100), 0x1234u);
  EXPECT_EQ(card_.PeekWord(101), 0xCAFEu);
  int32_t cell = 0;
  EXPECT_EQ(tvx_.ReadDPRLong(100, &cell), 0);
  EXPECT_EQ(static_cast<uint32_t>(cell), 0xCAFE1234u);
}

// Element n takes words 468 + 2n and 468 + 2n + 1, low half first, for n from 0 to 99. Element 3
// is therefore words 474 and 475, and element 99 is words 666 and 667. An index outside that range
// answers 1050.
TEST_F(IsaCard, CommsElementsAreControllerFloats) {
  EXPECT_EQ(tvx_.WriteCommsFloat(3, 2.0f), 0);
  // In the controller's format 2.0 is 0x01000000, with the exponent 1 in the top byte. The IEEE
  // pattern would be 0x40000000, so this catches a value copied without conversion.
  EXPECT_EQ(card_.PeekWord(468 + 6) | (card_.PeekWord(468 + 7) << 16), 0x01000000u);
  card_.PokeWord(468 + 198, 0x0000);  // element 99: -1.0 is 0xFF800000
  card_.PokeWord(468 + 199, 0xFF80);
  float value = 0;
  EXPECT_EQ(tvx_.ReadCommsFloat(99, &value), 0);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(tvx_.ReadCommsFloat(100, &value), 1050);
  EXPECT_EQ(tvx_.WriteCommsFloat(-1, 1.0f), 1050);

  const float values[] = {0.5f, 1.5f, 4.0f};
  // A count of zero and a count larger than the span both answer 1066. The second case offers two
  // values and asks for three, which would otherwise read past the caller's data.
  EXPECT_EQ(tvx_.WriteCommsFloats(10, values, 0), 1066);
  EXPECT_EQ(tvx_.WriteCommsFloats(10, std::span<const float>(values, 2), 3), 1066);
  EXPECT_EQ(tvx_.WriteCommsFloats(10, values, 3), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tvx_.ReadCommsFloat(10 + i, &value), 0);
    EXPECT_EQ(value, values[i]);
  }
  // Stops at the first element out of range, after writing the ones before it.
  EXPECT_EQ(tvx_.WriteCommsFloats(98, values, 3), 1050);
  // Starting at 98, the first value 0.5 goes to element 98 and 1.5 to element 99, and the third is
  // refused at 100. A caller that gets 1050 must expect part of its array to be on the card.
  EXPECT_EQ(tvx_.ReadCommsFloat(99, &value), 0);
  EXPECT_EQ(value, 1.5f);
}

TEST_F(IsaCard, TerminalCharactersTravelBothWays) {
  int32_t count = -1;
  const std::string hello = "HELLO\r\n";
  EXPECT_EQ(tvx_.WriteTerminal(hello, 7, 100, &count), 0);
  EXPECT_EQ(count, 7);
  // RunProgram sends its text through the same terminal path, so it arrives behind the characters
  // already written.
  EXPECT_EQ(tvx_.RunProgram(100), 0);
  EXPECT_EQ(card_.TakeReceived(), "HELLO\r\nRUN\n");

  card_.SendToHost("OK\nrest");
  char buffer[16] = {};
  // Reading stops at the newline and counts it, giving 3 characters. The rest stays queued, which
  // the single character read below shows by getting the 'r'.
  EXPECT_EQ(tvx_.ReadTerminal(buffer, 16, 100, &count, true, '\n'), 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "OK\n");
  char c = 0;
  EXPECT_EQ(tvx_.ReadTerminalChar(&c, 100), 0);
  EXPECT_EQ(c, 'r');
  // Fewer characters than asked for: empty after the time-out, the count not stored.
  count = -1;
  const uint64_t start = Now();
  // Three characters, "est", are left and 16 are asked for, so the call waits out its 50 and
  // answers 1056.
  EXPECT_EQ(tvx_.ReadTerminal(buffer, 16, 50, &count, false, 0), 1056);
  EXPECT_EQ(count, -1);
  EXPECT_GE(Now() - start, 50u);
  EXPECT_EQ(tvx_.ReadTerminal(buffer, 17, 50, &count, false, 0), 1066);  // more than the buffer
}

// With the firmware stopped the transmit ring takes 63 of the 70 characters, then the write times
// out with 1057. The count stays at -1 although characters went in, so a caller cannot learn from
// it how much was sent.
TEST_F(IsaCard, AFullRingAndCorruptIndexesAreReported) {
  card_.StopFirmware(true);  // nobody empties the transmit ring
  const std::string text(70, 'x');
  int32_t count = -1;
  EXPECT_EQ(tvx_.WriteTerminal(text, 70, 20, &count), 1057);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(card_.PeekWord(337), 63u);  // 63 characters went in
  EXPECT_EQ(tvx_.WriteTerminalCharQuick('y'), 1057);

  // One index word set to 64, beyond the 63 reached above, makes both the read and the write
  // answer 1061. Neither direction goes on until RepairTerminalRings has zeroed the four index
  // words.
  card_.PokeWord(404, 64);
  char c = 0;
  EXPECT_EQ(tvx_.ReadTerminalByte(&c), 1061);
  EXPECT_EQ(tvx_.WriteTerminalByte('z'), 1061);
  EXPECT_EQ(tvx_.RepairTerminalRings(), 0);
  for (uint32_t addr : {336u, 337u, 403u, 404u}) EXPECT_EQ(card_.PeekWord(addr), 0u) << addr;
  card_.StopFirmware(false);
  EXPECT_EQ(tvx_.WriteTerminalChar('z', 100), 0);
  // The 63 characters queued before the repair are gone: zeroed indexes empty the rings, and just
  // the new 'z' reaches the card.
  EXPECT_EQ(card_.TakeReceived(), "z");
}

TEST_F(IsaCard, BusyFirmwareLevelTestAndHandshake) {
  int32_t busy = -1;
  // Word 8 decides the answer by its value and not by being non-zero: 4 counts as busy, 2 does
  // not, and with 1 the wait below runs into its limit of 60000 and answers 1010.
  card_.PokeWord(8, 4);
  EXPECT_EQ(tvx_.IsBusy(&busy), 0);
  EXPECT_EQ(busy, 1);
  card_.PokeWord(8, 2);
  EXPECT_EQ(tvx_.IsBusy(&busy), 0);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(tvx_.WaitWhileBusy(), 0);
  card_.PokeWord(8, 1);
  const uint64_t start = Now();
  EXPECT_EQ(tvx_.WaitWhileBusy(), 1010);
  EXPECT_GE(Now() - start, 60000u);
  card_.StopFirmware(true);
  // Word 8 still holds 1 here, yet the answer is 1068 instead of a busy flag: the word cannot be
  // relied on once the firmware has stopped.
  EXPECT_EQ(tvx_.IsBusy(&busy), 1068);
  card_.StopFirmware(false);

  EXPECT_EQ(tvx_.CheckFirmwareLevel(), 0);
  // The lowest level accepted is 30, so 29 answers 1062.
  card_.PokeWord(5, 29);
  EXPECT_EQ(tvx_.CheckFirmwareLevel(), 1062);
  card_.PokeWord(5, 30);
  EXPECT_EQ(tvx_.CheckFirmwareLevel(), 0);

  // TestDPR must leave word 1021 as it found it, so a recognisable value is planted before the
  // call and looked for afterwards.
  card_.PokeWord(1021, 0x1357);
  EXPECT_EQ(tvx_.TestDPR(), 0);
  EXPECT_EQ(card_.PeekWord(1021), 0x1357u);

  // The argument goes to word 0, and the card replies in bit 0 of word 1. Without an argument the
  // value is 0. Stopped firmware gives no reply, so the call at the end answers 1010.
  EXPECT_EQ(tvx_.SyncHandshake(1), 0);
  EXPECT_EQ(card_.PeekWord(0), 1u);
  EXPECT_EQ(card_.PeekWord(1) & 1, 1u);
  EXPECT_EQ(tvx_.SyncHandshake(), 0);
  EXPECT_EQ(card_.PeekWord(0), 0u);
  card_.StopFirmware(true);
  EXPECT_EQ(tvx_.SyncHandshake(1), 1010);
}

TEST(IsaCardMissing, NothingAtThePortIsNotFound) {
  vm::sys::ManualClock clock(0, true);
  vm::sys::ScopedClock use(clock);
  EmptyPorts ports;
  CTVXStd tvx(0, 0x280, ports);
  EXPECT_EQ(tvx.TestDPR(), 1014);
  EXPECT_EQ(tvx.ResetController(0), 1014);
}

// A source outside 0 to 2 answers 1013 before the ports are used. After that the two ways to fail
// are kept apart: 1002 when the boot loader reports failure, 1010 when it does not finish.
TEST_F(IsaCard, ResetStartsTheBootLoaderFromTheChosenSource) {
  const uint64_t before = card_.PortAccesses();
  EXPECT_EQ(tvx_.ResetController(3), 1013);
  EXPECT_EQ(tvx_.ResetController(-1), 1013);
  EXPECT_EQ(card_.PortAccesses(), before);  // the card was not touched

  for (int source : {0, 1, 2}) {
    const int boots = card_.Boots();
    EXPECT_EQ(tvx_.ResetController(source), 0) << source;
    EXPECT_EQ(card_.Boots(), boots + 1) << source;
    EXPECT_EQ(card_.BootSource(), source);
  }
  card_.SetBootLoaderFailure(true);
  EXPECT_EQ(tvx_.ResetController(0), 1002);
  card_.SetBootLoaderFailure(false);
  card_.StopFirmware(true);  // the boot loader starts but never finishes
  EXPECT_EQ(tvx_.ResetController(0), 1010);
  card_.StopFirmware(false);
  // A reset has to bring the card back after both failures. The one-word request that follows
  // shows that the request path works again, not just the boot loader.
  EXPECT_EQ(tvx_.ResetController(1), 0);
  std::vector<uint32_t> reply(1);
  TVXRequest r;
  r.replyBytes = 4;
  r.reply = reply;
  EXPECT_EQ(tvx_.Transact(r, 0), 0);
}

// ---- Constants, kinds and names ----

TEST(CardClasses, EachClassHasItsConstantsAndNames) {
  vm::sys::ManualClock clock(0, true);
  vm::sys::ScopedClock use(clock);
  EmulatedOlderCard isa;
  EmulatedDriver driver(isa);
  EmptyPorts ports;
  struct Case {
    const char* what;
    std::unique_ptr<CTVXBase> card;
    int32_t kind;
    int16_t type;
    int16_t board;
    int32_t resetKind, loadMode, command, hostMailbox, window, stride;
    std::string device;
  };
  // The two mailboxes are the last two addresses of each card: 1022 and 1023 of 1024 words, or
  // 4094 and 4095 of 4096 cells. The stride is 2 where a cell takes two 16-bit words and 1 where
  // an address is a whole cell.
  Case cases[] = {
      {"std", std::make_unique<CTVXStd>(0, 0x300, ports), 1, 3, 0x300, 0, 1, 1022, 1023, 16, 2, ""},
      {"pc", std::make_unique<CTavrixPC>(0, 0x2A0, driver), 4, 3, 0x2A0, 0, 1, 1022, 1023, 16, 2, ""},
      {"nt", std::make_unique<CTVX_NT>(0, 0x2A0, driver), 3, 3, 0x2A0, 0, 1, 1022, 1023, 16, 2, "\\\\.\\Tavrix2A0"},
      {"pci1", std::make_unique<CTavrixPCI1>(0, 2, driver), 10, 9, 0, 3, 2, 4094, 4095, 32, 1, "\\\\.\\TavrixPCI2"},
  };
  for (Case& c : cases) {
    CTVXBase& card = *c.card;
    EXPECT_EQ(card.GetKind(), c.kind) << c.what;
    EXPECT_EQ(card.GetCardType(), c.type) << c.what;
    int16_t board = -1;
    card.GetBoardNumber(&board);
    EXPECT_EQ(board, c.board) << c.what;
    // The key uses the board number in decimal, so port 0x300 gives TAVRIX768. The PCI card
    // reports board 0 whatever its card number, here 2, and its key is TAVRIX0.
    EXPECT_EQ(card.GetSync().GetKey(), "TAVRIX" + std::to_string(c.board)) << c.what;
    EXPECT_EQ(card.GetResetKind(), c.resetKind) << c.what;
    EXPECT_EQ(card.GetLoadMode(), c.loadMode) << c.what;
    EXPECT_EQ(card.GetCommandMailbox(), c.command) << c.what;
    EXPECT_EQ(card.GetHostMailbox(), c.hostMailbox) << c.what;
    EXPECT_EQ(card.GetWindowCells(), c.window) << c.what;
    EXPECT_EQ(card.GetCellStride(), c.stride) << c.what;
    EXPECT_EQ(card.GetDeviceName(), c.device) << c.what;
    EXPECT_EQ(card.GetKeywordFileExtension(), "tvxb");
    EXPECT_EQ(card.GetMaxLineLength(), 255);
  }
  // The driver classes opened their devices at once; the ISA card inside CTavrixPC goes through
  // the driver.
  EXPECT_EQ(driver.opened, (std::vector<std::string>{"\\\\.\\Tavrix2A0", "\\\\.\\Tavrix2A0", "\\\\.\\TavrixPCI2"}));
  // The cast relies on the order of the table: entry 1 must stay the CTavrixPC.
  auto& pc = static_cast<CTavrixPC&>(*cases[1].card);
  EXPECT_EQ(pc.Inner().GetKind(), 3);
  // Equal keys mean that the outer and the inner object contend for the same named lock as other
  // users of that board.
  EXPECT_EQ(pc.Inner().GetSync().GetKey(), pc.GetSync().GetKey());
  int16_t index = -1;
  EXPECT_EQ(cases[3].card->GetCardIndex(&index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(cases[0].card->GetCardIndex(&index), 1062);
  EXPECT_EQ(cases[2].card->GetCardIndex(&index), 1062);
}

// No opener is passed, so no device gets opened. Absence is an ordinary answer for IsCardPresent,
// which returns 0 and stores 0, while OpenDevice answers 1070 and the requests 1039.
TEST(CardClasses, WithoutTheDriverEveryRequestAnswers1039) {
  CTavrixPCI1 pci(0, 0);
  CTVX_NT nt(0, 0x300);
  for (CTVX_Win32* card : {static_cast<CTVX_Win32*>(&pci), static_cast<CTVX_Win32*>(&nt)}) {
    EXPECT_FALSE(card->IsOpen());
    int32_t present = -1;
    EXPECT_EQ(card->IsCardPresent(&present), 0);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(card->OpenDevice(), 1070);
    int32_t cell = 0;
    EXPECT_EQ(card->ReadDPRLong(10, &cell), 1039);
    EXPECT_EQ(card->WriteDPRWord(10, 1), 1039);
    EXPECT_EQ(card->Transact(TVXRequest{}, 0), 1039);
    EXPECT_EQ(card->ResetController(0), 1039);
    char c = 0;
    EXPECT_EQ(card->ReadTerminalChar(&c, 10), 1039);
    EXPECT_EQ(card->CloseDevice(), 0);
  }
  EXPECT_EQ(pci.TestDPR(), 1014);
}

// ---- The PCI card through the driver ----

class PciCard : public ::testing::Test {
 protected:
  // The order of these members matters. Each one is built from those above it, and destruction
  // runs in reverse, so tvx_ is gone before the driver, the card and the clock it depends on.
  vm::sys::ManualClock clock_{0, true};
  vm::sys::ScopedClock useClock_{clock_};
  EmulatedOlderCard card_{CardConfig{Bus::Pci, 0, 40}};
  EmulatedDriver driver_{card_};
  CTavrixPCI1 tvx_{0, 0, driver_};
};

TEST_F(PciCard, CellWritesAreCheckedAgainstTheMailboxes) {
  EXPECT_TRUE(tvx_.IsOpen());
  EXPECT_EQ(tvx_.TestDPR(), 0);
  struct Case {
    int32_t addr;
    int16_t result;
  } cases[] = {{4094, 1126}, {4095, 1126}, {1021, 0}, {4096, 1011}, {-1, 1011}, {4093, 0}};
  // Word and cell writes share one expected result because each fills one whole address here. So
  // 1021 and even 4093, next to the mailboxes, accept a cell, while a cell at 1021 is refused on
  // the ISA card.
  for (const Case& c : cases) {
    EXPECT_EQ(tvx_.WriteDPRWord(c.addr, -2), c.result) << c.addr;
    EXPECT_EQ(tvx_.WriteDPRLong(c.addr, 5), c.result) << c.addr;
  }
  EXPECT_EQ(card_.PeekWord(4093), 5u);
  EXPECT_EQ(tvx_.WriteDPRWord(1021, -2), 0);
  EXPECT_EQ(card_.PeekWord(1021), 0xFFFFFFFEu);  // sign-extended
  EXPECT_EQ(tvx_.WriteCommandMailbox(3), 0);    // unchecked
  EXPECT_EQ(card_.PeekWord(4094), 3u);
  int32_t cell = 0;
  EXPECT_EQ(tvx_.ReadDPRLong(4096, &cell), 1011);
  EXPECT_EQ(tvx_.ReadDPRLong(-1, &cell), 1011);
  // A word read returns the low 16 bits of the cell and drops the upper half without an error.
  card_.PokeWord(200, 0x12348765);
  int16_t low = 0;
  EXPECT_EQ(tvx_.ReadDPRRaw(200, &low, false), 0);
  EXPECT_EQ(static_cast<uint16_t>(low), 0x8765);
  EXPECT_EQ(tvx_.ReadDPRWord(200, &low), 0);
  EXPECT_EQ(static_cast<uint16_t>(low), 0x8765);
}

TEST_F(PciCard, ProductInformationComesFromTheCardsCells) {
  // The first two cells are stored as four bytes each. Cells 2 to 104 give one byte each, cell n
  // landing at byte n + 6: cell 30 at 36, cell 94 at 100. The last four cells fill bytes 112 to
  // 127, which leaves byte 111 as a gap.
  std::vector<uint32_t> cells(109);
  cells[0] = 0x01020304;
  cells[1] = 5500;
  const std::string name = "TAVRIX PCI CONTROLLER";
  for (size_t i = 0; i < name.size(); ++i) cells[2 + i] = 0x4100 | static_cast<uint8_t>(name[i]);  // low byte only
  cells[30] = 'S';
  cells[62] = 'V';
  cells[94] = 'D';
  for (uint32_t i = 0; i < 4; ++i) cells[105 + i] = 0xA0000000u + i;
  card_.SetProductInfo(cells);

  std::array<uint8_t, 128> record;
  // The fill pattern makes an untouched byte visible; with zeros the gap at byte 111 could not be
  // told from a written zero.
  record.fill(0xEE);
  EXPECT_EQ(tvx_.ReadProductInfo(record), 0);
  EXPECT_EQ(host::GetWordLE(&record[0]), 0x01020304u);
  EXPECT_EQ(host::GetWordLE(&record[4]), 5500u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[8]), name.size()), name);
  EXPECT_EQ(record[8 + name.size()], 0);
  EXPECT_EQ(record[36], 'S');
  EXPECT_EQ(record[68], 'V');
  EXPECT_EQ(record[100], 'D');
  EXPECT_EQ(record[111], 0xEE);  // not written
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(host::GetWordLE(&record[112 + 4 * i]), 0xA0000000u + i);
  EXPECT_EQ(card_.PeekWord(4094), 0u);

  // The record needs its full 128 bytes, and one byte fewer answers 1066.
  EXPECT_EQ(tvx_.ReadProductInfo(std::span<uint8_t>(record).first(127)), 1066);
  card_.PokeWord(1019, 0);
  EXPECT_EQ(tvx_.ReadProductInfo(record), 1087);
}

// ---- CTavrixPC over the ISA card by its ports ----

TEST_F(IsaCard, CTavrixPCRunsTheCardThroughItsInnerTransport) {
  CTavrixPC pc(0, kPort, std::make_unique<CTVXStd>(0, kPort, ports_));
  const std::vector<uint32_t> words = {1, 2, 3};
  std::vector<uint32_t> reply(3);
  TVXRequest r;
  r.function = MakeCardFnCode(100);
  r.requestBytes = 12;
  r.request = words;
  r.replyBytes = 12;
  r.reply = reply;
  // The outer object's lock held by this thread does not keep the inner one out.
  pc.GetSync().LockICM();
  EXPECT_EQ(pc.Transact(r, 0), 0);
  pc.GetSync().UnlockICM();
  EXPECT_EQ(reply, words);

  EXPECT_EQ(pc.WriteDPRWord(1022, 1), 1126);
  EXPECT_EQ(pc.WriteDPRWord(50, 0x77), 0);
  EXPECT_EQ(card_.PeekWord(50), 0x77u);
  card_.SendToHost("A");
  char c = 0;
  EXPECT_EQ(pc.ReadTerminalChar(&c, 100), 0);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(pc.ResetController(2), 0);
  EXPECT_EQ(card_.BootSource(), 2);
}

}  // namespace
}  // namespace veld::testing
