// The K7 sequencer against the scripted drive: what it refuses, its argument checks and
// enumerations, the drive-error text cache, raw requests, the built-in symbol table and the
// bootloader entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "RawICMLayouts.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/ICMRouterToServer.h"
#include "VornControls/protocol/testing/K7DriveServer.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// What GetEnumerated answers when the index read from the drive has no entry in the caller's
// table, on either side of it.
constexpr int16_t kUndecodable = 224;

// Each test gets a fresh fixture and so its own scripted server. Sequencers built by Make reach it
// through a router, tests set up its replies through Drive(), and Frames() shows how much traffic
// a call caused. Sequencers made within one test share the server, so drive state and the frame
// count carry over from one link to the next.
class K7SequencerTest : public ::testing::Test {
protected:
    K7SequencerTest() : m_server(vm::com::MakeObject<K7DriveServer>()) {}

    // Each call builds a new router and sequencer on the same server, which is how a test gets a
    // second link to the same drive. The type is a parameter so that a subclass with overridden
    // operations can be used; it must keep the constructor that takes the link kind and the
    // router.
    template <class Sequencer = CICMK7Sequencer>
    std::unique_ptr<Sequencer> Make(int32_t kind = CICMK7Sequencer::kUSBLink) {
        return std::make_unique<Sequencer>(kind, std::make_unique<CICMRouterToServer>(m_server.Get()));
    }
    host::testing::K7DriveModel& Drive() { return m_server->drive; }
    std::size_t Frames() const { return m_server->frames.size(); }

    // Held by the fixture, so the server outlives the sequencers, which are locals of the test
    // bodies.
    vm::com::ComPtr<K7DriveServer> m_server;
};

TEST_F(K7SequencerTest, OperationsADriveLacksAnswer1062WithoutTouchingDriveOrOutputs) {
    auto k7 = Make();
    // The outputs start at distinct nonzero values, so that even a write of zero by a refused call
    // would show.
    float f = 7.5f;
    int16_t s = 77;
    int32_t l = 777;
    std::string text = "kept";
    const int16_t axes[] = {0};
    EXPECT_EQ(1062, k7->GetAccel(0, &f));
    EXPECT_EQ(1062, k7->GetSpeed(0, &f));
    EXPECT_EQ(1062, k7->DoAbort());
    EXPECT_EQ(1062, k7->DoProcessorReset(0));
    EXPECT_EQ(1062, k7->DoMultipleCommandsBegin());
    EXPECT_EQ(1062, k7->DoGo(1, axes));
    EXPECT_EQ(1062, k7->GetAutotuneError(&s));
    EXPECT_EQ(1062, k7->GetCaptureBufferSize(&l));
    EXPECT_EQ(7.5f, f);
    EXPECT_EQ(77, s);
    EXPECT_EQ(777, l);
    EXPECT_EQ("kept", text);
    EXPECT_EQ(0u, Frames());
    EXPECT_TRUE(k7->GetSymbolTableForController());
    EXPECT_EQ(CICMK7Sequencer::kUSBLink, k7->GetLinkKind());
}

TEST_F(K7SequencerTest, ArgumentChecksComeInTheOrderAxisChannelValue) {
    struct Case {
        int32_t axis;
        bool channel, value;
        int16_t code;
    };
    // The first row fails all three checks and yields 2, so the axis is judged first; the third
    // fails channel and value and yields 4, so the channel comes before the value. Axis 0 passes,
    // while 1 and -1 are both refused.
    for (const Case c : {Case{1, false, false, 2}, Case{-1, true, true, 2}, Case{0, false, false, 4},
                         Case{0, true, false, 3}, Case{0, true, true, 0}}) {
        EXPECT_EQ(c.code, CICMK7Sequencer::CheckArguments(c.axis, c.channel, c.value)) << c.axis;
    }
}

TEST_F(K7SequencerTest, EnumeratedParametersTranslateBetweenDriveIndexAndApiCode) {
    auto k7 = Make();
    // The position in the table is the drive's index and the entry is the API code.
    constexpr int16_t kTable[] = {4, 0, 16, 3, 1};  // the second analog input's modes

    // Code 16 stands at position 2, so the drive stores 2, and reading it back turns 2 into 16
    // again.
    ASSERT_EQ(0, k7->SetEnumerated(1408, kTable, 16));
    EXPECT_EQ(2, Drive().Parameter(1408));
    int16_t mode = -5;
    ASSERT_EQ(0, k7->GetEnumerated(1408, kTable, &mode));
    EXPECT_EQ(16, mode);

    // The calls above have already sent frames, so the refused write is measured against this
    // count and not against zero.
    const std::size_t sent = Frames();
    EXPECT_EQ(3, k7->SetEnumerated(1408, kTable, 5));  // no such code: nothing written
    EXPECT_EQ(sent, Frames());

    // The table has five entries, so 5 is the first index past its end and -1 the nearest one
    // before its start.
    for (int32_t index : {5, -1}) {
        Drive().SetParameter(1408, index);
        mode = -5;
        EXPECT_EQ(kUndecodable, k7->GetEnumerated(1408, kTable, &mode)) << index;
        EXPECT_EQ(-5, mode);
    }
}

TEST_F(K7SequencerTest, EachDriveErrorTextIsReadOncePerLink) {
    auto k7 = Make();
    Drive().texts[{4, 1234}] = "Overcurrent";
    Drive().texts[{4, 0xFFFF}] = "Unknown";

    // A failed read leaves nothing cached.
    Drive().FailNext('B', -1, host::testing::K7DriveModel::Fault::Exception, 2);
    std::string text;
    EXPECT_NE(0, k7->GetDriveErrorString(text, 1234));
    // Taken after the failed read, because that attempt may have used frames of its own.
    const std::size_t afterFailure = Frames();

    ASSERT_EQ(0, k7->GetDriveErrorString(text, 1234));
    EXPECT_EQ("Overcurrent", text);
    // One more frame shows both that the failure was not cached and that a successful read takes a
    // single request.
    EXPECT_EQ(afterFailure + 1, Frames());
    // Cleared so that the text checked next must come from the second call, which sends no frame.
    text.clear();
    ASSERT_EQ(0, k7->GetDriveErrorString(text, 1234));
    EXPECT_EQ("Overcurrent", text);
    EXPECT_EQ(afterFailure + 1, Frames());

    // The code is a 16-bit value: -1 is the drive's code 0xFFFF.
    ASSERT_EQ(0, k7->GetDriveErrorString(text, -1));
    EXPECT_EQ("Unknown", text);

    // A new link starts with an empty cache.
    auto next = Make();
    ASSERT_EQ(0, next->GetDriveErrorString(text, 1234));
    // The three frames are the first good read of 1234, the read of 0xFFFF and the new link's own
    // read of 1234. The repeated read added none.
    EXPECT_EQ(afterFailure + 3, Frames());
}

TEST_F(K7SequencerTest, NodeAndFirmwareTextAsTheLinksReadThem) {
    auto k7 = Make();
    // Only the low 16 bits reach the result: 0x10005 reads as node 5. SetNode below then replaces
    // the whole parameter, leaving exactly 12 with no trace of the high word.
    Drive().SetParameter(1704, 0x10005);
    int16_t node = -1;
    ASSERT_EQ(0, k7->GetNode(&node));
    EXPECT_EQ(5, node);
    ASSERT_EQ(0, k7->SetNode(12));
    EXPECT_EQ(12, Drive().Parameter(1704));

    // In the first four pairs the leading letter selects the name and the digits are joined
    // without their dots, so 2.05.1 becomes 2051. The last four come back unchanged: an unlisted
    // first letter, a different shape, a single digit after the dot, and a prefix that does not
    // end in HH.
    const std::pair<const char*, const char*> texts[] = {
        {"ZHH-2.05.1", "K7 Vector Build 2051"}, {"SHH-1.23.45", "K7 Servo Build 12345"},
        {"IHH-3.00", "K7 Inverter Build 300"},  {"XHH-1.01.2", "K7 Engineering Build 1012"},
        {"QHH-2.05", "QHH-2.05"},               {"K7B-01", "K7B-01"},
        {"SHH-1.2", "SHH-1.2"},                 {"SHX-1.23", "SHX-1.23"}};
    for (const auto& [drive, expected] : texts) {
        Drive().firmwareVersion = drive;
        std::string text;
        ASSERT_EQ(0, k7->GetFirmwareVersion(text)) << drive;
        EXPECT_EQ(expected, text);
    }
    // A failed read must leave the caller's string as it was.
    Drive().FailNext('B', -1, host::testing::K7DriveModel::Fault::Exception, 4);
    std::string kept = "kept";
    EXPECT_NE(0, k7->GetFirmwareVersion(kept));
    EXPECT_EQ("kept", kept);
}

TEST_F(K7SequencerTest, TheBootloaderStartsOnlyOnUsb) {
    RecordingToolsHost host(3);
    // Installed before any progress scope exists, and declared after the host so that it is
    // destroyed first.
    ScopedToolsWindowHost installed(host);
    {
        auto serial = Make(CICMK7Sequencer::kSerialLink);
        CProgressScope progress(TRUE, "Updating Firmware");
        EXPECT_EQ(1217, serial->StartBootloader(1, &progress));
        EXPECT_EQ(0u, Frames());
        // The progress scope already exists here, so creating one does not open a window by
        // itself; the refusal comes before any progress is shown.
        EXPECT_EQ(0u, host.WindowCount());
    }

    // Exactly one listed USB device is needed for the start to succeed; the two devices listed at
    // the end of the test are refused.
    m_server->usbList = std::vector<std::string>{"drive"};
    auto usb = Make();
    CProgressScope progress(TRUE, "Updating Firmware");
    ASSERT_EQ(0, usb->StartBootloader(1, &progress));
    EXPECT_TRUE(Drive().inBootblock);
    ASSERT_EQ(1u, host.WindowCount());
    EXPECT_EQ("Starting bootloader", host.Window(0).texts.back());

    m_server->usbList = std::vector<std::string>{"one", "two"};
    EXPECT_EQ(host::kErrOneUsbDeviceOnly, usb->StartBootloader(1, nullptr));
}

// ---- The built-in symbol table ----

std::vector<std::vector<std::string>> TableLines() {
    const std::string_view table = K7SymbolTable();
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < table.size()) {
        const std::size_t end = table.find("\n\r", at);
        // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
        // The break after it matters: npos + 2 wraps round to 1, and the loop would start over
        // near the front of the table.
        EXPECT_NE(std::string_view::npos, end) << "every line ends with LF CR";
        if (end == std::string_view::npos) break;
        std::istringstream words{std::string(table.substr(at, end - at))};
        // Splitting on whitespace drops the column padding, so the tests can address fields by
        // number.
        lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        at = end + 2;
    }
    return lines;
}

TEST_F(K7SequencerTest, TheSymbolTableListsTheDriveKeywordsUnderTheirRawKeywordIds) {
    const auto lines = TableLines();
    // 165 keyword lines followed by 6 constants. This must stop the test on a mismatch, because
    // the loops below index lines by these numbers.
    ASSERT_EQ(171u, lines.size());
    const std::string_view table = K7SymbolTable();
    EXPECT_NE(std::string_view::npos,
              table.find("adc                             vml 0 -     1 1 1 3 7 0 2 1\n\r"));
    EXPECT_NE(std::string_view::npos,
              table.find("cancel                          vml 0 cn    -1 0 0 4 71 2 2\n\r"));
    EXPECT_NE(std::string_view::npos,
              table.find("numberofextended                vml 0 noe   2 2 1 1 338 0 2 2 2\n\r"));

    const auto raw = raw_icm::RawICMTable();
    std::string previous;
    for (std::size_t i = 0; i < 165; ++i) {
        const auto& w = lines[i];
        SCOPED_TRACE(w.at(0));
        ASSERT_GE(w.size(), 10u);
        // Strictly ascending names rule out duplicates as well as disorder; the empty start value
        // lets the first line pass.
        EXPECT_LT(previous, w[0]);
        previous = w[0];
        EXPECT_EQ("vml", w[1]);
        // The keyword reaches an operation through the raw translator under the same KeywordId.
        const int keyword = std::stoi(w[8]);
        // The cast turns a negative id into a huge number, so this one check covers both ends of
        // the range before the table is indexed.
        ASSERT_LT(static_cast<std::size_t>(keyword), raw.size());
        const auto& entry = raw[static_cast<std::size_t>(keyword)];
        EXPECT_TRUE(entry.kind >= 0 && entry.kind != raw_icm::kRefusedKind && (entry.read || entry.write));
        // Its parameter and value type lists are as long as the counts say (one for "any number").
        const int params = std::stoi(w[4]), values = std::stoi(w[6]);
        // Ten fields are fixed and the type lists add the rest. The adc line has one parameter and
        // one value, making 12 fields; cancel has -1 parameters and no values, making 11.
        EXPECT_EQ(w.size(), 10u + static_cast<std::size_t>(params < 0 ? 1 : params) +
                                 static_cast<std::size_t>(values < 0 ? 1 : values));
    }
    const std::vector<std::pair<std::string, std::string>> constants = {
        {"_TRUE", "1"}, {"_FALSE", "0"}, {"_ON", "1"}, {"_OFF", "0"}, {"_MAXINT", "16777215"}, {"_MININT", "-16777215"}};
    for (std::size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ((std::vector<std::string>{constants[i].first, "constant", "integer", "0", constants[i].second}),
                  lines[165 + i]);
    }
}

TEST_F(K7SequencerTest, TheSymbolTableFileIsWrittenAsTextWithItsTerminator) {
    const fs::path folder = vm::testing::MakeTempFolder("k7sym");
    auto k7 = Make();
    const fs::path path = folder / "k7.sym";
    ASSERT_EQ(0, k7->DoSymbolTableUpload(path.string().c_str(), nullptr));
    // Opened in binary mode so that the line endings are seen exactly as they lie on disk.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view table = K7SymbolTable();
    const auto lineFeeds = static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
    // The file grows by one CR for each line feed in the table, plus the closing zero byte. It
    // stops the test on a mismatch, as the checks below read at fixed offsets.
    ASSERT_EQ(table.size() + 1 + lineFeeds, bytes.size());
    EXPECT_EQ(0, bytes.compare(0, 35, "adc                             vml"));
    // The first line is 59 characters long, 32 for the padded name and 27 for the rest, so its
    // line ending starts at offset 59.
    EXPECT_EQ("\r\n\r", bytes.substr(59, 3));  // each stored LF CR written as CR LF CR
    EXPECT_EQ('\0', bytes.back());
    // The table is built in, so the upload asks the drive for nothing.
    EXPECT_EQ(0u, Frames());

    EXPECT_EQ(1063, k7->DoSymbolTableUpload((folder / "missing" / "k7.sym").string().c_str(),
                                            nullptr));
}

// ---- Raw requests ----

// A sequencer whose drive operations answer from the test.
class ServingK7Sequencer : public CICMK7Sequencer {
public:
    using CICMK7Sequencer::CICMK7Sequencer;
    // The axis selects the behaviour: 9 and 8 throw, and others return the preset result. The
    // value is written even when that result is an error, which lets a test show that a failed
    // operation's value does not reach the reply.
    int16_t GetPos(int16_t axis, float* value) override {
        calls.push_back("GetPos " + std::to_string(axis));
        if (axis == 9) throw std::runtime_error("unexpected");
        if (axis == 8) throw com::COleException(E_OUTOFMEMORY);
        *value = 2.5f;
        return result;
    }
    std::vector<std::string> calls;
    int16_t result = 0;
};

// Signed bytes are the default because that is the element type the raw requests accept; the other
// type serves the refusal test.
vm::com::Variant ByteArray(std::vector<uint8_t> bytes, VARTYPE element = VT_I1) {
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(bytes.size()));
    // An empty vector may have a null data pointer, which must not be passed to memcpy.
    if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
    vm::com::Variant v;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
    v.parray = array;
    return v;
}

vm::com::Variant Header(KeywordId keyword, bool write, uint16_t requestBytes, uint16_t replyBytes) {
    ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.bWrite = write ? 1 : 0;
    h.nRequestBytes = requestBytes;
    h.nReplyBytes = replyBytes;
    std::vector<uint8_t> bytes(kICMFrontStructBytes);
    EncodeICMFrontStruct(h, bytes.data());
    return ByteArray(bytes);
}

std::vector<uint8_t> Bytes(const vm::com::Variant& v) {
    const auto* p = static_cast<const uint8_t*>(v.parray->pvData);
    // The element count equals the byte count only because these arrays hold one-byte elements.
    return std::vector<uint8_t>(p, p + vm::com::SafeArrayTotalCount(v.parray));
}

TEST_F(K7SequencerTest, ARawRequestIsServedByTheSequencersOwnOperation) {
    auto k7 = Make<ServingK7Sequencer>();
    // A read of Pos for axis 3 with room for two words: one reply word, the rest zero.
    vm::com::Variant header = Header(373, false, 4, 8);
    // The request word is little-endian, so these four bytes are axis 3.
    vm::com::Variant data = ByteArray({3, 0, 0, 0});
    ASSERT_EQ(0, k7->TransmitICMCommand(&header, &data));
    EXPECT_EQ((std::vector<std::string>{"GetPos 3"}), k7->calls);
    // Starts as eight zero bytes and only the first word is filled: 2.5f is 0x40200000, giving 00
    // 00 20 40 and then four zeros.
    std::vector<uint8_t> expected(8);
    host::PutWordLE(expected.data(), std::bit_cast<uint32_t>(2.5f));
    EXPECT_EQ(expected, Bytes(data));

    // A failed operation: the data array takes the reply size and holds nothing.
    k7->result = 40;
    // Built anew for each request, because the call replaces the contents of the array with the
    // reply.
    data = ByteArray({3, 0, 0, 0});
    EXPECT_EQ(40, k7->TransmitICMCommand(&header, &data));
    EXPECT_EQ(std::vector<uint8_t>(8), Bytes(data));

    // No reply asked for: the data array ends empty.
    k7->result = 0;
    header = Header(373, false, 4, 0);
    data = ByteArray({3, 0, 0, 0});
    ASSERT_EQ(0, k7->TransmitICMCommand(&header, &data));
    EXPECT_EQ(0u, vm::com::SafeArrayTotalCount(data.parray));
}

TEST_F(K7SequencerTest, RawRequestFaults) {
    auto k7 = Make<ServingK7Sequencer>();
    vm::com::Variant header = Header(373, false, 4, 4);
    vm::com::Variant unsignedBytes = ByteArray({3, 0, 0, 0}, VT_UI1);
    // Unsigned bytes in the data and a header that is no array at all give the same code.
    EXPECT_EQ(1034, k7->TransmitICMCommand(&header, &unsignedBytes));
    vm::com::Variant data = ByteArray({3, 0, 0, 0});
    vm::com::Variant notArray(SHORT{1});
    EXPECT_EQ(1034, k7->TransmitICMCommand(&notArray, &data));

    // A header that claims more request bytes than the data array holds.
    header = Header(373, false, 8, 4);
    EXPECT_EQ(1066, k7->TransmitICMCommand(&header, &data));

    // Other exceptions become 1224; the control's own pass.
    header = Header(373, false, 4, 4);
    // Axis 9 makes GetPos throw a plain runtime_error, which is turned into a code; axis 8 below
    // throws the COleException that must reach the caller.
    data = ByteArray({9, 0, 0, 0});
    EXPECT_EQ(1224, k7->TransmitICMCommand(&header, &data));
    data = ByteArray({8, 0, 0, 0});
    EXPECT_THROW(k7->TransmitICMCommand(&header, &data), com::COleException);
    EXPECT_EQ(0u, Frames());
}

}  // namespace
}  // namespace vm::vorn::testing
