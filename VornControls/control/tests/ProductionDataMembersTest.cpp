// Production records, diagnostics and bus configuration members, called through the control's
// dispatch interface as a container calls them: over a recording router, over the server, and
// over a recording device configuration link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "DispatchValues.h"
#include "RouterControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

// A record of the given size with texts and bytes placed at their offsets.
struct RecordBytes {
    // The record starts as zeros, so bytes that a test does not set read as 0 and a text shorter
    // than its field ends at a zero byte.
    explicit RecordBytes(std::size_t size) : bytes(size, 0) {}
    // Copies the characters without a terminator and relies on the zero fill for it. The offset
    // plus the length must stay inside the size given to the constructor. Returning the record
    // lets calls be chained.
    RecordBytes& Text(std::size_t at, const char* text) {
        std::memcpy(bytes.data() + at, text, std::strlen(text));
        return *this;
    }
    RecordBytes& Byte(std::size_t at, uint8_t value) {
        bytes[at] = value;
        return *this;
    }
    // Stores four bytes, lowest first, so the caller keeps offsets of neighbouring words 4 apart.
    RecordBytes& Word(std::size_t at, uint32_t value) {
        PutWordLE(bytes.data() + at, value);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

class ProductionDataMembersTest : public RouterControlTest {};

TEST_F(ProductionDataMembersTest, BoardRecordsFallBackToTheOlderFormOnlyAfter66) {
    LinkToRouter();
    // The older record: the type widened unsigned, the other bytes signed, a 16-bit module state.
    const RecordBytes old = RecordBytes(48)
                           .Byte(0, 0xF0)
                           .Byte(1, 0xFE)
                           .Byte(2, 3)
                           .Byte(3, 4)
                           .Byte(4, 0x34)
                           .Byte(5, 0x12)
                           .Text(6, "SN-1")
                           .Text(19, "PLD-A")
                           .Byte(30, 0x81)
                           .Text(31, "PLD-B")
                           .Byte(42, 5);
    // Replies are used in the order they are queued: 66 answers the newer request, 693, and the
    // record answers the older one, 368.
    m_router->QueueReply(66);
    m_router->QueueReply(0, old.bytes);
    OutputSlots out(10);
    ASSERT_EQ(S_OK, Call("GetPCBProductionData", {Variant(SHORT{2}), out.Ref(0), out.Ref(1), out.Ref(2), out.Ref(3),
                                                  out.Ref(4), out.Ref(5), out.Ref(6), out.Ref(7), out.Ref(8),
                                                  out.Ref(9)}));
    // The count covers the latest call alone, which is why later checks in this test see 1 again
    // after this 2.
    ASSERT_EQ(2u, Sent());
    EXPECT_EQ(693, Keyword(0));
    EXPECT_EQ(368, Keyword(1));
    EXPECT_EQ((std::vector<uint32_t>{2}), Words(1));
    // 0xF0 gives 240 because the type is widened unsigned, while 0xFE gives -2 because the next
    // byte is signed.
    EXPECT_EQ((std::vector<int>{240, -2, 3, 4}), (std::vector<int>{out.I2(0), out.I2(1), out.I2(2), out.I2(3)}));
    // The bytes 0x34 and 0x12 at offsets 4 and 5 are read lowest first.
    EXPECT_EQ(0x1234, out.I4(4));
    EXPECT_EQ("SN-1", out.Text(5));
    EXPECT_EQ("PLD-A", out.Text(6));
    // 0x81 is a signed byte here: 129 - 256 = -127.
    EXPECT_EQ(-127, out.I2(7));
    EXPECT_EQ("PLD-B", out.Text(8));
    EXPECT_EQ(5, out.I2(9));

    // Another failure of the newer form is final.
    m_router->QueueReply(1010);
    EXPECT_EQ(Raised(1010), Call("GetPCBProductionData", {Variant(SHORT{2}), out.Ref(0), out.Ref(1), out.Ref(2),
                                                          out.Ref(3), out.Ref(4), out.Ref(5), out.Ref(6), out.Ref(7),
                                                          out.Ref(8), out.Ref(9)}));
    EXPECT_EQ(1u, Sent());

    // The write: the newer form, then on 66 the older form with the same values.
    m_router->QueueReply(66);
    ASSERT_EQ(S_OK, Call("SetPCBProductionData",
                         {Variant(SHORT{1}), Variant(SHORT{240}), Variant(SHORT{-2}), Variant(SHORT{3}),
                          Variant(SHORT{4}), Variant(LONG{0x1234}), Variant("SN-1"), Variant("PLD-A"),
                          Variant(SHORT{5}), Variant("PLD-B"), Variant(SHORT{6})}));
    ASSERT_EQ(2u, Sent());
    EXPECT_EQ(693, Keyword(0));
    EXPECT_EQ(368, Keyword(1));
    // Index 1 is the older form; index 0 is the newer request that was answered with 66.
    const std::vector<uint8_t>& sent = m_router->requests[1].request;
    // The write puts the board number in the first word and the record after it, so each record
    // offset moves up by 4: the type is at byte 4 and the text from offset 6 is at byte 10.
    EXPECT_EQ(1u, GetWordLE(sent.data()));
    EXPECT_EQ((std::vector<uint8_t>{0xF0, 0xFE, 3, 4, 0x34, 0x12}), std::vector<uint8_t>(sent.begin() + 4, sent.begin() + 10));
    // Building the string from a pointer reads up to the first zero byte, so this also checks that
    // the text is terminated in the request.
    EXPECT_EQ("SN-1", std::string(reinterpret_cast<const char*>(sent.data() + 10)));
    // When the newer form is accepted, the older one is not sent as well.
    m_router->QueueReply(0);
    ASSERT_EQ(S_OK, Call("SetPCBProductionData",
                         {Variant(SHORT{1}), Variant(SHORT{240}), Variant(SHORT{-2}), Variant(SHORT{3}),
                          Variant(SHORT{4}), Variant(LONG{0x1234}), Variant("SN-1"), Variant("PLD-A"),
                          Variant(SHORT{5}), Variant("PLD-B"), Variant(SHORT{6})}));
    EXPECT_EQ(1u, Sent());
}

TEST_F(ProductionDataMembersTest, ControllerAndDriveUnitRecordsBecomeTexts) {
    LinkToRouter();
    // Three texts at 0, 32 and 64 are followed by five words from offset 76 to 92, which fill the
    // 96 bytes.
    m_router->QueueReply(0, RecordBytes(96)
                                .Text(0, "TX-400")
                                .Text(32, "2.1")
                                .Text(64, "000123")
                                .Word(76, 3)
                                .Word(80, 7)
                                .Word(84, 100000)
                                .Word(88, 4)
                                .Word(92, 1)
                                .bytes);
    OutputSlots info(8);
    ASSERT_EQ(S_OK, Call("GetControllerProdInfo", {info.Ref(0), info.Ref(1), info.Ref(2), info.Ref(3), info.Ref(4),
                                                   info.Ref(5), info.Ref(6), info.Ref(7)}));
    EXPECT_EQ(538, Keyword(0));
    EXPECT_EQ("TX-400", info.Text(0));
    EXPECT_EQ("2.1", info.Text(1));
    EXPECT_EQ("000123", info.Text(2));
    // All five are compared as long because the third is a 32-bit output: 100000 does not fit in
    // the 16 bits of the others.
    EXPECT_EQ((std::vector<long>{3, 7, 100000, 4, 1}),
              (std::vector<long>{info.I2(3), info.I2(4), info.I4(5), info.I2(6), info.I2(7)}));

    // The revision byte widened unsigned; beta and demonstration as 16-bit values.
    m_router->QueueReply(0, RecordBytes(80)
                                .Text(0, "CAT-9")
                                .Text(33, "S77")
                                .Text(46, "2026-01")
                                .Byte(56, 0xC8)
                                .Byte(57, 1)
                                .Byte(58, 0)
                                .bytes);
    OutputSlots unit(6);
    ASSERT_EQ(S_OK, Call("GetDriveUnitProductionData",
                         {unit.Ref(0), unit.Ref(1), unit.Ref(2), unit.Ref(3), unit.Ref(4), unit.Ref(5)}));
    EXPECT_EQ(692, Keyword(0));
    EXPECT_EQ("CAT-9", unit.Text(0));
    EXPECT_EQ("S77", unit.Text(1));
    EXPECT_EQ("2026-01", unit.Text(2));
    // 0xC8 must come out as 200; read as a signed byte it would be -56.
    EXPECT_EQ((std::vector<int>{200, 1, 0}), (std::vector<int>{unit.I2(3), unit.I2(4), unit.I2(5)}));

    // The flags of the write are sent as 1 or 0.
    ASSERT_EQ(S_OK, Call("SetDriveUnitProductionData", {Variant("CAT-9"), Variant("S77"), Variant("2026-01"),
                                                        Variant(SHORT{200}), Variant(SHORT{5}), Variant(SHORT{0})}));
    ASSERT_EQ(1u, Sent());
    const std::vector<uint8_t>& sent = m_router->requests[0].request;
    // The write uses the same 80-byte layout as the record read above, with no leading number as
    // in the board record.
    ASSERT_EQ(80u, sent.size());
    EXPECT_EQ("CAT-9", std::string(reinterpret_cast<const char*>(sent.data())));
    // The value 5 was passed for the first flag and is sent as 1, while the revision 200 keeps its
    // full byte.
    EXPECT_EQ((std::vector<uint8_t>{200, 1, 0}), std::vector<uint8_t>(sent.begin() + 56, sent.begin() + 59));

    // The older record has a text at offset 56, where the newer one keeps the revision and flag
    // bytes. All four fields therefore become texts.
    m_router->QueueReply(0, RecordBytes(68).Text(0, "CAT-1").Text(33, "S1").Text(46, "2001").Text(56, "2020").bytes);
    OutputSlots old(4);
    ASSERT_EQ(S_OK, Call("GetDriveUnitProductionDataOld", {old.Ref(0), old.Ref(1), old.Ref(2), old.Ref(3)}));
    EXPECT_EQ(152, Keyword(0));
    EXPECT_EQ((std::vector<std::string>{"CAT-1", "S1", "2001", "2020"}),
              (std::vector<std::string>{old.Text(0), old.Text(1), old.Text(2), old.Text(3)}));

    // A failed read raises the controller's own number.
    m_router->QueueReply(1010);
    EXPECT_EQ(Raised(1010), Call("GetDriveUnitProductionDataOld", {old.Ref(0), old.Ref(1), old.Ref(2), old.Ref(3)}));
}

TEST_F(ProductionDataMembersTest, DiagnosticsAndValueListsBecomeDispatchTypes) {
    LinkToRouter();
    // CPLD information: two 16-bit values and five ASIC values as a VT_I4 array.
    m_router->QueueWordsReply(0, {0x21, 0x33, 1, 2, 3, 4, 0xFFFFFFFFu});
    OutputSlots cpld(3);
    ASSERT_EQ(S_OK, Call("GetCPLDInfo", {Variant(SHORT{1}), cpld.Ref(0), cpld.Ref(1), cpld.Ref(2)}));
    EXPECT_EQ(0x21, cpld.I2(0));
    EXPECT_EQ(0x33, cpld.I2(1));
    EXPECT_EQ(VT_ARRAY | VT_I4, cpld.At(2).vt);
    // The last word, 0xFFFFFFFF, becomes -1 because the array elements are signed 32-bit values.
    EXPECT_EQ((std::vector<LONG>{1, 2, 3, 4, -1}), ArrayElements<LONG>(cpld.At(2)));

    // The MAC address bytes widened unsigned.
    m_router->QueueWordsReply(0, {0x00, 0x1B, 0xFF, 0x80, 0x7F, 0x01});
    OutputSlots mac(6);
    ASSERT_EQ(S_OK, Call("GetMACAddress", {mac.Ref(0), mac.Ref(1), mac.Ref(2), mac.Ref(3), mac.Ref(4), mac.Ref(5)}));
    EXPECT_EQ(880, Keyword(0));
    // The reply carries one address byte per word. 0xFF and 0x80 must give 255 and 128, not -1 and
    // -128.
    EXPECT_EQ((std::vector<int>{0, 0x1B, 0xFF, 0x80, 0x7F, 1}),
              (std::vector<int>{mac.I2(0), mac.I2(1), mac.I2(2), mac.I2(3), mac.I2(4), mac.I2(5)}));
    // Setting the address is refused over this link before a request is built, so the router sees
    // none.
    EXPECT_EQ(Raised(1062), Call("SetMACAddress", {Variant(SHORT{0}), Variant(SHORT{1}), Variant(SHORT{2}),
                                                   Variant(SHORT{3}), Variant(SHORT{4}), Variant(SHORT{5})}));
    EXPECT_EQ(0u, Sent());

    m_router->QueueWordsReply(0, {1000, 12});
    OutputSlots capture(2);
    ASSERT_EQ(S_OK, Call("GetCaptureInfo", {capture.Ref(0), capture.Ref(1)}));
    EXPECT_EQ(83, Keyword(0));
    EXPECT_EQ(1000, capture.I2(0));
    EXPECT_EQ(12, capture.I2(1));

    // Multiplexed cycle: the ratio and the nodes as a VT_I2 array.
    m_router->QueueWordsReply(0, {4, 3, 5, 6, 0xFFFF});
    OutputSlots mux(2);
    ASSERT_EQ(S_OK, Call("GetBusMuxCycleConfig", {Variant(SHORT{1}), Variant(SHORT{2}), mux.Ref(0), mux.Ref(1)}));
    EXPECT_EQ(998, Keyword(0));
    // The two input arguments are the whole request; the outputs are not sent.
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), Words(0));
    EXPECT_EQ(4, mux.I2(0));
    EXPECT_EQ(VT_ARRAY | VT_I2, mux.At(1).vt);
    // The reply holds the ratio 4, then the count 3, then that many nodes. The count itself does
    // not appear in the array, and 0xFFFF turns into -1 as a signed 16-bit element.
    EXPECT_EQ((std::vector<SHORT>{5, 6, -1}), ArrayElements<SHORT>(mux.At(1)));

    // Argument values as a VT_I4 array; none gives an empty VARIANT.
    m_router->QueueWordsReply(0, {2, 10, 20});
    Variant values;
    ASSERT_EQ(S_OK, Get("APIArgumentValues", {Variant(SHORT{3}), Variant(SHORT{4})}, &values));
    EXPECT_EQ(915, Keyword(0));
    // The leading 2 is the count of values that follow and is not part of the array.
    EXPECT_EQ((std::vector<LONG>{10, 20}), ArrayElements<LONG>(values));
    m_router->QueueWordsReply(0, {0});
    ASSERT_EQ(S_OK, Get("APIArgumentValues", {Variant(SHORT{3}), Variant(SHORT{4})}, &values));
    // The same variable held an array before, so VT_EMPTY also shows that the getter replaced the
    // old content.
    EXPECT_EQ(VT_EMPTY, values.vt);

    // A flag byte of 0xFF is TRUE.
    m_router->QueueReply(0, {0xFF});
    Variant flag;
    ASSERT_EQ(S_OK, Get("CaptureTriggerAbsolute", {Variant(SHORT{1})}, &flag));
    EXPECT_EQ(VT_BOOL, flag.vt);
    // A nonzero byte must become VARIANT_TRUE, which is -1 in 16 bits, and not the raw 255.
    EXPECT_EQ(VARIANT_TRUE, flag.boolVal);
    m_router->QueueReply(0, {0x00});
    ASSERT_EQ(S_OK, Get("CaptureTriggerAbsolute", {Variant(SHORT{1})}, &flag));
    EXPECT_EQ(VARIANT_FALSE, flag.boolVal);
}

TEST_F(ProductionDataMembersTest, HoldingRegistersOutsideTheRangeAreRefusedBeforeTheController) {
    // Without a link every member raises 1127 first.
    Variant value;
    // Register 70000 is out of range as well, yet 1127 is raised: the link is checked before the
    // argument.
    EXPECT_EQ(Raised(1127), Get("HoldingRegister", {Variant(LONG{70000})}, &value));
    EXPECT_EQ(Raised(1127), Get("AAABuild", {}, &value));
    OutputSlots two(2);
    EXPECT_EQ(Raised(1127), Call("GetCaptureInfo", {two.Ref(0), two.Ref(1)}));

    LinkToRouter();
    // -1 and 65536 are the nearest values outside the range 0 to 65535. The calls below use 65535
    // and 0, the last ones inside it, and get 1062 instead of 4.
    for (const LONG reg : {LONG{-1}, LONG{65536}, LONG{70000}}) {
        EXPECT_EQ(Raised(4), Get("HoldingRegister", {Variant(reg)}, &value)) << reg;
        EXPECT_EQ(Raised(4), Put("HoldingRegister", {Variant(reg)}, Variant(LONG{1}))) << reg;
    }
    // In range the sequencer is asked: the classic controllers have no holding registers.
    EXPECT_EQ(Raised(1062), Get("HoldingRegister", {Variant(LONG{65535})}, &value));
    EXPECT_EQ(Raised(1062), Put("HoldingRegister", {Variant(LONG{0})}, Variant(LONG{1})));
    EXPECT_EQ(0u, Sent());
}

TEST_F(ProductionDataMembersTest, BusConfigurationNeedsADeviceConfigurationLink) {
    const Variant nodes = VariantArray<SHORT>(VT_I2, {3, 4});
    const Variant map = VariantArray<LONG>(VT_I4, {0x60000108});
    // Runs the same five members under each kind of link and returns their results in a fixed
    // order: set map, get map, set cycle, get content, put content. The checks below depend on
    // these positions.
    const auto dcfOnly = [&] {
        OutputSlots ends(2);
        Variant content;
        return std::vector<HRESULT>{
            Call("SetBusPDOMapConfig", {Variant(SHORT{1}), Variant(SHORT{2}), Variant(true), Variant(SHORT{3}),
                                          Variant(SHORT{4}), Variant(SHORT{5})}),
            Call("GetBusPDOMapConfig",
                   {Variant(SHORT{1}), Variant(SHORT{2}), Variant(true), Variant(SHORT{3}), ends.Ref(0), ends.Ref(1)}),
            Call("SetBusMuxCycleConfig", {Variant(SHORT{1}), Variant(SHORT{2}), Variant(SHORT{4}), nodes}),
            Get("BusPDOMapContent",
                  {Variant(SHORT{1}), Variant(SHORT{2}), Variant(true), Variant(SHORT{3}), Variant(SHORT{0})}, &content),
            Put("BusPDOMapContent",
                  {Variant(SHORT{1}), Variant(SHORT{2}), Variant(true), Variant(SHORT{3}), Variant(SHORT{0})}, map),
        };
    };
    // One refusal for each of the five calls, in the order of the list above.
    const std::vector<HRESULT> refused(5, Raised(1062));

    // A direct link and a server-routed link refuse without a transaction.
    LinkToRouter();
    EXPECT_EQ(refused, dcfOnly());
    EXPECT_EQ(0u, Sent());
    // The pointer is cleared before the control is linked to the server, since the checks that
    // follow no longer concern the router.
    m_router = nullptr;
    f.LinkToServer();
    EXPECT_EQ(refused, dcfOnly());
    EXPECT_TRUE(f.server->transactions.empty());

    // A recording link takes the writes into its current section (none chosen yet: 1034).
    const std::filesystem::path folder = vm::testing::MakeTempFolder();
    const std::string path = (folder / "bus.dcf").string();
    ASSERT_EQ(S_OK, Call("SetRouteToDCFLink", {Variant(path)}));
    const std::vector<HRESULT> noSection = {Raised(1034), Raised(1034), Raised(1034), Raised(1034), Raised(1034)};
    // The link kind is accepted now, so the refusal changes from 1062 to 1034 until SetDCFSection
    // chooses a section.
    EXPECT_EQ(noSection, dcfOnly());
    ASSERT_EQ(S_OK, Call("SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{2})}));
    const std::vector<HRESULT> results = dcfOnly();
    // Positions 0, 2 and 4 are the three writes, which a recording link can accept without a
    // controller. The results of the two reads are not checked here.
    EXPECT_EQ(S_OK, results[0]);
    EXPECT_EQ(S_OK, results[2]);
    EXPECT_EQ(S_OK, results[4]);
    // Replacing the link writes the file with the recorded requests.
    ASSERT_EQ(S_OK, Call("SetRouteToDCFLink", {Variant((folder / "other.dcf").string())}));
    // The file is read only after the link was replaced, because that is when the recorded
    // requests are written to it.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> config(24);
    // The expected request of SetBusPDOMapConfig: its six arguments as little-endian words, 24
    // bytes. The third argument, true, is recorded as 0.
    const uint32_t words[] = {1, 2, 0, 3, 4, 5};
    for (int i = 0; i < 6; ++i) PutWordLE(config.data() + 4 * i, words[i]);
    // The bytes are searched for anywhere in the file, so the test does not depend on what the
    // link writes around the request.
    EXPECT_NE(file.end(), std::search(file.begin(), file.end(), config.begin(), config.end()));
}

TEST_F(ProductionDataMembersTest, TheBuildNumberComesFromTheServerWhenTheSequencerCannotReadIt) {
    // The front sequencer reads no build number; a connected server gives it.
    LinkToRouter(TRUE);
    // The build number is set on the server side alone, so 5521 can reach the caller by no other
    // path. The empty request list of the router confirms it.
    f.server->firmwareBuild = 5521;
    Variant build;
    ASSERT_EQ(S_OK, Get("AAABuild", {}, &build));
    EXPECT_EQ(VT_I4, build.vt);
    EXPECT_EQ(5521, build.lVal);
    EXPECT_EQ(0u, Sent());
    // The server's failure reaches the caller with its own number, 1010, and is not replaced by
    // the 1127 raised below when no server is connected.
    f.server->firmwareBuildResult = FakeVornServer::HostError(1010);
    EXPECT_EQ(Raised(1010), Get("AAABuild", {}, &build));

    // Without a server there is no one to ask.
    LinkToRouter(FALSE);
    EXPECT_EQ(Raised(1127), Get("AAABuild", {}, &build));
}

}  // namespace
}  // namespace vm::vorn::testing
