// Program, capture, table and file-system transfers, the program run and the identity members,
// through the control's dispatch interface against the scripted classic controller.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ControllerReplies.h"
#include "ScriptedControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/PlatformNames.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// Calls the transfer and identity members by name and checks the code raised, the file left on
// disk and the requests that reached the scripted controller. Each test sets up the controller's
// files, canned replies or command answers before the call that uses them; a request whose canned
// reply has been erased fails with 66. The transfer tests add a temporary folder and start with an
// empty table cache, while the identity tests use the base fixture as it is. Files are read back
// in binary, so line ends are compared byte for byte.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TransferMembersTest : public ScriptedControlTest {
protected:
    void SetUp() override {
        // Must come first: it makes the controller that the helpers below use.
        ScriptedControlTest::SetUp();
        folder = vm::testing::MakeTempFolder("transfers");
        // This cache lies outside the temporary folder and would outlive a test. A table left
        // there would be taken without any request to the controller.
        fs::remove_all(vm::sys::UserConfigFolder() / "ControllerTables");
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    // A controller whose file system holds a symbol table and an API definition table.
    void GiveTables() {
        // The order matters, because tests change these entries by index: files[0] is the symbol
        // table, files[1] the definition table, and pop_back removes the latter. The types 8 and 9
        // tell the two apart.
        controller->files.push_back({"symbols.stb", 8, {'s', 'y', 'm'}});
        controller->files.push_back({"table.ptxml", 9, {'<', 'A', '/', '>'}});
    }
    // The cached file's name is built from these two replies: the firmware text from 921 and the
    // number of expansion cards in the record from 538.
    void SetFirmware(const std::string& text, int16_t expansionCards) {
        controller->cannedReplies[921] = TextReply(text);
        controller->cannedReplies[538] = ControllerRecord(expansionCards);
    }
    // The path is overwritten on failure as well, so look at the result before using it.
    HRESULT CallForPath(const char* name, BOOL force, std::string& path) {
        OutputSlots out(1);
        const HRESULT hr = Call(name, {Variant(force), out.Ref(0)});
        path = out.Text(0);
        return hr;
    }
    // Counts since the request list was last cleared, so tests compare two counts or clear the
    // list first.
    std::size_t Requests(KeywordId keyword) const { return controller->RequestsOf(keyword).size(); }

    fs::path folder;
};

TEST_F(TransferMembersTest, AProgramGoesDownIsMadeCurrentAndRuns) {
    std::ofstream(folder / "p.bin", std::ios::binary) << std::string(100, 'x');
    // A controller without the program-select command takes the program as it is.
    controller->commandAnswers[3] = 126;
    // An answer of 126 to command 3 or 8 does not fail the download.
    controller->commandAnswers[8] = 126;
    ASSERT_EQ(S_OK, Call("DoVornFileDownload", {Variant(Path("p.bin"))}));
    // The program is stored under this fixed name, whatever the local file is called.
    ASSERT_NE(nullptr, controller->FindFile("default.mex"));
    // Unlike 126, a 59 from the same command is passed on to the caller.
    controller->commandAnswers[8] = 59;
    EXPECT_EQ(Raised(59), Call("DoVornFileDownload", {Variant(Path("p.bin"))}));

    // Written under a second name, so the check below compares what came back from the controller
    // and not the source file.
    ASSERT_EQ(S_OK, Call("DoVornFileUpload", {Variant(Path("back.bin"))}));
    EXPECT_EQ(std::string(100, 'x'), ReadAll(folder / "back.bin"));

    // Drops the commands of the transfers, so the run's own command is the only one left to count.
    controller->commands.clear();
    ASSERT_EQ(S_OK, Call("DoVornRun", {}));
    EXPECT_EQ(1, f.server->serialClears);
    ASSERT_EQ(1u, controller->commands.size());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0}), controller->commands[0]);
    // The buffer clear failing does not stop the run; the run's own answer does.
    f.server->serialClearResult = E_FAIL;
    EXPECT_EQ(S_OK, Call("DoVornRun", {}));
    // Two, because the list was not cleared after the first run.
    EXPECT_EQ(2u, controller->commands.size());
    // The buffer clear still fails with E_FAIL here, so raising 1068 shows which of the two
    // failures the caller gets.
    controller->commandAnswers[0] = 1068;
    EXPECT_EQ(Raised(1068), Call("DoVornRun", {}));
}

TEST_F(TransferMembersTest, EveryTransferMemberNeedsALinkFirst) {
    // The arguments match each member's parameters, so the call reaches the member itself. Nothing
    // here creates the files named, so 1127 must be raised before a missing file is noticed.
    const std::vector<std::pair<const char*, std::vector<Variant>>> members = {
        {"DoVornFileDownload", {Variant("p.bin")}},
        {"DoVornFileUpload", {Variant("p.bin")}},
        {"DoVornRun", {}},
        {"DoSymbolTableUpload", {Variant("s.stb")}},
        {"GetCapturedData", {Variant("c.csv"), Variant(TRUE), Variant(TRUE), Variant(TRUE)}},
        {"DoFileSystemUpload", {Variant("fs.bin")}},
        {"DoFileSystemDownload", {Variant("fs.bin")}},
        {"DoAPIDefinitionTableUpload", {Variant("t.ptxml")}},
        {"DoAPIValueTableDownload", {Variant(SHORT{0}), Variant("t.ptxml")}},
        {"DoAPIValueTableUpload", {Variant(SHORT{0}), Variant("t.ptxml")}},
        {"DoAPIValueTableUploadPartial", {Variant(SHORT{0}), Variant("t.ptxml"), Variant("o.ptxml")}},
        {"DoFactoryDefaultsParam", {Variant(SHORT{7})}},
    };
    // Each call gets a new unlinked control, so no member can affect the result of the next.
    for (const auto& [name, args] : members)
        EXPECT_EQ(Raised(1127), CallUnlinked(name, vm::com::CallArgs(args.data(), args.size()))) << name;
}

TEST_F(TransferMembersTest, TablesComeFromTheControllersFileSystem) {
    GiveTables();
    ASSERT_EQ(S_OK, Call("DoSymbolTableUpload", {Variant(Path("s.stb"))}));
    EXPECT_EQ("sym", ReadAll(folder / "s.stb"));
    ASSERT_EQ(S_OK, Call("DoAPIDefinitionTableUpload", {Variant(Path("t.ptxml"))}));
    EXPECT_EQ("<A/>", ReadAll(folder / "t.ptxml"));

    // A failed definition upload leaves no file at all, not even the one that was there.
    controller->files.pop_back();
    EXPECT_EQ(Raised(180), Call("DoAPIDefinitionTableUpload", {Variant(Path("t.ptxml"))}));
    EXPECT_FALSE(fs::exists(folder / "t.ptxml"));

    // The file system goes up as an archive and comes back.
    ASSERT_EQ(S_OK, Call("DoFileSystemUpload", {Variant(Path("fs.arc"))}));
    // With the controller emptied, symbols.stb can come back only out of the archive.
    controller->files.clear();
    ASSERT_EQ(S_OK, Call("DoFileSystemDownload", {Variant(Path("fs.arc"))}));
    ASSERT_NE(nullptr, controller->FindFile("symbols.stb"));
    // The archive must keep the file's type as well as its name, since tables are told apart by
    // type.
    EXPECT_EQ(8, controller->FindFile("symbols.stb")->type);
}

TEST_F(TransferMembersTest, TheDefinitionTableIsCachedUnderANameFromTheFirmware) {
    GiveTables();
    struct Case {
        std::string firmware;
        int16_t cards;
        std::string name;
    };
    // The suffix is singular for one card and left out for none. Dropped characters leave no
    // substitute: "../..\x:y" becomes "....xy", which has no separator left and stays one file
    // name. The cut to 96 characters is made before the extension, so the longest case gives 96 +
    // 6 = 102 characters.
    const Case cases[] = {
        {"A/B 5.6", 2, "AB 5.6 (2 Expansion Cards).ptxml"},
        {"A/B 5.6", 1, "AB 5.6 (1 Expansion Card).ptxml"},
        {"A/B 5.6", 0, "AB 5.6.ptxml"},
        // Only letters, digits, blank and ". _ ( ) + -" reach the file name.
        {"../..\\x:y*?<Build>_7+1", 0, "....xyBuild_7+1.ptxml"},
        {"Build\n\t5500 \x7f\xc3\xa9", 0, "Build5500 .ptxml"},
        {std::string(300, 'v'), 0, std::string(96, 'v') + ".ptxml"},
    };
    const fs::path cache = vm::sys::UserConfigFolder() / "ControllerTables";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        SetFirmware(c.firmware, c.cards);
        std::string path;
        ASSERT_EQ(S_OK, CallForPath("GetAPIDefnTableForController", FALSE, path));
        EXPECT_EQ((cache / c.name).string(), path);
        // Reads through the returned path, so the file must exist there and hold the controller's
        // table.
        EXPECT_EQ("<A/>", ReadAll(path));
    }
    // A name of nothing but dots (or nothing at all) is refused.
    for (const char* firmware : {"..", "/\\:", "*?"}) {
        // ".." keeps its two dots, and the other two texts lose every character. A text with dots
        // and letters, as in the table above, is accepted.
        SetFirmware(firmware, 0);
        std::string path;
        EXPECT_EQ(Raised(1063), CallForPath("GetAPIDefnTableForController", FALSE, path)) << firmware;
    }
}

TEST_F(TransferMembersTest, ACachedTableIsTakenUnlessAFreshOneIsAskedFor) {
    GiveTables();
    SetFirmware("Vorn 5.5", 0);
    std::string path;
    ASSERT_EQ(S_OK, CallForPath("GetAPIDefnTableForController", FALSE, path));
    const std::size_t opened = Requests(860);
    // Shows that fetching a table does send 860. Without this, the equal counts below would also
    // hold if the keyword played no part.
    ASSERT_GT(opened, 0u);
    ASSERT_EQ(S_OK, CallForPath("GetAPIDefnTableForController", FALSE, path));
    EXPECT_EQ(opened, Requests(860));
    // The controller's table now differs from the cached one, so the content read back tells which
    // of them was used.
    controller->files[1].data = {'n', 'e', 'w'};
    ASSERT_EQ(S_OK, CallForPath("GetAPIDefnTableForController", TRUE, path));
    EXPECT_EQ("new", ReadAll(path));

    // The symbol table likewise, in a ".stb" file beside it.
    ASSERT_EQ(S_OK, CallForPath("GetSymbolTableForController", FALSE, path));
    EXPECT_EQ(fs::path(path).filename(), "Vorn 5.5.stb");
    EXPECT_EQ("sym", ReadAll(path));
    controller->files[0].data = {'t', 'w', 'o'};
    // The controller already holds "two" here, but without the force flag the cached "sym" is
    // still returned.
    ASSERT_EQ(S_OK, CallForPath("GetSymbolTableForController", FALSE, path));
    EXPECT_EQ("sym", ReadAll(path));
    ASSERT_EQ(S_OK, CallForPath("GetSymbolTableForController", TRUE, path));
    EXPECT_EQ("two", ReadAll(path));
    // Without a link there is no firmware to name the file after; the path is left alone.
    OutputSlots out(1);
    // Called directly and not through CallForPath, which uses the linked control and would not
    // show whether the caller's variable was touched.
    ControlFixture unlinked;
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "GetSymbolTableForController"),
                                                {Variant(FALSE), out.Ref(0)}));
    EXPECT_EQ(VT_EMPTY, out.At(0).vt);
}

TEST_F(TransferMembersTest, CapturedDataShowsProgressOnlyOnAServerLink) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    auto& channel = controller->capture[0];
    channel.mode = 3;
    channel.name = "Position %d";
    channel.samples = {1.0f, 2.0f};
    controller->capturePoints = 2;
    ASSERT_EQ(S_OK, Call("GetCapturedData", {Variant(Path("c.csv")), Variant(TRUE), Variant(TRUE), Variant(TRUE)}));
    // "%d" in the channel name becomes 0. The velocity is the change in position per second: (2 -
    // 1) in 1 ms gives 1000. The first row has no earlier sample and shows the same 1000.
    EXPECT_EQ("Time(ms),Position 0,Axis 0: Measured Velocity (Extrapolated)\r\n0,1,1000\r\n1,2,1000\r\n",
              ReadAll(folder / "c.csv"));
    // The last argument asked for progress, but serverLink is not yet set, so no window opens.
    EXPECT_EQ(0u, host.WindowCount());

    controller->serverLink = 1;
    // On a server link, but with the last argument FALSE: still no window.
    ASSERT_EQ(S_OK, Call("GetCapturedData", {Variant(Path("c.csv")), Variant(FALSE), Variant(FALSE), Variant(FALSE)}));
    EXPECT_EQ(0u, host.WindowCount());
    // SetUp switched the control's progress dialogs off, yet a window opens: for this member its
    // last argument decides.
    ASSERT_EQ(S_OK, Call("GetCapturedData", {Variant(Path("c.csv")), Variant(FALSE), Variant(FALSE), Variant(TRUE)}));
    ASSERT_EQ(1u, host.WindowCount());
    ASSERT_FALSE(host.Window(0).titles.empty());
    EXPECT_EQ("Uploading Captured Data", host.Window(0).titles.front());
    // With the second and third arguments FALSE the velocity column is gone, and the shorter text
    // has fully replaced the earlier file.
    EXPECT_EQ("Time(ms),Position 0\r\n0,1\r\n1,2\r\n", ReadAll(folder / "c.csv"));

    // Nothing captured is an error, not an empty file with a header.
    controller->capturePoints = 0;
    EXPECT_EQ(Raised(1110), Call("GetCapturedData", {Variant(Path("c.csv")), Variant(FALSE), Variant(FALSE), Variant(FALSE)}));
}

class IdentityMembersTest : public ScriptedControlTest {};

TEST_F(IdentityMembersTest, ThePlatformNameWithOneCustomersOwnNames) {
    // A name of "?" stands for whatever the host's platform table holds, so the test does not
    // repeat the table.
    struct Case {
        LONG platform;
        int16_t customer;
        std::string name;
    };
    // Customer 17 has its own names for platforms 15 and 16 (0x1000F and 0x10010 without the high
    // half). The same customer on platform 200, or customer 16 on platform 15, gets the ordinary
    // result.
    const Case cases[] = {
        {0x1000F, 17, "TZ-410"},
        {0x10010, 17, "TZ-400"},
        {0x1000F, 16, "?"},  // the table's name of 15
        {200, 17, "Unknown platform( ID 200 )"},
        {0x7FFF0009, 0, "?"},  // the low 16 bits are the platform
        {0x10005, 0, "Unknown platform( ID 5 )"},  // an empty entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        f.server->platform = c.platform;
        // The customer number is the low byte of a four-byte reply, so 17 is sent as 17, 0, 0, 0.
        // This holds for values up to 255.
        controller->cannedReplies[531] = {static_cast<uint8_t>(c.customer), 0, 0, 0};
        Variant name;
        ASSERT_EQ(S_OK, Get("PlatformName", {}, &name));
        ASSERT_EQ(VT_BSTR, name.vt);
        const char* table = host::GetPlatformName(c.platform & 0xFFFF);
        // The table's pointer is made into a string only for "?", so the other cases do not depend
        // on what the table returns for them.
        EXPECT_EQ(c.name == "?" ? std::string(table) : c.name, std::string(name.bstrVal));
    }
    // The customer is asked only for the two platforms it names.
    f.server->platform = 5;
    controller->requests.clear();
    Variant name;
    ASSERT_EQ(S_OK, Get("PlatformName", {}, &name));
    EXPECT_TRUE(controller->RequestsOf(531).empty());
    f.server->platform = 15;
    // Platform 15 needs the customer number, so when that request fails the property raises 66 and
    // does not fall back to the table's name.
    controller->cannedReplies.erase(531);
    EXPECT_EQ(Raised(66), Get("PlatformName", {}, &name));
}

TEST_F(IdentityMembersTest, RunningStateErrorTextsAndDefaults) {
    // Only a status above zero counts as running: -1 and 0 give false, 2 gives true.
    for (const auto& [status, running] : std::vector<std::pair<int32_t, BOOL>>{{-1, FALSE}, {0, FALSE}, {2, TRUE}}) {
        controller->vornStatus[5] = status;
        Variant value;
        ASSERT_EQ(S_OK, Get("VornExecuting", {}, &value));
        EXPECT_EQ(running ? VARIANT_TRUE : VARIANT_FALSE, value.boolVal) << status;
    }

    // The controller's own text, else the host's; the member never raises.
    controller->cannedReplies[741] = TextReply("Controller says no");
    Variant text;
    ASSERT_EQ(S_OK, Get("ErrorString", {Variant(LONG{9})}, &text));
    EXPECT_STREQ("Controller says no", text.bstrVal);
    EXPECT_EQ((std::vector<uint32_t>{0, 9}), controller->RequestsOf(741).back().words);
    // With no reply from the controller, the text for 1127 comes from the host, and the call still
    // returns S_OK.
    controller->cannedReplies.erase(741);
    ASSERT_EQ(S_OK, Get("ErrorString", {Variant(LONG{1127})}, &text));
    EXPECT_STREQ("Must use a setXXXLink function", text.bstrVal);
    ControlFixture unlinked;
    ASSERT_EQ(S_OK, vm::com::GetProperty(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "ErrorString"), &text,
                                         {Variant(LONG{1127})}));
    EXPECT_STREQ("Must use a setXXXLink function", text.bstrVal);

    // An empty reply is still a reply, so these requests succeed. An erased one fails, as the end
    // of this test shows.
    for (KeywordId k : {489, 615, 645}) controller->cannedReplies[k] = {};
    // Each type must send its own single request: 0 sends 489, 1 sends 615 and 2 sends 645.
    for (const auto& [type, keyword] : std::vector<std::pair<SHORT, KeywordId>>{{0, 489}, {1, 615}, {2, 645}}) {
        controller->requests.clear();
        ASSERT_EQ(S_OK, Call("DoFactoryDefaultsParam", {Variant(type)}));
        ASSERT_EQ(1u, controller->requests.size());
        EXPECT_EQ(keyword, controller->requests[0].keyword);
    }
    controller->requests.clear();
    // An unknown type is refused with 3 before anything is sent, so no defaults are changed.
    EXPECT_EQ(Raised(3), Call("DoFactoryDefaultsParam", {Variant(SHORT{5})}));
    EXPECT_TRUE(controller->requests.empty());
    controller->cannedReplies.erase(615);
    EXPECT_EQ(Raised(66), Call("DoFactoryDefaultsParam", {Variant(SHORT{1})}));
}

TEST_F(IdentityMembersTest, TheEncoderRecordIntoTheCallersVariables) {
    // Zero filled, so each text copied in without its terminator still ends at a zero byte. The
    // texts start at 0 and 31. The numbers follow at 62 (two bytes), 64 (four), 68 and 70 (two
    // each), ending at 72; the last four bytes stay zero.
    std::vector<uint8_t> record(76, 0);
    std::memcpy(record.data(), "SN-1234", 7);
    std::memcpy(record.data() + 31, "V2.1", 4);
    PutHalfLE(record.data() + 62, 7);
    PutWordLE(record.data() + 64, 4096);
    PutHalfLE(record.data() + 68, 512);
    PutHalfLE(record.data() + 70, 4095);
    controller->cannedReplies[559] = record;
    OutputSlots out(6);
    ASSERT_EQ(S_OK, Call("GetHiperfaceInfo", {Variant(SHORT{1}), out.Ref(0), out.Ref(1), out.Ref(2), out.Ref(3),
                                              out.Ref(4), out.Ref(5)}));
    EXPECT_EQ("SN-1234", out.Text(0));
    EXPECT_EQ("V2.1", out.Text(1));
    // The second number is the four-byte field and comes back as a LONG; the others are SHORTs.
    // Reading each slot by its own type checks the variant types as well as the values.
    EXPECT_EQ((std::vector<LONG>{7, 4096, 512, 4095}), (std::vector<LONG>{out.I2(2), out.I4(3), out.I2(4), out.I2(5)}));
    EXPECT_EQ((std::vector<uint32_t>{1}), controller->RequestsOf(559).back().words);

    // A failure writes nothing to the caller.
    controller->cannedReplies.erase(559);
    // New slots, because the first set already holds the values of the successful call.
    OutputSlots untouched(6);
    EXPECT_EQ(Raised(66), Call("GetHiperfaceInfo", {Variant(SHORT{1}), untouched.Ref(0), untouched.Ref(1), untouched.Ref(2),
                                                    untouched.Ref(3), untouched.Ref(4), untouched.Ref(5)}));
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(VT_EMPTY, untouched.At(i).vt);
}

}  // namespace
}  // namespace vm::vorn::testing
