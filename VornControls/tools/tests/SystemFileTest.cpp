#include "VornControls/tools/SystemFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "VornControls/tools/testing/RecordingAdminService.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "VornControls/tools/testing/SystemFileWriter.h"
#include "common/host/PackedBlock.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// Flags are or-ed into the section's tag word above the tag itself: tag 8 with this flag is 0x208,
// and with kPacked it is 0x108.
constexpr uint32_t kRecord = 1u << 9;
constexpr uint32_t kPacked = 1u << 8;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// A failed compression is reported here and the test goes on with whatever the block holds.
std::string Packed(std::string_view data) {
    std::vector<uint8_t> block;
    EXPECT_EQ(0, host::PackedBlockCompress(reinterpret_cast<const uint8_t*>(data.data()),
                                           static_cast<uint32_t>(data.size()), &block));
    return std::string(block.begin(), block.end());
}

// Meant to be compared before and after an install, since the temporary folder may already hold
// matching files.
std::size_t TempFilesLeft() { return sys::FindFilesNoCase(sys::TempFolder(), "tmp*").size(); }

// Members are initialised in declaration order, so the paths must follow root, and each scoped
// object must follow the object it refers to. Destruction runs in reverse, which takes the scoped
// objects away before the clock and the host.
class SystemFileInstall : public ::testing::Test {
protected:
    const fs::path root = vm::testing::MakeTempFolder("msx");
    // Keeps its trailing slash because the tests append file names to it directly.
    const std::string module = (root / "module").string() + "/";
    // The folder "Drive" comes from the default title "Drive build 1234.msx": it is the part
    // before the word "build".
    const fs::path drive = root / "module" / "Firmware" / "Drive";
    const fs::path languages = root / "module" / "Languages";
    sys::ManualClock clock{0, true};  // the pauses between chunks pass at once
    sys::ScopedClock scopedClock{clock};
    RecordingToolsHost host{7};
    ScopedToolsWindowHost scopedHost{host};
    RecordingAdminService service;
    CZLVAdminWrap admin;

    // Leaves the Firmware and Languages folders out, so that the tests can see the install create
    // them.
    void SetUp() override {
        fs::create_directories(root / "in");
        fs::create_directories(module);
        // Component() and the checks for an INI file look at the disk, so recording the calls
        // alone would not be enough.
        service.WriteIniFiles(true);
    }

    // The title decides the product folder and the names of the installed files, so tests that
    // keep the default share one release.
    std::string Save(const SystemFileWriter& writer, const std::string& title = "Drive build 1234.msx") const {
        return writer.Save(root / "in" / title);
    }
    // Opens the file afresh on each call, so no reading position carries over from one install to
    // the next.
    BOOL Install(const std::string& path, BOOL force = FALSE) {
        CZLVSystemFile file(path, module, admin);
        return file.Install(FALSE, force);
    }
    // Keeps the order in which the calls were recorded.
    std::vector<AdminCall> CallsOf(const std::string& operation) const {
        std::vector<AdminCall> calls;
        for (const AdminCall& call : service.Calls())
            if (call.operation == operation) calls.push_back(call);
        return calls;
    }
    // The marker keeps a missing file apart from an empty one in a comparison.
    static std::string Content(const fs::path& path) { return sys::ReadFileContent(path).value_or("<missing>"); }
    std::string Component(const std::string& key) const {
        return profile::GetProfileString(drive / "Drive build 1234.ini", "Components", key, "<none>");
    }
};

TEST_F(SystemFileInstall, TheFirmwareGoesToTheProductsFolderAndIsRecordedThere) {
    const std::string path = Save(SystemFileWriter().Section(1, "Release notes").Section(2, "firmware image"));
    // Taken after Save() and right before the install, so that a difference can come only from the
    // install.
    const size_t tempBefore = TempFilesLeft();
    ASSERT_TRUE(Install(path));

    EXPECT_EQ("firmware image", Content(drive / "Drive build 1234.chx"));
    EXPECT_EQ("Release notes", Content(drive / "Drive build 1234.txt"));
    EXPECT_EQ("Drive build 1234.chx", Component("Firmware"));
    // The single entry is the firmware's.
    ASSERT_EQ(1u, CallsOf("ini").size());  // the text has no component name
    EXPECT_EQ(std::vector<std::string>{(drive / "Drive build 1234.chx").string()}, service.Registered());
    // The languages folder is made even though this file carries no language section.
    EXPECT_TRUE(fs::is_directory(languages));
    EXPECT_EQ(tempBefore, TempFilesLeft());

    // Installed already: nothing is written again unless forced.
    const size_t moves = CallsOf("move").size();
    // Skipping an installed release still reports success.
    EXPECT_TRUE(Install(path));
    EXPECT_EQ(moves, CallsOf("move").size());
    EXPECT_TRUE(Install(path, TRUE));
    // A forced install repeats each move of the first one, so the total doubles. Measuring the
    // first count keeps the check free of a fixed number.
    EXPECT_EQ(2 * moves, CallsOf("move").size());
}

// A file definition names the target for a later section with the same tag. Its second argument
// picks the folder: 1 is the product's folder, 2 the module folder and 4 the languages folder.
TEST_F(SystemFileInstall, SectionsReachTheirDestinations) {
    const std::string path =
        Save(SystemFileWriter()
                 .Section(8 | kRecord, "symbols")
                 .Section(9 | kRecord, "<table/>")
                 .Section(10 | kRecord, "epl")            // no sink: skipped
                 .Section(33, "unknown")                  // no sink: skipped
                 .FileDefinition(14, 4, "fr.lng")
                 .Section(14, "french")
                 .FileDefinition(15, 1, "de.lng")
                 .Section(15, "german")
                 .FileDefinition(16, 2, "it.lng")
                 .Section(16, "italian")
                 .FileDefinition(17, 3, "none.lng")        // no such folder: ignored
                 .Section(17 | kRecord, "spanish")
                 .FileDefinition(11, 4, "archive.fsa")     // a tag without a sink of its own gets one
                 .Section(11 | kRecord, "archive"));
    // Sections without a sink are passed over and do not make the install fail.
    ASSERT_TRUE(Install(path));

    EXPECT_EQ("symbols", Content(module + "Drive build 1234.stb"));
    EXPECT_EQ("<table/>", Content(module + "Drive build 1234.ptxml"));
    EXPECT_EQ("french", Content(languages / "fr.lng"));
    EXPECT_EQ("german", Content(drive / "de.lng"));
    EXPECT_EQ("italian", Content(module + "it.lng"));
    // Its definition was ignored, so tag 17 falls back to the release's own name in the product's
    // folder.
    EXPECT_EQ("spanish", Content(drive / "Drive build 1234.msx"));
    EXPECT_EQ("archive", Content(languages / "archive.fsa"));
    // Files beside the INI file are recorded by name, others by their full path.
    EXPECT_EQ(module + "Drive build 1234.stb", Component("SymbolTable"));
    EXPECT_EQ(module + "Drive build 1234.ptxml", Component("APIDefinitions"));
    // The name from the file definition is the one recorded, with its path, because the languages
    // folder is not where the INI file lies.
    EXPECT_EQ((languages / "archive.fsa").string(), Component("FileSystemArchive"));
    EXPECT_EQ("<none>", Component("EPL"));
    EXPECT_EQ("<none>", Component("Firmware"));
    // The three are the symbols, the API definitions and the archive. Tag 17 carries the record
    // flag too, but the flag adds no entry without a component name.
    EXPECT_EQ(3u, CallsOf("ini").size());  // a language pack has no component name
    EXPECT_TRUE(service.Registered().empty());  // only a firmware image is registered
}

TEST_F(SystemFileInstall, AFileDefinitionMustNameAFileInItsFolder) {
    // Covers parent steps, subfolders, absolute paths, a drive prefix, a backslash, a control
    // character and the empty name.
    for (const char* name : {"../evil.lng", "..", "sub/x.lng", "/etc/x.lng", "C:x.lng", "a\\b.lng", "x\x01.lng", ""}) {
        SCOPED_TRACE(name);
        const std::string path = Save(SystemFileWriter().FileDefinition(14, 4, name).Section(14, "pack"));
        // Forced because the INI file of the previous round is still there and would end the
        // install early.
        ASSERT_TRUE(Install(path, TRUE));
        // The section keeps its own destination, the system file's name in the product's folder.
        EXPECT_EQ("pack", Content(drive / "Drive build 1234.msx"));
        // Without this the next round could pass on the file left by this one.
        fs::remove(drive / "Drive build 1234.msx");
    }
    EXPECT_EQ(std::vector<fs::path>{}, sys::FindFilesNoCase(root, "*.lng"));
    EXPECT_EQ(std::vector<fs::path>{}, sys::FindFilesNoCase(languages, "*"));

    // A space is allowed, while two dots in a row are refused even in the middle of a name, as in
    // "a..b".
    const struct {
        const char* name;
        bool bare;
    } cases[] = {{"fr.lng", true}, {"Deutsch 2.lng", true}, {"a..b", false}, {"a/b", false}, {"a:b", false},
                 {"tab\t", false}, {"del\x7f", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(c.bare, IsBareFileName(c.name)) << c.name;
}

TEST_F(SystemFileInstall, APackedSectionIsUnpackedOnlyWhenItsBlockIsSound) {
    const std::string symbols(3000, 'S');
    // The packed flag is stripped in choosing the destination: the data still lands where tag 8
    // puts symbols.
    ASSERT_TRUE(Install(Save(SystemFileWriter().Section(8 | kPacked, Packed(symbols)))));
    EXPECT_EQ(symbols, Content(module + "Drive build 1234.stb"));

    std::string shortBlock = Packed(symbols);
    shortBlock.pop_back();  // the block no longer fills its section
    std::string inflated = Packed(symbols);
    inflated[8] = '\xff';  // states far more than its data can give
    inflated[9] = '\xff';
    inflated[10] = '\xff';
    std::string corrupt = Packed(std::string(3000, 'S'));
    corrupt[12] = '\xff';  // the first item becomes a back-reference before the start
    corrupt[13] = '\xff';
    // The last block has only four bytes and so ends before offset 8, where the stated size is
    // altered in the second one.
    for (const std::string& block : {shortBlock, inflated, corrupt, std::string("tiny")}) {
        // Removes the INI file of the sound install above; otherwise the release would count as
        // installed and Install() would return TRUE without reading the bad block.
        fs::remove_all(drive);
        // The sound firmware section comes first, to show that one bad section is enough to fail
        // the whole release.
        const std::string path = Save(SystemFileWriter().Section(2, "firmware").Section(8 | kPacked, block));
        EXPECT_FALSE(Install(path));
        EXPECT_FALSE(fs::exists(drive / "Drive build 1234.ini"));  // not marked installed
    }
}

TEST_F(SystemFileInstall, ReadingEndsQuietlyAtABadHeaderALongSectionOrTheFileEnd) {
    // Goes in front of each bad part, so that every case has one section which must survive the
    // stop.
    const std::string good = SystemFileWriter().Section(1, "text").Bytes();
    // A file definition packs its target into the header word: tag 14 with folder 4 is 6 | (14 <<
    // 16) | (4 << 24), or 0x040E0006. Two of the cases leave out one of these parts. The length
    // 0xFFFFFFFF is -1 when read as signed, and 0x500000 is one more than the longest length
    // accepted. In the case of truncated data, the section appended below is too short to make up
    // the promised 100 bytes.
    const struct {
        const char* what;
        std::string rest;
    } cases[] = {
        {"tag 5 with bit 16", SystemFileWriter().Section(5 | (1u << 16), "x").Bytes()},
        {"tag 6 without a folder", SystemFileWriter().Section(6 | (14u << 16), "fr.lng").Bytes()},
        {"tag 6 without a tag", SystemFileWriter().Section(6 | (4u << 24), "fr.lng").Bytes()},
        {"negative length", SystemFileWriter().Header(2, 0xFFFFFFFFu).Raw("firmware").Bytes()},
        {"over-long section", SystemFileWriter().Header(2, 0x500000).Raw("firmware").Bytes()},
        {"truncated data", SystemFileWriter().Header(2, 100).Raw("firmware").Bytes()},
        {"truncated header", std::string("\x02\0\0\0\x08", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears both the installed mark and the text file, which would otherwise satisfy the next
        // case.
        fs::remove_all(drive);
        const std::string path =
            Save(SystemFileWriter().Raw(good).Raw(c.rest).Section(2, "firmware after the stop"));
        // What was read before the stop counts as a complete install.
        EXPECT_TRUE(Install(path));
        EXPECT_EQ("text", Content(drive / "Drive build 1234.txt"));
        EXPECT_FALSE(fs::exists(drive / "Drive build 1234.chx"));
    }
    // The longest section allowed is read.
    const std::string longest(0x4FFFFF, 'L');
    // Forced because the last case left this title installed.
    ASSERT_TRUE(Install(Save(SystemFileWriter().Section(2, longest)), TRUE));
    EXPECT_EQ(longest.size(), fs::file_size(drive / "Drive build 1234.chx"));
    // Nothing written at all.
    EXPECT_FALSE(Install(Save(SystemFileWriter()), TRUE));
}

TEST_F(SystemFileInstall, ASectionThatDoesNotReachItsPlaceLeavesTheReleaseNotInstalled) {
    const std::string path = Save(SystemFileWriter().Section(1 | kRecord, "text").Section(2, "firmware").Section(8 | kRecord, "symbols"));
    // One result is used up per move: 0 lets the first succeed and 5 fails the second.
    service.FailNextMoves({0, 5});  // the text moves, the firmware does not
    EXPECT_FALSE(Install(path));
    EXPECT_FALSE(fs::exists(drive / "Drive build 1234.ini"));
    // Recording and registering are withheld from the whole release, so the symbols section after
    // the failed one gets no entry either.
    EXPECT_TRUE(CallsOf("ini").empty());
    EXPECT_TRUE(service.Registered().empty());

    // Not marked installed, so the next install without force writes it all.
    ASSERT_TRUE(Install(path));
    EXPECT_EQ("firmware", Content(drive / "Drive build 1234.chx"));
    EXPECT_EQ("Drive build 1234.chx", Component("Firmware"));
    EXPECT_EQ(module + "Drive build 1234.stb", Component("SymbolTable"));

    // Without the administration object nothing is moved and nothing is recorded.
    service.RefuseConnections(true);
    // Created after the refusal is switched on, because the fixture's own object has already
    // served installs.
    CZLVAdminWrap refused;
    fs::remove_all(drive);
    // Built by hand since the Install() helper passes the fixture's object.
    CZLVSystemFile file(path, module, refused);
    EXPECT_FALSE(file.Install(FALSE, TRUE));
    EXPECT_FALSE(fs::exists(drive / "Drive build 1234.ini"));
}

TEST_F(SystemFileInstall, ATitleWithoutBuildOrAMissingFileInstallsNothing) {
    const std::string path = Save(SystemFileWriter().Section(2, "firmware"), "Drive 1234.msx");
    EXPECT_FALSE(Install(path));
    // The title is turned down before the administration service is asked for anything.
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_FALSE(fs::exists(root / "module" / "Firmware" / "Drive"));

    try {
        // The title itself is valid, so the missing file is the one reason left to fail. The
        // exception comes from the constructor, before any install.
        CZLVSystemFile missing((root / "in" / "gone build 1.msx").string(), module, admin);
        FAIL() << "opened a missing file";
    } catch (const CFileException& e) {
        EXPECT_EQ(ENOENT, e.m_lOsError);
    }
}

// The folder name loses the spaces before "BUILD", while the file names keep the title as written,
// double space included.
TEST_F(SystemFileInstall, TheTitleNamesTheFolderAndTheFiles) {
    // "build" in any case; the upper-case extension is taken as the lower-case one.
    ASSERT_TRUE(Install(Save(SystemFileWriter().Section(2, "fw"), "Tavrix PCI  BUILD 77.MSX")));
    const fs::path folder = root / "module" / "Firmware" / "Tavrix PCI";
    EXPECT_EQ("fw", Content(folder / "Tavrix PCI  BUILD 77.chx"));
    EXPECT_EQ("Tavrix PCI  BUILD 77.chx",
              profile::GetProfileString(folder / "Tavrix PCI  BUILD 77.ini", "Components", "Firmware"));
}

TEST_F(SystemFileInstall, AFourByteTargetFormatGoesToTheCatalogue) {
    const std::string title = "Tavrix PCI Build 1234.msx";
    // The explicit length is needed because the bytes contain NULs, at which a plain literal would
    // end.
    std::string eight("\x0d\0\0\0\0\0\0\0", 8);
    // The text section gives the install something to write, as a release that writes nothing
    // fails.
    ASSERT_TRUE(Install(Save(SystemFileWriter().Section(12, eight).Section(1, "t"), title)));
    EXPECT_FALSE(fs::exists(module + "Firmware.xml"));  // only a 4-byte section counts

    // Forced because the eight-byte variant has already installed this title. The bytes 0d 00 00
    // 00 are 13 in little-endian order.
    ASSERT_TRUE(Install(Save(SystemFileWriter().Section(12, std::string("\x0d\0\0\0", 4)).Section(1, "t"), title), TRUE));
    int32_t format = 0;
    // The catalogue is asked with the full title, extension included.
    EXPECT_TRUE(CFirmwareCatalogue(module).GetFirmwareTargetFormat(title, format));
    EXPECT_EQ(13, format);
}

TEST_F(SystemFileInstall, TheCompilerLibraryItBringsIsInstalledByVersion) {
    // value() throws if the stub library cannot be read, so the test fails here and not at a later
    // comparison.
    const std::string library = sys::ReadFileContent(VORN_STUB_13_5).value();
    ASSERT_TRUE(Install(Save(SystemFileWriter().Section(3, library))));
    EXPECT_FALSE(fs::exists(module + "VornCompiler.dll"));
    // The suffix 13 becomes part of the file name, so the plain library name stays free.
    EXPECT_EQ(library, Content(module + "VornCompiler13.dll"));
    // Registration uses the final path in the module folder.
    EXPECT_EQ(std::vector<std::string>{module + "VornCompiler13.dll"}, service.Registered());
}

TEST_F(SystemFileInstall, SectionTextAndProgress) {
    std::string text(5000, 'x');
    text[4000] = '\0';
    // Two sections share tag 1, and the first one found supplies the text. The firmware before it
    // has to be passed over, which shows in the progress below.
    const std::string path = Save(SystemFileWriter().Section(2, "fw").Section(1, text).Section(1, "second"));
    CZLVSystemFile file(path, module, admin);
    std::string read;
    // The last argument asks for the progress window.
    ASSERT_TRUE(file.ReadSectionText(1, read, TRUE));
    EXPECT_EQ(std::string(4000, 'x'), read);  // up to its NUL; the reading stops once the sink is done

    ASSERT_EQ(1u, host.WindowCount());
    const ProgressWindowRecord window = host.Window(0);
    // The owner is the handle given to the fixture's host.
    EXPECT_EQ(7u, window.owner);
    EXPECT_TRUE(window.destroyed);
    // One update before each chunk of 2048 bytes: the 2-byte firmware, then the 5000-byte text.
    EXPECT_EQ((std::vector<std::string>{"", "Downloaded 0k of 0k...", "Downloaded 0k of 4k...",
                                        "Downloaded 2k of 4k...", "Downloaded 4k of 4k..."}),
              window.texts);
    // Positions are rounded percentages of the section: 2048 of 5000 is 40.96 and becomes 41, 4096
    // of 5000 is 81.92 and becomes 82.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 41, 82}), window.positions);
    EXPECT_TRUE(service.Calls().empty());

    // Uses the same object again, so a reading must start over from the first section and not
    // where the last one stopped.
    ASSERT_TRUE(file.ShowTextSection(FALSE));
    EXPECT_EQ(std::vector<std::string>{std::string(4000, 'x')}, host.Messages());
    // The count is unchanged: passing FALSE opens no second progress window.
    EXPECT_EQ(1u, host.WindowCount());
}

}  // namespace
}  // namespace vm::vorn::testing
