// API values through the control's dispatch interface: one instance read and written with its
// argument and value conversions, and whole value tables written from and read into API definition
// table documents, against the scripted classic controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScriptedControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/tools/APIDefinitionTable.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/ZelvaneMutex.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;
using vm::host::CTakeMutex;

// Builds the automation date through DateFromParts, so the tests can write calendar parts instead
// of day counts. The last part is fixed at 0, because the expected date words go no finer than the
// second.
DATE DateOf(int year, int month, int day, int hour, int minute, int second) {
    DATE date = 0;
    vm::com::DateFromParts(vm::com::DateParts{year, month, day, hour, minute, second, 0}, &date);
    return date;
}

// Without a time the date is midnight, so DateVariant(2000, 1, 1) has zero hour, minute and second
// bits in its expected word.
Variant DateVariant(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return Variant::Date(DateOf(year, month, day, hour, minute, second));
}

Variant BoolVariant(bool value) {
    Variant v;
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1. The boolean case of the put test relies on this: the control has
    // to send the word 1 for it, not 0xFFFFFFFF.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// A definition table document: an axis argument (0 to 3); "Gain" (family 3, number 7) kept in the
// controller's tables and instanced over the axis, "Trim" (3, 8) instanced but volatile, "Mode"
// (4, 1) kept and without arguments.
struct TableDocument {
    // The keyword of the axis argument. The upload test uses the same number as the key of the
    // scripted argument values and expects it as the single word of request 915.
    static constexpr uint16_t kAxis = 11;
    CAPIDefinitionTable table;

    TableDocument() {
        // The argument must be in the table before the definitions are added, because Gain and
        // Trim are both given the pointer that the lookup below returns. The table takes ownership
        // through the unique_ptr.
        table.SetArgument(std::make_unique<CAPIArgumentDefinition>(kAxis, "Axis", "", 0, Variant(SHORT(0)), Variant(SHORT(3))));
        CTakeMutex lock(nullptr, false);
        CAPIArgumentDefinition* axis = table.LookupArgument(kAxis, lock);
        Add(100, "Gain", kAPIAttributeInstanced, kAPIStorageNonVolatile, 3, 7, axis);
        Add(101, "Trim", kAPIAttributeInstanced, 0, 3, 8, axis);
        Add(102, "Mode", kAPIAttributeInstanced, kAPIStorageNonVolatile, 4, 1, nullptr);
    }
    // Builds one definition and hands it to the table. A null argument gives a definition with one
    // instance, addressed by an empty argument list, as Mode is.
    void Add(uint16_t keyword, const char* name, uint16_t attributes, uint16_t storage, uint16_t family, uint16_t number,
             CAPIArgumentDefinition* argument) {
        auto d = std::make_unique<CAPIDefinition>(keyword, name, "", attributes, storage, 0, family, number);
        if (argument) d->AddArgument(argument);
        // Type 1 is the code that the writes carry for a LONG, as in the fourth word of {3, 7, 1,
        // 1, 1, 0, 10}. The limits are -1000 and 1000, so test values should stay between them.
        d->AddValueDefinition(std::make_unique<CAPIValueDefinition>("", 1, Variant(LONG(-1000)), Variant(LONG(1000)),
                                                                    Variant(LONG(0)), 0));
        // Done once the argument and the value definition are attached, since the instances follow
        // from them. With the axis running from 0 to 3, Gain can be addressed with {0} to {3}.
        d->ResizeInstances();
        table.SetDefinition(keyword, std::move(d));
    }
    // The arguments pick the instance: {2} is axis 2 of Gain, {} the single instance of Mode. The
    // keyword must still have a definition, as the looked-up pointer is used directly. A test that
    // removes definitions may set values just for those that remain.
    void SetValue(uint16_t keyword, std::vector<int32_t> args, LONG value) {
        CTakeMutex lock(nullptr, false);
        table.LookupDefinition(keyword, lock)->SetInstanceValue(args, Variant(value));
    }
    // Writes the document to the path and returns the path as the string the dispatch members
    // take. A failed save marks the test as failed but does not end it, so later expectations may
    // fail as a consequence.
    std::string Save(const fs::path& path) {
        EXPECT_TRUE(table.SaveToXML(path.string(), true, FamilyIndexSet{}, FamilyIndexSet{}));
        return path.string();
    }
};

class APIValueMembersTest : public ScriptedControlTest {
protected:
    // The base class sets up first, then the test gets its own temporary folder, so tables saved
    // by one test are not picked up by another.
    void SetUp() override {
        ScriptedControlTest::SetUp();
        folder = vm::testing::MakeTempFolder("apivalues");
    }
    // Returns an empty list when the keyword was never requested. The put test uses this: a
    // refused value expects {} and so proves that nothing was sent.
    std::vector<uint32_t> LastWords(KeywordId keyword) const {
        const auto requests = controller->RequestsOf(keyword);
        return requests.empty() ? std::vector<uint32_t>{} : requests.back().words;
    }
    // The API value writes: family, index, arguments and value words.
    std::vector<std::vector<uint32_t>> Writes() const {
        std::vector<std::vector<uint32_t>> writes;
        // Reads and writes of a value share keyword 834, so the write flag has to separate them.
        for (const auto& r : controller->RequestsOf(834))
            if (r.write) writes.push_back(r.words);
        return writes;
    }
    HRESULT Download(const std::string& file) { return Call("DoAPIValueTableDownload", {Variant(SHORT{0}), Variant(file)}); }

    fs::path folder;
};

// Runs one read per argument type and compares the words sent with {family, index, argument count,
// arguments}. The get drops a 16-bit integer, while the put in the next test sends it, so the two
// conversions must not be merged.
TEST_F(APIValueMembersTest, TheGetSendsTheArgumentsItsTypeAllows) {
    controller->apiValues[{2, 3, {}}] = {2, {FloatBits(1.5f)}};
    struct Case {
        const char* what;
        Variant args;
        std::vector<uint32_t> words;  // the argument words sent
    };
    // Integers and reals go as their 32-bit patterns, so -4 becomes 0xFFFFFFFC. Text is packed
    // four characters to a word with the first in the lowest byte: "abcd" gives 0x64636261, and
    // its terminating zero needs a second word, 0.
    const Case cases[] = {
        {"nothing", Variant(), {}},
        {"a 16-bit integer", Variant(SHORT{-4}), {}},
        {"a 32-bit integer", Variant(LONG{-4}), {0xFFFFFFFCu}},
        {"a real", Variant(FLOAT{2.0f}), {FloatBits(2.0f)}},
        {"a text", Variant("abcd"), {0x64636261u, 0}},
        {"a real array", VariantArray<float>(VT_R4, {1.0f, 2.0f, 3.0f}), {FloatBits(1.0f), FloatBits(2.0f), FloatBits(3.0f)}},
        {"an integer array", VariantArray<int32_t>(VT_I4, {7, -1}), {7, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> args;
        // The scripted controller looks values up by signed arguments, so the expected words are
        // converted back. 0xFFFFFFFC is registered as -4, and the read then finds its answer.
        for (uint32_t w : c.words) args.push_back(static_cast<int32_t>(w));
        controller->apiValues[{2, 3, args}] = {2, {FloatBits(1.5f)}};
        Variant value;
        ASSERT_EQ(S_OK, Get("APIValue", {Variant(SHORT{0}), Variant(SHORT{2}), Variant(SHORT{3}), c.args}, &value));
        std::vector<uint32_t> expected = {2, 3, static_cast<uint32_t>(c.words.size())};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(expected, LastWords(834));
        // The scripted answer has type code 2, which must come back as a VT_R4 holding the same
        // bits.
        ASSERT_EQ(VT_R4, value.vt);
        EXPECT_EQ(1.5f, value.fltVal);
    }
    // An array of another element type is refused before anything is sent, even without a link.
    const std::size_t sent = controller->requests.size();
    Variant value;
    EXPECT_EQ(E_INVALIDARG, Get("APIValue", {Variant(SHORT{0}), Variant(SHORT{2}), Variant(SHORT{3}),
                                             VariantArray<int16_t>(VT_I2, {1, 2})}, &value));
    EXPECT_EQ(sent, controller->requests.size());
    // A second control without a link shows the order of the checks in a get: the argument's type
    // is examined first, the link afterwards.
    ControlFixture unlinked;
    const DISPID id = IdOf(unlinked.Dispatch(), "APIValue");
    EXPECT_EQ(E_INVALIDARG, vm::com::GetProperty(unlinked.Dispatch(), id, &value,
                                                 {Variant(SHORT{0}), Variant(SHORT{2}), Variant(SHORT{3}),
                                                  VariantArray<int16_t>(VT_I2, {1})}));
    // With an argument that passes the type check, the missing link is the next thing found, hence
    // 1127 instead of E_INVALIDARG.
    EXPECT_EQ(Raised(1127), vm::com::GetProperty(unlinked.Dispatch(), id, &value,
                                                 {Variant(SHORT{0}), Variant(SHORT{2}), Variant(SHORT{3}), Variant()}));
    // The controller's answer is raised as it comes.
    EXPECT_EQ(Raised(3), Get("APIValue", {Variant(SHORT{0}), Variant(SHORT{9}), Variant(SHORT{9}), Variant()}, &value));
}

// Each case clears the request log, puts one value and compares the result, the words and the
// number of requests. Integer arguments of both sizes are sent here; real and text arguments are
// dropped and counted as 0, yet the put still succeeds.
TEST_F(APIValueMembersTest, ThePutConvertsTheValueAndItsArguments) {
    struct Case {
        const char* what;
        Variant args;
        Variant value;
        HRESULT result;
        std::vector<uint32_t> words;  // family, index, argument count, type, value count, arguments, value
    };
    // A text value starts with its word count: "abcde" with its zero takes two words, so the value
    // count is 3. Dates are packed from the top as year minus 2000 (6 bits), month (4), day (5),
    // hour (5), minute (6) and second (6). 2000-01-01 sets bit 22 for the month and bit 17 for the
    // day, 0x00420000. Six year bits reach 63, which is why 2063 is the last year.
    const Case cases[] = {
        {"a 16-bit integer on a 16-bit argument", Variant(SHORT{-2}), Variant(SHORT{-5}), S_OK,
         {2, 3, 1, 0, 1, 0xFFFFFFFEu, 0xFFFFFFFBu}},
        {"a 32-bit integer", Variant(LONG{9}), Variant(LONG{70000}), S_OK, {2, 3, 1, 1, 1, 9, 70000}},
        {"a real (a real argument is not sent)", Variant(FLOAT{1.0f}), Variant(FLOAT{0.5f}), S_OK,
         {2, 3, 0, 2, 1, FloatBits(0.5f)}},
        {"a text (a text argument is not sent)", Variant("x"), Variant("abcde"), S_OK,
         {2, 3, 0, 3, 3, 2, 0x64636261u, 0x65u}},
        {"a boolean", Variant(), BoolVariant(true), S_OK, {2, 3, 0, 8, 1, 1}},
        {"the last date the field holds", Variant(), DateVariant(2063, 12, 31, 23, 59, 59), S_OK,
         {2, 3, 0, 22, 1, 0xFF3F7EFBu}},
        {"a date of 2000", Variant(), DateVariant(2000, 1, 1), S_OK, {2, 3, 0, 22, 1, 0x00420000u}},
        // Years outside the field's range are refused, not wrapped onto another year.
        {"a date in 1999", Variant(), DateVariant(1999, 12, 31), Raised(3), {}},
        {"a date in 2064", Variant(), DateVariant(2064, 1, 1), Raised(3), {}},
        {"a date before the year 100", Variant(), Variant::Date(-700000.0), Raised(3), {}},
        {"a double", Variant(), Variant(DOUBLE{1.0}), E_INVALIDARG, {}},
        {"nothing", Variant(), Variant(), E_INVALIDARG, {}},
        {"an array", Variant(), VariantArray<int32_t>(VT_I4, {1, 2}), E_INVALIDARG, {}},
        {"an argument array of 16-bit integers", VariantArray<int16_t>(VT_I2, {1}), Variant(LONG{1}), E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the words of the previous case would still be the last ones, and a refused
        // put would seem to have sent them.
        controller->requests.clear();
        EXPECT_EQ(c.result, Put("APIValue", {Variant(SHORT{0}), Variant(SHORT{2}), Variant(SHORT{3}), c.args}, c.value));
        EXPECT_EQ(c.words, LastWords(834));
        EXPECT_EQ(c.result == S_OK ? 1u : 0u, controller->requests.size());
    }
    // Without a link the link is missed first, whatever the value.
    ControlFixture unlinked;
    // The put checks in the opposite order to the get: a double alone would give E_INVALIDARG, but
    // the missing link is reported before the value is looked at.
    EXPECT_EQ(Raised(1127), vm::com::PutProperty(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "APIValue"),
                                                 Variant(DOUBLE{1.0}),
                                                 {Variant(SHORT{0}), Variant(SHORT{2}), Variant(SHORT{3}), Variant()}));
}

// Follows a successful download from the saved file to the write requests. Instances that were
// never given a value, here Gain on axes 1 and 3, are not written either, so three writes remain.
TEST_F(APIValueMembersTest, ADownloadWritesTheKeptValuesBetweenWriteModesOneAndTwo) {
    TableDocument doc;
    doc.SetValue(100, {0}, 10);
    doc.SetValue(100, {2}, 30);
    doc.SetValue(101, {1}, 99);  // volatile: not written
    doc.SetValue(102, {}, 5);
    const std::string file = doc.Save(folder / "table.ptxml");
    // The second instance warns; the others are still written.
    controller->intercept = [](const ScriptedController::Request& r) {
        // Word 5 is the axis in Gain's writes, after family, number, argument count, type and
        // value count. In Mode's write, {4, 1, 0, 1, 1, 5}, it is the value 5, so the condition
        // does not match there.
        return static_cast<int16_t>(r.keyword == 834 && r.write && r.words.size() > 5 && r.words[5] == 2 ? 225 : 0);
    };
    ASSERT_EQ(S_OK, Download(file));
    // Mode 1 opens the download and mode 2 closes it after success. The 225 answered for axis 2
    // does not turn the closing mode into 0.
    EXPECT_EQ((std::vector<int32_t>{1, 2}), controller->apiWriteModes);
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{3, 7, 1, 1, 1, 0, 10}, {3, 7, 1, 1, 1, 2, 30}, {4, 1, 0, 1, 1, 5}}),
              Writes());
}

// Goes through the ways a download can end early, plus the one that has nothing to write. What
// matters is the pair of write modes: {1, 0} once writing was opened and then failed, {1, 2} on
// success, and none when the download is refused beforehand.
TEST_F(APIValueMembersTest, ADownloadThatFailsEndsWriteModeWithZero) {
    TableDocument doc;
    doc.SetValue(100, {0}, 10);
    doc.SetValue(100, {1}, 20);
    const std::string file = doc.Save(folder / "table.ptxml");

    // A put that fails leaves at once, the controller taken out of write mode first.
    controller->intercept = [](const ScriptedController::Request& r) {
        return static_cast<int16_t>(r.keyword == 834 && r.write ? 1032 : 0);
    };
    EXPECT_EQ(Raised(1032), Download(file));
    EXPECT_EQ((std::vector<int32_t>{1, 0}), controller->apiWriteModes);
    // Gain has two values set, yet a single request went out: the second instance is not tried
    // after the first one failed.
    EXPECT_EQ(1u, controller->RequestsOf(834).size());
    controller->intercept = nullptr;

    // A file that holds no definitions.
    controller->apiWriteModes.clear();
    std::ofstream(folder / "junk.ptxml") << "not a table";
    // Write mode 1 is already set when the file turns out to be unusable, so this path has to end
    // it with 0 as well.
    EXPECT_EQ(Raised(1029), Download((folder / "junk.ptxml").string()));
    EXPECT_EQ((std::vector<int32_t>{1, 0}), controller->apiWriteModes);

    // A definition table whose values are all volatile writes nothing and succeeds.
    controller->apiWriteModes.clear();
    controller->requests.clear();
    TableDocument volatileOnly;
    // Setting a null definition removes Gain and Mode from the table, which leaves Trim as its
    // sole definition.
    volatileOnly.table.SetDefinition(100, nullptr);
    volatileOnly.table.SetDefinition(102, nullptr);
    volatileOnly.SetValue(101, {0}, 1);
    ASSERT_EQ(S_OK, Download(volatileOnly.Save(folder / "volatile.ptxml")));
    EXPECT_EQ((std::vector<int32_t>{1, 2}), controller->apiWriteModes);
    EXPECT_TRUE(Writes().empty());

    // An enabled axis refuses the download before write mode is touched; a failed write mode 1 too.
    controller->apiWriteModes.clear();
    controller->axes = 2;
    // Axis 1 has to be both configured and enabled here. Clearing the enable flag further down
    // lets the next download get past this check and reach the write mode request, keyword 914,
    // which is answered with 66.
    controller->axisConfig[1] = 1;
    controller->driveEnable[1] = 1;
    EXPECT_EQ(Raised(10), Download(file));
    controller->driveEnable[1] = 0;
    controller->intercept = [](const ScriptedController::Request& r) { return static_cast<int16_t>(r.keyword == 914 ? 66 : 0); };
    EXPECT_EQ(Raised(66), Download(file));
    EXPECT_TRUE(controller->apiWriteModes.empty());
    // The requests were last cleared before the volatile table, so this covers both refused
    // downloads too.
    EXPECT_TRUE(Writes().empty());
}

// Presses Cancel from inside the scripted controller's answer, so the press falls at a known point
// of the transfer. The download is stopped in its first value write, the upload in its first read
// through keyword 937.
TEST_F(APIValueMembersTest, CancelInTheProgressWindowStopsEitherWay) {
    RecordingToolsHost host;
    // Declared after the host, so it is destroyed first and the host outlives its installation.
    ScopedToolsWindowHost installed(host);
    // The test needs the progress window: without it the wait in the interceptor would find
    // nothing to click.
    f.control->SetShowProgressDialogs(TRUE);
    TableDocument doc;
    doc.SetValue(100, {0}, 10);
    doc.SetValue(100, {1}, 20);
    doc.SetValue(102, {}, 5);
    const std::string file = doc.Save(folder / "table.ptxml");
    // Cancel is pressed while the first value is written: the definition is finished, no other
    // is begun, and write mode ends with 0.
    const auto cancelAt = [&](KeywordId keyword, std::size_t window) {
        // The interceptor is stored and runs after cancelAt has returned, so keyword and window
        // are captured by value. The done flag lives in the lambda, which must be mutable, and
        // limits the click to the first matching request.
        controller->intercept = [&host, keyword, window, done = false](const ScriptedController::Request& r) mutable -> int16_t {
            if (r.keyword == keyword && !done) {
                done = true;
                // The count is checked before the window is indexed, as the window may not exist
                // yet when the request arrives.
                EXPECT_TRUE(host.WaitFor([window](const RecordingToolsHost& h) { return h.WindowCount() > window && h.Window(window).shows == 1; }));
                host.ClickCancel(window);
                // Holds the controller's answer back until the window has reacted to the click.
                // Otherwise the transfer could go on before the cancel was noticed.
                EXPECT_TRUE(host.WaitFor([window](const RecordingToolsHost& h) { return !h.Window(window).cancelEnabled.empty(); }));
            }
            return 0;
        };
    };
    cancelAt(834, 0);
    EXPECT_EQ(Raised(1053), Download(file));
    EXPECT_EQ((std::vector<int32_t>{1, 0}), controller->apiWriteModes);
    // Both Gain instances were written although Cancel came during the first; Mode, the next
    // definition, was not begun.
    EXPECT_EQ(2u, Writes().size());
    EXPECT_EQ("Downloading Parameter Table...", host.Window(0).texts.at(0));
    EXPECT_EQ(nullptr, f.control->GetProgressThread());

    controller->apiValues[{4, 1, {}}] = {1, {42}, 0, 100, 1};
    // The upload opens the second window of this host, hence index 1. This also replaces the
    // download's interceptor, with a fresh done flag.
    cancelAt(937, 1);
    const fs::path output = folder / "never.ptxml";
    // The first argument appears in the window's text, so 3 gives "Uploading Parameter Table
    // 3...". A cancelled upload must leave no output file behind.
    EXPECT_EQ(Raised(1053), Call("DoAPIValueTableUploadPartial", {Variant(SHORT{3}), Variant(file), Variant(output.string())}));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ("Uploading Parameter Table 3...", host.Window(1).texts.at(0));
    EXPECT_EQ(nullptr, f.control->GetProgressThread());
}

// Uploads against a definitions file without values, then loads the result to see which instances
// received one. The axis is declared from 0 to 3, but the controller offers 1 and 3, and the offer
// decides what is read.
TEST_F(APIValueMembersTest, AnUploadReadsTheInstancesTheControllerOffers) {
    TableDocument doc;
    const std::string definitions = doc.Save(folder / "definitions.ptxml");
    controller->apiArgumentValues[TableDocument::kAxis] = {1, 3};
    for (int32_t axis : {1, 3}) {
        // The values carry their axis, 101 and 103 for Gain, 201 and 203 for Trim, so a value
        // stored under the wrong instance or definition would show.
        controller->apiValues[{3, 7, {axis}}] = {1, {static_cast<uint32_t>(100 + axis)}, 0, 500, 7};
        controller->apiValues[{3, 8, {axis}}] = {1, {static_cast<uint32_t>(200 + axis)}, 0, 500, 7};
    }
    controller->apiValues[{4, 1, {}}] = {1, {42}, 0, 100, 1};
    // Trim of axis 3 cannot be read: Trim keeps no values, the others are saved.
    controller->intercept = [](const ScriptedController::Request& r) {
        // The words of a read with one argument are {family, number, argument count, axis}, so
        // this matches {3, 8, 1, 3} alone: Trim on axis 3.
        return static_cast<int16_t>(r.keyword == 937 && r.words.size() == 4 && r.words[1] == 8 && r.words[3] == 3 ? 1032 : 0);
    };
    const std::string output = (folder / "values.ptxml").string();
    ASSERT_EQ(S_OK, Call("DoAPIValueTableUploadPartial", {Variant(SHORT{0}), Variant(definitions), Variant(output)}));
    EXPECT_EQ((std::vector<uint32_t>{TableDocument::kAxis}), LastWords(915));
    // Only the axes the controller offers are read.
    std::set<uint32_t> axesRead;
    for (const auto& r : controller->RequestsOf(834))
        if (r.words.size() == 4) axesRead.insert(r.words[3]);
    EXPECT_EQ((std::set<uint32_t>{1, 3}), axesRead);

    CAPIDefinitionTable loaded;
    ASSERT_TRUE(loaded.LoadFromXML(output, true));
    CTakeMutex lock(nullptr, false);
    const CAPIDefinition* gain = loaded.LookupDefinition(100, lock);
    ASSERT_NE(nullptr, gain);
    EXPECT_EQ(101, gain->GetCurrentValue({1}).lVal);
    EXPECT_EQ(103, gain->GetCurrentValue({3}).lVal);
    // Axis 0 is valid by the definition but was not offered, so it stays empty rather than taking
    // the default 0.
    EXPECT_EQ(VT_EMPTY, gain->GetCurrentValue({0}).vt);
    // Axis 1 of Trim was scripted with 201, but the failure on axis 3 discards the whole
    // definition's values.
    EXPECT_EQ(VT_EMPTY, loaded.LookupDefinition(101, lock)->GetCurrentValue({1}).vt);
    EXPECT_EQ(42, loaded.LookupDefinition(102, lock)->GetCurrentValue({}).lVal);
}

// Here the definitions come from the controller's own file, and no definitions file is passed in.
// Mode alone has a scripted value; the upload succeeds although Gain and Trim have none.
TEST_F(APIValueMembersTest, TheWholeTableUploadTakesTheControllersOwnDefinitions) {
    TableDocument doc;
    const std::string definitions = doc.Save(folder / "definitions.ptxml");
    const std::string text = vm::sys::ReadFileContent(definitions).value_or("");
    controller->files.push_back({"api.ptxml", 9, std::vector<uint8_t>(text.begin(), text.end())});
    // This reply names the local copy of the definitions: the zero bytes end the text "V1", which
    // gives the V1.ptxml expected below.
    controller->cannedReplies[921] = {'V', '1', 0, 0};
    controller->apiValues[{4, 1, {}}] = {1, {42}, 0, 100, 1};
    const std::string output = (folder / "all.ptxml").string();
    ASSERT_EQ(S_OK, Call("DoAPIValueTableUpload", {Variant(SHORT{0}), Variant(output)}));
    EXPECT_TRUE(fs::exists(vm::sys::UserConfigFolder() / "ControllerTables" / "V1.ptxml"));
    CAPIDefinitionTable loaded;
    ASSERT_TRUE(loaded.LoadFromXML(output, true));
    CTakeMutex lock(nullptr, false);
    EXPECT_EQ(42, loaded.LookupDefinition(102, lock)->GetCurrentValue({}).lVal);
    // A folder that cannot take the output.
    EXPECT_EQ(Raised(1028), Call("DoAPIValueTableUpload", {Variant(SHORT{0}), Variant((folder / "no/such.ptxml").string())}));
}

}  // namespace
}  // namespace vm::vorn::testing
