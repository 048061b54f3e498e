/*
 * Tests reading the version exports of compiler libraries and installing such a library under a
 * name that carries its target format. Real stub libraries are copied into temporary folders, so
 * loading, links and file modes are exercised on disk, while moves and registrations go to a
 * recording service. An install first decides whether VornCompiler.dll replaces the versioned
 * library, then registers the versioned ones found in the folder. The second step also runs when
 * the first moves nothing, but neither runs without rights.
 */
#include "VornControls/tools/CompilerLibrary.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VornControls/tools/testing/RecordingAdminService.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// Compiler libraries built for these tests: target format 13 with versions 5 and 4, and version 7
// without a target-format export.
const fs::path kStub13v5 = VORN_STUB_13_5;
// Same target format as the stub above but an older version, so both map to VornCompiler13.dll and
// the version alone decides.
const fs::path kStub13v4 = VORN_STUB_13_4;
// Has no format export, so its format reads as -1 and no versioned name can be formed from it.
const fs::path kStubNoFormat = VORN_STUB_NOFORMAT;

// Copies a stub under the given name and returns its path, which lets the tables call it in place.
// The mode is set after the copy, so it does not depend on the permissions of the built stub.
std::string Put(const fs::path& folder, const std::string& name, const fs::path& library, mode_t mode = 0755) {
    const fs::path path = folder / name;
    fs::copy_file(library, path, fs::copy_options::overwrite_existing);
    ::chmod(path.c_str(), mode);
    return path.string();
}

struct Version {
    SHORT format;
    SHORT version;
    bool operator==(const Version&) const = default;
};

// Starts from zeros, so an expected {-1, -1} shows that ReadCompilerVersion wrote both values and
// did not just leave them.
Version Read(const std::string& path) {
    Version v{0, 0};
    ReadCompilerVersion(path, v.format, v.version);
    return v;
}

// The two exports are read independently: without a format export the library still gives version
// 7 beside format -1. A file that cannot be used gives -1 for both.
TEST(CompilerLibrary, ReadsTheVersionExportsOfASafeLibrary) {
    const fs::path folder = vm::testing::MakeTempFolder("compiler-read");
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before anything reads it. The mode set next is an accepted one, which leaves the content as
    // the only reason for the -1 values.
    std::ofstream(folder / "text.dll") << "not a library";
    ::chmod((folder / "text.dll").c_str(), 0644);
    // The target itself is a valid stub with an accepted mode, so only the link can cause the
    // refusal.
    fs::create_symlink(Put(folder, "linked.dll", kStub13v5), folder / "link.dll");
    const struct {
        std::string path;
        Version expected;
    } cases[] = {
        {Put(folder, "a.dll", kStub13v5), {13, 5}},
        {Put(folder, "b.dll", kStub13v4), {13, 4}},
        {Put(folder, "c.dll", kStubNoFormat), {-1, 7}},
        {(folder / "text.dll").string(), {-1, -1}},
        {(folder / "missing.dll").string(), {-1, -1}},
        {(folder / "link.dll").string(), {-1, -1}},                    // not loaded through a link
        {Put(folder, "open.dll", kStub13v5, 0775), {-1, -1}},           // nor when others may change it
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Read(c.path)) << c.path;
}

// A versioned name is VornCompiler in any letter case, then digits only and at least one, then
// .dll as the end of the name. A sign, a letter among the digits or a further extension rules it
// out.
TEST(CompilerLibrary, VersionedNames) {
    const struct {
        const char* name;
        bool versioned;
    } cases[] = {
        {"VornCompiler13.dll", true}, {"vorncompiler7.DLL", true},   {"VornCompiler.dll", false},
        {"VornCompilerX.dll", false}, {"VornCompiler1a.dll", false}, {"VornCompiler13.dll.bak", false},
        {"VornCompiler-1.dll", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.versioned, IsVersionedCompilerLibraryName(c.name)) << c.name;
}

// Members are built in the order they are declared, and several depend on earlier ones: the paths
// on the folder, the scoped clock on the clock. The wrapper comes after the service, so it is
// destroyed while the service still exists.
class InstallCompilerLibrary : public ::testing::Test {
protected:
    const fs::path folder = vm::testing::MakeTempFolder("compiler-install");
    // Ends with a slash because file names are simply appended to it.
    const std::string module = folder.string() + "/";
    const std::string source = module + "VornCompiler.dll";
    const std::string versioned = module + "VornCompiler13.dll";
    // Waits of the move retries pass at once.
    sys::ManualClock clock{0, true};
    sys::ScopedClock scoped{clock};
    RecordingAdminService service;
    CZLVAdminWrap admin;

    // Gives the recorded moves as "from -> to" in call order. Attempts that failed are included,
    // which is how the retry test counts them.
    std::vector<std::string> Moves() const {
        std::vector<std::string> moves;
        for (const AdminCall& call : service.Calls())
            if (call.operation == "move") moves.push_back(call.args.at(0) + " -> " + call.args.at(1));
        return moves;
    }
};

// The name comes from the library's own format: 13 gives VornCompiler13.dll. Registration follows
// the move, so the service is given the new path and not the source.
TEST_F(InstallCompilerLibrary, ANewerLibraryBecomesTheVersionedOneAndIsRegistered) {
    Put(folder, "VornCompiler.dll", kStub13v5);
    InstallCompilerLibraryFile(module, admin);
    EXPECT_EQ(std::vector<std::string>{source + " -> " + versioned}, Moves());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ((Version{13, 5}), Read(versioned));
    EXPECT_EQ(std::vector<std::string>{versioned}, service.Registered());
}

// The rule is "not older": version 5 over version 5 is still moved, and the existing target does
// not prevent it.
TEST_F(InstallCompilerLibrary, AnEqualVersionReplacesTheInstalledOne) {
    Put(folder, "VornCompiler13.dll", kStub13v5);
    Put(folder, "VornCompiler.dll", kStub13v5);
    InstallCompilerLibraryFile(module, admin);
    EXPECT_EQ(1u, Moves().size());
    EXPECT_FALSE(fs::exists(source));
}

// Version 4 against the installed 5 leaves both files as they are. Registration does not depend on
// a move, so the installed library is registered once more.
TEST_F(InstallCompilerLibrary, AnOlderLibraryIsNotMovedButTheInstalledOnesAreRegisteredAgain) {
    Put(folder, "VornCompiler13.dll", kStub13v5);
    Put(folder, "VornCompiler.dll", kStub13v4);
    InstallCompilerLibraryFile(module, admin);
    EXPECT_TRUE(Moves().empty());
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ((Version{13, 5}), Read(versioned));
    EXPECT_EQ(std::vector<std::string>{versioned}, service.Registered());
}

// Its version 7 is higher than the installed 4, but with format -1 there is no matching target to
// compare it with.
TEST_F(InstallCompilerLibrary, ALibraryOfUnknownFormatIsNotMoved) {
    Put(folder, "VornCompiler13.dll", kStub13v4);
    Put(folder, "VornCompiler.dll", kStubNoFormat);
    InstallCompilerLibraryFile(module, admin);
    EXPECT_TRUE(Moves().empty());
    EXPECT_EQ(std::vector<std::string>{versioned}, service.Registered());
}

// With mode 0777 its versions are not read, so there is no target name, and the folder has no
// versioned library to register either.
TEST_F(InstallCompilerLibrary, ASourceOthersMayChangeIsNeitherLoadedNorMoved) {
    Put(folder, "VornCompiler.dll", kStub13v5, 0777);
    InstallCompilerLibraryFile(module, admin);
    EXPECT_TRUE(Moves().empty());
    EXPECT_TRUE(service.Registered().empty());
}

// The files are set up so that an upgrade from 4 to 5 would take place if rights were given; the
// unchanged version 4 shows that the check comes first.
TEST_F(InstallCompilerLibrary, WithoutRightsNothingIsReadMovedOrRegistered) {
    service.RefuseConnections(true);
    Put(folder, "VornCompiler13.dll", kStub13v4);
    Put(folder, "VornCompiler.dll", kStub13v5);
    InstallCompilerLibraryFile(module, admin);
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_EQ((Version{13, 4}), Read(versioned));
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(InstallCompilerLibrary, AMoveIsTriedThreeTimes) {
    Put(folder, "VornCompiler.dll", kStub13v5);
    // Exactly as many failures as there are attempts: the queue is used up, the source stays, and
    // no versioned library exists to be registered.
    service.FailNextMoves({kAdminSharingViolation, kAdminSharingViolation, kAdminSharingViolation});
    InstallCompilerLibraryFile(module, admin);
    EXPECT_EQ(3u, Moves().size());
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(service.Registered().empty());

    // Moves() keeps counting over both installs: three failed attempts before, then one failure
    // and one success, which makes five.
    service.FailNextMoves({kAdminSharingViolation});
    InstallCompilerLibraryFile(module, admin);
    EXPECT_EQ(5u, Moves().size());  // the second attempt moved it
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(std::vector<std::string>{versioned}, service.Registered());
}

// There is no VornCompiler.dll here, so only the registration step has work to do. Each refused
// entry breaks a single condition, and the rest of it would pass.
TEST_F(InstallCompilerLibrary, OnlyVersionedLibrariesClosedToOthersAreRegistered) {
    Put(folder, "VornCompiler13.dll", kStub13v5);
    Put(folder, "vorncompiler9.DLL", kStub13v4);
    Put(folder, "VornCompilerX.dll", kStub13v4);            // not a versioned name
    Put(folder, "VornCompiler8.dll", kStub13v4, 0666);      // others may change it
    // Points to a library that is itself registered, so the entry is left out for being a link and
    // not for its content.
    fs::create_symlink(versioned, folder / "VornCompiler7.dll");  // a link
    fs::create_directory(folder / "VornCompiler6.dll");           // a folder
    InstallCompilerLibraryFile(module, admin);
    // The comparison is on order as well as content, and it keeps the name as spelled on disk,
    // with its lower-case start and upper-case extension.
    EXPECT_EQ((std::vector<std::string>{versioned, module + "vorncompiler9.DLL"}), service.Registered());
}

}  // namespace
}  // namespace vm::vorn::testing
