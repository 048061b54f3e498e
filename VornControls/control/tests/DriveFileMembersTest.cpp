// Language packs, system files and captured channels through the control's dispatch interface
// over a recording sequencer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SequencerControlTest.h"
#include "VornControls/tools/testing/RecordingAdminService.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// Checks the control members for language packs, captured channels and system files by calling
// them by name, as a container would, then comparing the returned HRESULT with the calls the
// sequencer recorded. A test plants failures in seq->results by call name, and the order and
// number of entries in seq->calls show how far a member got before it gave up. The fixture puts a
// manual clock in place for each test, so the language pack's start-up wait is measured on that
// clock.
class DriveFileMembersTest : public SequencerControlTest {
protected:
    vm::sys::ManualClock clock{0, true};
    // Declared after the clock it refers to, so it is destroyed first.
    vm::sys::ScopedClock installed{clock};
};

TEST_F(DriveFileMembersTest, ALanguagePackIsCheckedThenProgrammedThroughTheBootLoader) {
    ASSERT_EQ(S_OK, f.control->ConnectServer());  // a serial drive: its link stays as it is
    ASSERT_EQ(S_OK, Call("DoUpdateLanguagePack", {Variant("german.lpk")}));
    EXPECT_EQ((std::vector<std::string>{"CheckLanguagePackFile(german.lpk)", "StartBootloader(1)",
                                        "DownloadLanguagePack(german.lpk,0x00001234,B)"}),
              seq->calls);
    // The drive is given its start-up time before the member returns.
    EXPECT_GE(clock.NowMs(), 5000u);

    // The code planted in a step is the code raised, and the count shows that later steps are
    // skipped: a failing StartBootloader leaves two calls, the check and itself.
    struct Case {
        const char* failing;
        int16_t code;
        std::size_t calls;
    } cases[] = {{"CheckLanguagePackFile", 1161, 1}, {"StartBootloader", 1062, 2}, {"DownloadLanguagePack", 1163, 3}};
    for (const Case& c : cases) {
        // Assigning the whole map drops the previous case's failure, so one step fails per round.
        seq->results = {{c.failing, c.code}};
        EXPECT_EQ(Raised(c.code), Call("DoUpdateLanguagePack", {Variant("german.lpk")})) << c.failing;
        EXPECT_EQ(c.calls, seq->calls.size()) << c.failing;
    }
    EXPECT_EQ(Raised(1127), CallUnlinked("DoUpdateLanguagePack", {Variant("german.lpk")}));
}

TEST_F(DriveFileMembersTest, ACapturedChannelComesBackAsAtMostTheCapturedPoints) {
    seq->capturePoints = 100;
    seq->reals = std::vector<float>(100, 2.5f);
    OutputSlots out(1);
    // At gives a read-only view; the slot itself is not const, so the test may fill it.
    VARIANT& slot = const_cast<VARIANT&>(out.At(0));
    slot.vt = VT_BSTR;
    slot.bstrVal = SysAllocString("old");  // replaced, and not leaked
    // 500 points are asked for and 100 are captured, so the smaller number goes to the sequencer
    // and sizes the array.
    ASSERT_EQ(S_OK, Call("DoCaptureChannelUpload", {Variant(SHORT{2}), out.Ref(0), Variant(SHORT{500})}));
    EXPECT_EQ((std::vector<std::string>{"GetCaptureNumPoints()", "DoCaptureChannelUpload(2,100)"}), seq->calls);
    EXPECT_EQ(VT_ARRAY | VT_R4, out.At(0).vt);
    EXPECT_EQ(std::vector<float>(100, 2.5f), ArrayElements<float>(out.At(0)));

    // A link without the upload leaves zeros; any other failure is not data.
    seq->results["DoCaptureChannelUpload"] = 1062;
    // Code 1062 is tolerated here: 3 points asked for out of 100 captured give three zeros,
    // replacing the earlier 100 values.
    ASSERT_EQ(S_OK, Call("DoCaptureChannelUpload", {Variant(SHORT{2}), out.Ref(0), Variant(SHORT{3})}));
    EXPECT_EQ(std::vector<float>(3, 0.0f), ArrayElements<float>(out.At(0)));
    seq->results["DoCaptureChannelUpload"] = 1010;
    EXPECT_EQ(Raised(1010), Call("DoCaptureChannelUpload", {Variant(SHORT{2}), out.Ref(0), Variant(SHORT{3})}));
    seq->results.clear();

    struct Case {
        const char* what;
        int16_t points;
        SHORT size;
        HRESULT expected;
    } refusals[] = {
        {"nothing asked for", 100, 0, Raised(1110)},
        {"nothing captured", 0, 50, Raised(1110)},
        {"negative size", 100, -1, Raised(1066)},
        {"negative point count", -5, 10, Raised(1066)},
    };
    // The point count is read even when the requested size is already unusable, and the upload is
    // never requested. Zero on either side raises 1110, a negative number 1066.
    for (const Case& c : refusals) {
        seq->capturePoints = c.points;
        EXPECT_EQ(c.expected, Call("DoCaptureChannelUpload", {Variant(SHORT{2}), out.Ref(0), Variant(c.size)})) << c.what;
        EXPECT_EQ((std::vector<std::string>{"GetCaptureNumPoints()"}), seq->calls) << c.what;
    }
    EXPECT_EQ(Raised(1127), CallUnlinked("DoCaptureChannelUpload", {Variant(SHORT{2}), out.Ref(0), Variant(SHORT{3})}));
}

TEST_F(DriveFileMembersTest, ASystemFileNeedsInstallRightsAndAFileThatInstalls) {
    const fs::path folder = vm::testing::MakeTempFolder("sysfile");
    const std::string missing = (folder / "Drive build 1.msx").string();
    EXPECT_EQ(Raised(1087), Call("DoDownloadVornSystemFile", {Variant(missing)}));

    // With this object alive the same missing path gets past the rights check, and the answer
    // changes from 1087 to 1063.
    RecordingAdminService service;
    EXPECT_EQ(Raised(1063), Call("DoDownloadVornSystemFile", {Variant(missing)}));
    // A file whose title names no build does not install, and nothing is downloaded from an older
    // installed copy.
    const fs::path unnamed = folder / "Drive.msx";
    // The temporary stream closes at the end of the statement, so the 16 bytes are written before
    // the call.
    std::ofstream(unnamed, std::ios::binary) << std::string(16, '\0');
    EXPECT_EQ(Raised(1028), Call("DoDownloadVornSystemFile", {Variant(unnamed.string())}));
    EXPECT_TRUE(seq->calls.empty());
}

}  // namespace
}  // namespace vm::vorn::testing
