// The components of an installed system file and their download through a recording controller
// control, on their own and after a real install.
#include "VornControls/control/SystemFileMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FakeVornControl.h"
#include "VornControls/api/ControllerMemberRows.h"
#include "VornControls/control/VornControllerIds.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/tools/SystemFile.h"
#include "VornControls/tools/testing/RecordingAdminService.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "VornControls/tools/testing/SystemFileWriter.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Unknown.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn {
namespace {

namespace fs = std::filesystem;
namespace id = system_file_dispid;

// Checks how a map from component numbers to file paths is filled, from an INI file or file by
// file, and how DownloadComponents turns it into calls on a controller control. The download tests
// create that control through COM and compare the calls a fake recorded, written as short texts,
// so that order, arguments and swallowed errors all show. The numbers in those texts are dispatch
// identifiers, and the first test ties the ones the map uses to the control's own member table.
// The last test feeds the map the INI file of a real install.
TEST(SystemFileMapIds, AreTheControlsMethodsOfThoseNames) {
    const struct {
        const char* name;
        DISPID id;
    } used[] = {
        {"DoFileDownload", id::DoFileDownload},
        {"DoFileSystemDownload", id::DoFileSystemDownload},
        {"DoUpdateBootloader", id::DoUpdateBootloader},
        {"DoUpdateCommsFirmware", id::DoUpdateCommsFirmware},
        {"DoUpdateEPLFirmware", id::DoUpdateEPLFirmware},
        {"DoUpdateFirmwareAtSpeed", id::DoUpdateFirmwareAtSpeed},
        {"DoUpdateFPGA", id::DoUpdateFPGA},
        {"DoUpdateLanguagePack", id::DoUpdateLanguagePack},
        {"SetControllerTarget", id::SetControllerTarget},
    };
    for (const auto& u : used) {
        const api::ControllerMemberRow* row = nullptr;
        // Names are compared by content through string_view, since equal literals need not share
        // an address. The loop has no break, so the last row of that name would count.
        for (const api::ControllerMemberRow& r : api::ControllerMemberRows())
            if (std::string_view(r.name) == u.name) row = &r;
        ASSERT_NE(nullptr, row) << u.name;
        EXPECT_EQ(u.id, row->id) << u.name;
        // The map calls these members as methods, so a property with the right name and number
        // would not do.
        EXPECT_EQ(api::MemberKind::kMethod, row->kind) << u.name;
    }
}

// Creates the file with one byte, or cuts an existing one down to it. AddFile refuses a path that
// is not on disk, so components are touched before they are added. The temporary stream closes at
// the end of its statement, so the file is complete on return.
fs::path Touch(const fs::path& path) {
    std::ofstream(path) << "x";
    return path;
}

TEST(SystemFileMap, TheIniFileNamesTheComponents) {
    const fs::path folder = vm::testing::MakeTempFolder("msxmap");
    const fs::path elsewhere = vm::testing::MakeTempFolder("msxmap-other");
    // The key for index 2 is left out on purpose, to make a gap before index 3. The Comms entry is
    // an absolute path into another folder, while the others are bare names that the map must join
    // to the INI file's folder.
    std::ofstream(folder / "Drive build 1234.ini") << "[Components]\n"
                                                       "FileSystemArchiveIndex0=a0.fsa\n"
                                                       "FileSystemArchiveIndex1=a1.fsa\n"
                                                       "FileSystemArchiveIndex3=a3.fsa\n"
                                                       "firmware=Drive build 1234.chx\n"
                                                       "Comms=" + (elsewhere / "comms.bin").string() + "\n"
                                                       "FileSystemArchive2=fs2.fsa\n"
                                                       "Bootloader=boot.bin\n"
                                                       "[Other]\nFPGA=fpga.bit\n";
    CZLVSystemFileMap map(12);
    // The INI file is found without regard to case; it needs to exist, its components do not.
    ASSERT_TRUE(map.AddSystemFile((folder / "DRIVE BUILD 1234.INI").string()));
    // Archive index n becomes component 128 + n, so index 1 is 129. Index 2 is missing, so 130 is
    // empty, and 131 is empty too although index 3 has an entry. "FileSystemArchive2", without
    // "Index", is a separate key and gives component 23.
    const struct {
        int component;
        std::string path;
    } cases[] = {
        {128, (folder / "a0.fsa").string()},
        {129, (folder / "a1.fsa").string()},
        {130, ""},  // the indexed archives end at the first gap
        {131, ""},
        {2, (folder / "Drive build 1234.chx").string()},
        {5, (elsewhere / "comms.bin").string()},
        {23, (folder / "fs2.fsa").string()},
        {7, ""},  // no component name
        {4, ""},  // another section
        {24, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.path, map.GetFile(c.component)) << c.component;

    EXPECT_FALSE(map.AddSystemFile((folder / "missing.ini").string()));
    // A single file must exist, unlike a file named in the INI. The refusal leaves component 7
    // unset, as the next line checks.
    EXPECT_FALSE(map.AddFile((folder / "missing.bin").string(), 7));
    EXPECT_EQ("", map.GetFile(7));
    ASSERT_TRUE(map.AddFile(Touch(folder / "boot.bin").string(), 7));
    ASSERT_TRUE(map.AddFile(Touch(folder / "other.bin").string(), 5));  // replaces the INI's
    EXPECT_EQ((folder / "boot.bin").string(), map.GetFile(7));
    EXPECT_EQ((folder / "other.bin").string(), map.GetFile(5));
    EXPECT_EQ(12, map.GetPlatform());
}

// A map over real files and a recording control with its fast link chosen.
class SystemFileDownload : public ::testing::Test {
protected:
    const fs::path folder = vm::testing::MakeTempFolder("msxdl");
    // Declared before the control, so it is destroyed after the control reference has been
    // released.
    veld::testing::FakeVornControl fake;
    com::ComPtr<IDispatch> control;
    // Held in an optional so that NewMap can put an empty map in its place within one test.
    std::optional<CZLVSystemFileMap> map{12};

    void NewMap() { map.emplace(12); }
    void SetUp() override {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                         control.ReleaseAndGetVoidAddress()));
        // Chooses the fast link. The call is recorded like any other, so the record is cleared
        // next and the expected lists start with the download.
        ASSERT_EQ(S_OK, com::CallMethod(control.Get(), 256, {com::Variant(SHORT{0}), com::Variant(SHORT{0})}));
        fake.ClearCalls();
    }
    // The offset is global to the process, and one test sets it to 100. Resetting it here keeps it
    // from later tests even when that test stops early.
    void TearDown() override { SetVXLErrorOffsetGlobal(0); }

    // The file name carries the component number, so Add(5) gives "c5.bin" and a recorded call
    // shows which component it was for.
    std::string Add(int component) {
        const std::string path = Touch(folder / ("c" + std::to_string(component) + ".bin")).string();
        EXPECT_TRUE(map->AddFile(path, component));
        return path;
    }
    // Each call as "id:arg,arg".
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const veld::testing::RecordedCall& call : fake.Calls()) {
            std::string text = std::to_string(call.id) + ":";
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                const VARIANT& arg = call.args[i];
                if (i) text += ",";
                // Paths are cut to the file name because the temporary folder is not fixed. "s"
                // marks a VT_I2 and "l" any other number, read as a LONG: component 2 at 57600
                // gives "212:c2.bin,l57600".
                text += arg.vt == VT_BSTR ? fs::path(std::string(com::BstrView(arg.bstrVal))).filename().string()
                        : arg.vt == VT_I2 ? "s" + std::to_string(arg.iVal)
                                          : "l" + std::to_string(arg.lVal);
            }
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(SystemFileDownload, ComponentsGoInTheControllersOrder) {
    // Added as 2, 5, 9, 128 but expected as 128, 5, 2, 9: the order comes from the download, not
    // from the adding.
    for (const int component : {2, 5, 9, 128}) Add(component);
    EXPECT_TRUE(map->DownloadComponents(control.Get(), 57600));
    EXPECT_EQ((std::vector<std::string>{"165:c128.bin", "209:c5.bin", "212:c2.bin,l57600", "164:c9.bin,c9.bin,s9"}),
              Calls());

    fake.ClearCalls();
    NewMap();
    // Added out of order, with a gap at 130 and with 3, 14 and 25, which cause no call. Archive 11
    // goes to the default target, while 22 and 23 are each enclosed by a switch to target 32 or 64
    // and a switch back to 0.
    for (const int component : {9, 8, 2, 10, 4, 13, 5, 7, 23, 22, 11, 129, 128, 131, 3, 14, 25})
        Add(component);
    EXPECT_TRUE(map->DownloadComponents(control.Get(), 9600));
    EXPECT_EQ((std::vector<std::string>{
                  "165:c128.bin", "165:c129.bin",  // 131 follows a gap
                  "165:c11.bin", "237:s32", "165:c22.bin", "237:s0", "237:s64", "165:c23.bin", "237:s0",
                  "208:c7.bin", "209:c5.bin", "209:c13.bin", "214:c4.bin", "210:c10.bin", "212:c2.bin,l9600",
                  "164:c8.bin,c8.bin,s8", "164:c9.bin,c9.bin,s9"}),
              Calls());  // language packs and the other components are not downloaded
}

TEST_F(SystemFileDownload, TheFirstIncompatibleCommsIsSwallowedWhileAnotherRemains) {
    Add(5);
    Add(13);
    Add(2);
    // The error holds for each call of this method. The failure of component 5 is swallowed
    // because 13 is still to come; the failure of 13 has nothing after it and is raised, so
    // component 2 is not reached.
    fake.SetError(id::DoUpdateCommsFirmware, 1161);
    try {
        map->DownloadComponents(control.Get(), 57600);
        FAIL() << "the second 1161 was swallowed";
    } catch (const com::COleDispatchException& e) {
        EXPECT_EQ(1161, e.m_wCode);
    }
    EXPECT_EQ((std::vector<std::string>{"209:c5.bin", "209:c13.bin"}), Calls());  // the firmware is not tried

    // With one comms component the first 1161 goes on; with the process's code offset the code is
    // still recognised.
    const struct {
        std::vector<int> components;
        int16_t offset;
        bool raised;
    } cases[] = {{{5}, 0, true}, {{13}, 0, true}, {{5, 13}, 100, true}};
    for (const auto& c : cases) {
        NewMap();
        for (const int component : c.components) Add(component);
        SetVXLErrorOffsetGlobal(c.offset);
        // With offset 100 the fake raises 1261. The pair 5 and 13 gives two calls only if the map
        // takes the offset into account; otherwise the first error would already end the download.
        fake.SetError(id::DoUpdateCommsFirmware, static_cast<WORD>(1161 + c.offset));
        fake.ClearCalls();
        EXPECT_THROW(map->DownloadComponents(control.Get(), 57600), com::COleDispatchException);
        // One call for a single comms component, two for the pair: the last one's error is raised
        // in each case.
        EXPECT_EQ(c.components.size(), fake.CallsTo(id::DoUpdateCommsFirmware).size());
    }
    // A comms component that fits after an incompatible one: the download goes on.
    SetVXLErrorOffsetGlobal(0);
    NewMap();
    Add(5);
    Add(13);
    Add(2);
    fake.SetError(id::DoUpdateCommsFirmware, 0);
    int calls = 0;
    // The first call fails with 1161 and the second succeeds, so component 5 is passed over, 13 is
    // taken and the firmware follows.
    fake.SetHandler(id::DoUpdateCommsFirmware, [&](const std::vector<VARIANT*>&, VARIANT*) -> WORD {
        return ++calls == 1 ? 1161 : 0;
    });
    fake.ClearCalls();
    EXPECT_TRUE(map->DownloadComponents(control.Get(), 57600));
    EXPECT_EQ((std::vector<std::string>{"209:c5.bin", "209:c13.bin", "212:c2.bin,l57600"}), Calls());
}

TEST_F(SystemFileDownload, ArchivesOfTheWrongTypeAreSkippedOtherErrorsStopTheDownload) {
    Add(128);
    Add(11);
    // Both 128 and 11 go to the default target, where 1029 is swallowed. The result is false
    // because no download succeeded.
    fake.SetError(id::DoFileSystemDownload, 1029);
    EXPECT_FALSE(map->DownloadComponents(control.Get(), 57600));  // every download swallowed its error
    EXPECT_EQ(2u, fake.CallsTo(id::DoFileSystemDownload).size());

    // Another target: 1029 is not swallowed there, and the target goes back to 0.
    Add(22);
    Add(2);
    fake.ClearCalls();
    EXPECT_THROW(map->DownloadComponents(control.Get(), 57600), com::COleDispatchException);
    // Archives 128 and 11 are passed over again; 22 fails while target 32 is chosen. The closing
    // "237:s0" shows that the target is restored before the exception leaves, and component 2 is
    // not reached.
    EXPECT_EQ((std::vector<std::string>{"165:c128.bin", "165:c11.bin", "237:s32", "165:c22.bin", "237:s0"}), Calls());

    // 1063 is not swallowed even on the default target, so the first archive ends the download.
    fake.SetError(id::DoFileSystemDownload, 1063);
    fake.ClearCalls();
    EXPECT_THROW(map->DownloadComponents(control.Get(), 57600), com::COleDispatchException);
    EXPECT_EQ((std::vector<std::string>{"165:c128.bin"}), Calls());
}

TEST_F(SystemFileDownload, AnInstalledSystemFileDownloadsWhatItInstalled) {
    testing::RecordingAdminService service;
    // The map needs an INI file on disk, so the service is told to write one, not just record it.
    service.WriteIniFiles(true);
    testing::RecordingToolsHost host;
    ScopedToolsWindowHost scopedHost{host};
    CZLVAdminWrap admin;
    // The trailing slash is needed because the folder is used as a plain prefix, as in the
    // expected paths below.
    const std::string module = (folder / "module").string() + "/";
    fs::create_directories(module);
    // Sections 5, 8 and 128 also carry bit 9, for example 5 + 512 = 517, yet their components are
    // looked up without it. Components 5 and 128 keep the names in their file definitions.
    // Components 2 and 8 have none and take the system file's name, with the extensions .chx and
    // .stb.
    const std::string path = testing::SystemFileWriter()
                                 .Section(2, "firmware")
                                 .FileDefinition(5, 1, "Drive comms.bin")
                                 .Section(5 | (1u << 9), "comms")
                                 .Section(8 | (1u << 9), "symbols")
                                 .FileDefinition(128, 1, "base.fsa")
                                 .Section(128 | (1u << 9), "archive")
                                 .Save(folder / "Drive build 1234.msx");
    CZLVSystemFile file(path, module, admin);
    ASSERT_TRUE(file.Install(FALSE, FALSE));
    ASSERT_TRUE(map->AddSystemFile(file.GetIniPath()));
    EXPECT_TRUE(map->DownloadComponents(control.Get(), 57600));
    EXPECT_EQ((std::vector<std::string>{"165:base.fsa", "209:Drive comms.bin", "212:Drive build 1234.chx,l57600",
                                        "164:Drive build 1234.stb,Drive build 1234.stb,s8"}),
              Calls());
    // Firmware lands in a subfolder and the symbol file in the module folder itself. The map must
    // give both full paths from the INI file alone.
    EXPECT_EQ(module + "Firmware/Drive/Drive build 1234.chx", map->GetFile(2));
    EXPECT_EQ(module + "Drive build 1234.stb", map->GetFile(8));
}

}  // namespace
}  // namespace vm::vorn
