// The firmware, component, controller-file and system-file members: what the sequencer is asked,
// what goes to the server instead (the image's bytes under the control's callback cookie) and the
// progress window that runs while the server works.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ScriptedControlTest.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/ByteOrder.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
namespace ev = vm::host;
using vm::com::Variant;
using FileBytes = std::vector<uint8_t>;

// A packaged controller file: image kind 0xA504 whose header text names the file on the controller.
FileBytes PackagedFile(const std::string& name, const FileBytes& payload) {
    FileBytes text(name.begin(), name.end());
    text.insert(text.end(), {0, 0x04, 0xA5});
    FileBytes file(12);
    host::PutWordLE(file.data(), 0xA504);
    host::PutWordLE(file.data() + 4, 2);
    host::PutWordLE(file.data() + 8, static_cast<uint32_t>(text.size()));
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

class FirmwareUpdateMembersTest : public ScriptedControlTest {
protected:
    std::string Write(const char* name, const FileBytes& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::vector<FakeVornServer::Download>& Downloads() { return f.server->downloads; }

    fs::path folder = vm::testing::MakeTempFolder("update");
    // An image the classic controller's file download does not take as a package (it answers
    // 1215 for it).
    const FileBytes image = {':', '0', '0'};
};

TEST_F(FirmwareUpdateMembersTest, WhatTheSequencerCannotTakeGoesToTheServerUnderTheCookie) {
    const std::string file = Write("image.bin", image);
    struct Case {
        const char* member;
        std::vector<Variant> extra;
        const char* method;
        LONG id, baudRate;
        SHORT minBuild;
    };
    const Case cases[] = {
        {"DoUpdateFirmware", {}, "updateFirmwareMemory", 41, 0, 0},
        {"DoUpdateFirmwareAtSpeed", {Variant(LONG{115200})}, "updateFirmwareMemorySpeed", 41, 115200, 0},
        {"DoUpdateAndProgramFirmware", {Variant(LONG{57600}), Variant(SHORT{12})}, "updateAndProgramFirmware", 41, 57600, 12},
        {"DoUpdateBootloader", {}, "updateBootloaderMemory", -1, 0, 0},
        {"DoUpdateFPGA", {}, "updateFPGAMemory", 41, 0, 0},
        {"DoUpdateCommsFirmware", {}, "updateCommsFirmwareMemory", 41, 0, 0},
    };
    // Without progress dialogs no progress window runs while the server works.
    f.server->duringDownload = [&](const FakeVornServer::Download&) { EXPECT_EQ(nullptr, f.control->GetProgressThread()); };
    for (const Case& c : cases) {
        Downloads().clear();
        std::vector<Variant> args = {Variant(file)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(S_OK, Call(c.member, vm::com::CallArgs(args.data(), args.size()))) << c.member;
        ASSERT_EQ(1u, Downloads().size()) << c.member;
        const auto& d = Downloads()[0];
        EXPECT_EQ(c.method, d.method);
        EXPECT_EQ(image, d.image);
        EXPECT_EQ(c.id, d.id) << c.member;
        EXPECT_EQ(c.baudRate, d.baudRate) << c.member;
        EXPECT_EQ(c.minBuild, d.minBuild) << c.member;
    }
    // The boot loader never asks the controller.
    EXPECT_TRUE(controller->RequestsOf(860).empty());
}

TEST_F(FirmwareUpdateMembersTest, APackageTheControllerTakesNeverReachesTheServer) {
    const std::pair<const char*, int16_t> members[] = {
        {"DoUpdateFirmware", 4}, {"DoUpdateFPGA", 2}, {"DoUpdateAndProgramFirmware", 4}};
    for (const auto& [member, type] : members) {
        const std::string name = std::string("part-") + member;
        const std::string file = Write("part.pkg", PackagedFile(name, {1, 2, 3}));
        std::vector<Variant> args = {Variant(file), Variant(LONG{0}), Variant(SHORT{0})};
        const std::size_t count = std::string(member) == "DoUpdateAndProgramFirmware" ? 3 : 1;
        EXPECT_EQ(S_OK, Call(member, vm::com::CallArgs(args.data(), count))) << member;
        const auto* stored = controller->FindFile(name);
        ASSERT_NE(nullptr, stored) << member;
        EXPECT_EQ(type, stored->type) << member;
    }
    EXPECT_TRUE(Downloads().empty());
}

TEST_F(FirmwareUpdateMembersTest, AComponentUpdateRaisesWhatTheControllerAnswersOtherThanNotHere) {
    const std::string file = Write("part.pkg", PackagedFile("part", {1, 2, 3}));
    struct Case {
        int16_t answer;
        HRESULT raised;
        std::size_t downloads;
    };
    // A cancel or a full file system is the answer; only "not here" goes to the server, and so
    // does a file that is no package (1029), which the server loads as bare records.
    for (const Case c : {Case{1053, Raised(1053), 0}, Case{1191, Raised(1191), 0}, Case{1062, S_OK, 1},
                         Case{1215, S_OK, 1}, Case{1029, S_OK, 1}}) {
        Downloads().clear();
        controller->intercept = [&](const ScriptedController::Request& r) -> int16_t {
            return r.keyword >= 860 && r.keyword <= 866 ? c.answer : 0;
        };
        EXPECT_EQ(c.raised, Call("DoUpdateFPGA", {Variant(file)})) << c.answer;
        EXPECT_EQ(c.downloads, Downloads().size()) << c.answer;
    }
    // The firmware member falls back on 1029 too; the member that programs goes to the server on
    // any answer.
    for (int16_t answer : {int16_t{1029}, int16_t{1053}}) {
        Downloads().clear();
        controller->intercept = [&](const ScriptedController::Request& r) -> int16_t {
            return r.keyword >= 860 && r.keyword <= 866 ? answer : 0;
        };
        EXPECT_EQ(answer == 1029 ? S_OK : Raised(1053), Call("DoUpdateFirmware", {Variant(file)}));
        EXPECT_EQ(S_OK, Call("DoUpdateAndProgramFirmware", {Variant(file), Variant(LONG{0}), Variant(SHORT{0})}));
        EXPECT_EQ(answer == 1029 ? 2u : 1u, Downloads().size()) << answer;
    }
}

TEST_F(FirmwareUpdateMembersTest, ImageFilesAreCheckedBeforeTheServerIsCalled) {
    const std::string empty = Write("empty.bin", {});
    for (const std::string& file : {empty, (folder / "missing.bin").string(), folder.string()})
        EXPECT_EQ(Raised(1063), Call("DoUpdateBootloader", {Variant(file)})) << file;
    // The controller's own answer to a file it cannot read comes first.
    EXPECT_EQ(Raised(1028), Call("DoUpdateFirmware", {Variant(empty)}));
    EXPECT_TRUE(Downloads().empty());
}

TEST_F(FirmwareUpdateMembersTest, WithoutALinkOrServer) {
    const std::string file = Write("image.bin", image);
    for (const char* member : {"DoUpdateFirmware", "DoUpdateFPGA", "DoUpdateEPLFirmware", "DoUpdateBootloader"})
        EXPECT_EQ(Raised(1127), CallUnlinked(member, {Variant(file)})) << member;
    EXPECT_EQ(Raised(1127), CallUnlinked("DoFileDownload", {Variant(file), Variant(std::string("x")), Variant(SHORT{7})}));

    // A device configuration link has a sequencer and no server.
    ASSERT_EQ(S_OK, Call("SetRouteToDCFLink", {Variant((folder / "rec.dcf").string())}));
    EXPECT_EQ(Raised(1127), Call("DoUpdateFPGA", {Variant(file)}));
    EXPECT_EQ(Raised(1127), Call("DoUpdateBootloader", {Variant(file)}));
}

TEST_F(FirmwareUpdateMembersTest, TheProgressWindowRunsWhileTheServerWorksAndStopsOnFailure) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    f.control->SetShowProgressDialogs(TRUE);
    const std::string file = Write("image.bin", image);
    f.server->downloadResult = FakeVornServer::HostError(1044);
    f.server->duringDownload = [&](const FakeVornServer::Download& d) {
        ASSERT_NE(nullptr, f.control->GetProgressThread());
        ASSERT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.WindowCount() == 1 && h.Window(0).shows == 1; }));
        f.server->Fire(ev::percentageCallBack, {Variant(LONG{99}), Variant(FLOAT{10})});  // another client's
        f.server->Fire(ev::percentageCallBack, {Variant(d.id), Variant(FLOAT{50})});
        EXPECT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.Window(0).texts.size() == 2; }));
    };
    EXPECT_EQ(Raised(1044), Call("DoUpdateCommsFirmware", {Variant(file)}));
    EXPECT_EQ(nullptr, f.control->GetProgressThread());
    EXPECT_EQ((std::vector<std::string>{"Updating Comms Firmware", "Progress : 50%"}), host.Window(0).texts);
    EXPECT_TRUE(host.Window(0).destroyed);
}

TEST_F(FirmwareUpdateMembersTest, FilesMoveBetweenThePCAndTheControllersFileSystem) {
    const FileBytes program = {'p', 'r', 'o', 'g', 0, 7};
    const std::string source = Write("prog.src", program);
    ASSERT_EQ(S_OK, Call("DoFileDownload", {Variant(source), Variant(std::string("prog.txt")), Variant(SHORT{7})}));
    ASSERT_NE(nullptr, controller->FindFile("prog.txt"));

    BSTR text = nullptr;
    SHORT fileType = 0;
    LONG fileSize = 0;
    f.control->GetFileSystemEntry(0, &text, &fileType, &fileSize);
    EXPECT_STREQ("prog.txt", text);
    SysFreeString(text);
    EXPECT_EQ(7, fileType);
    EXPECT_EQ(static_cast<LONG>(program.size()), fileSize);

    const fs::path copy = folder / "prog.copy";
    ASSERT_EQ(S_OK, Call("DoFileUpload", {Variant(std::string("prog.txt")), Variant(SHORT{7}), Variant(copy.string())}));
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(program, FileBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    EXPECT_NE(S_OK, Call("DoFileUpload", {Variant(std::string("none.txt")), Variant(SHORT{7}), Variant(copy.string())}));
}

TEST_F(FirmwareUpdateMembersTest, ASystemFileNeedsInstallRightsBeforeItIsOpened) {
    // The test process has no administration object: no rights, and the missing file is not
    // even looked at.
    EXPECT_EQ(Raised(1087), Call("DoInstallVornSystemFile", {Variant((folder / "missing build 1.msx").string())}));
}

// ---- K7 drives on USB ----

class K7UpdateTest : public ::testing::Test {
protected:
    K7UpdateTest() {
        f.control->SetShowProgressDialogs(FALSE);
        f.server->usbList = std::vector<std::string>{"drive"};
        f.server->k7Drives["drive"].SetParameter(1704, 1);
        f.server->icmChannel = 7;
        f.server->duringDownload = [](const FakeVornServer::Download&) { ADD_FAILURE() << "no server download"; };
    }
    HRESULT Call(const char* name, vm::com::CallArgs args) {
        return f.Call(name, args);
    }
    vm::host::testing::K7DriveModel& Drive() { return f.server->k7Drives["drive"]; }
    std::size_t Relinks() const {
        return static_cast<std::size_t>(
            std::count(f.server->linkCalls.begin(), f.server->linkCalls.end(), std::string("setK7USBLink(drive)")));
    }

    ControlFixture f;
    vm::sys::ManualClock clock{0, true};
    vm::sys::ScopedClock installed{clock};
    fs::path folder = vm::testing::MakeTempFolder("k7update");
};

TEST_F(K7UpdateTest, TheDriveIsFoundAgainAfterItEntersItsBootLoader) {
    ASSERT_EQ(S_OK, Call("SetK7USBLink", {Variant(SHORT{1})}));
    ASSERT_EQ(1u, Relinks());
    // A file the drive's loader refuses: the drive was waited for, then the refusal is raised.
    const fs::path file = folder / "drive.txt";
    std::ofstream(file) << "not firmware";
    const HRESULT hr = Call("DoUpdateFirmware", {Variant(file.string())});
    EXPECT_NE(S_OK, hr);
    EXPECT_NE(Raised(1032), hr);
    EXPECT_TRUE(Drive().inBootblock);
    EXPECT_EQ(2u, Relinks());
    EXPECT_GE(clock.NowMs(), 500u);
    EXPECT_TRUE(f.server->downloads.empty());
}

TEST_F(K7UpdateTest, ADriveThatDoesNotComeBackEndsTheWaitAfterAMinute) {
    ASSERT_EQ(S_OK, Call("SetK7USBLink", {Variant(SHORT{1})}));
    f.server->k7LinkResults["drive"] = E_FAIL;  // gone from the bus once it restarts
    const std::string file = (folder / "drive.lhx").string();
    EXPECT_EQ(Raised(1032), Call("DoUpdateFirmware", {Variant(file)}));
    EXPECT_GE(clock.NowMs(), 60000u);
    EXPECT_LT(clock.NowMs(), 62000u);
}

TEST_F(K7UpdateTest, TheSymbolTableOfADriveIsWrittenAfreshOnEveryRequest) {
    ASSERT_EQ(S_OK, Call("SetK7USBLink", {Variant(SHORT{1})}));
    const std::string_view table = K7SymbolTable();
    const auto expected = table.size() + 1 + static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
    for (int round = 0; round < 2; ++round) {
        BSTR path = nullptr;
        f.control->GetSymbolTableForController(FALSE, &path);
        ASSERT_NE(nullptr, path);
        const fs::path file(path);
        SysFreeString(path);
        EXPECT_EQ(expected, fs::file_size(file)) << round;
        // A changed copy is replaced: the drive's table is built in.
        std::ofstream(file, std::ios::trunc) << "stale";
    }
}

TEST_F(K7UpdateTest, ASerialDriveNeitherStartsItsBootLoaderNorGoesToTheServer) {
    ASSERT_EQ(S_OK, Call("SetK7SerialLink", {Variant(SHORT{1}), Variant(SHORT{1}), Variant(LONG{19200}), Variant(LONG{1})}));
    const fs::path file = folder / "fw.bin";
    std::ofstream(file) << "x";
    EXPECT_EQ(Raised(1217), Call("DoUpdateFirmware", {Variant(file.string())}));
    // An empty image is refused before the server is asked.
    const fs::path empty = folder / "empty.bin";
    std::ofstream{empty};
    EXPECT_EQ(Raised(1063), Call("DoUpdateFPGA", {Variant(empty.string())}));
    // A component update of a drive goes to the server (the drive has no file download).
    f.server->duringDownload = nullptr;
    EXPECT_EQ(S_OK, Call("DoUpdateFPGA", {Variant(file.string())}));
    ASSERT_EQ(1u, f.server->downloads.size());
    EXPECT_EQ("updateFPGAMemory", f.server->downloads[0].method);
}

}  // namespace
}  // namespace vm::vorn::testing
