// Static variables of the running program through the control's dispatch interface, against the
// scripted classic controller's static data area: descriptions, values in both directions and
// the data file.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptedControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// The bytes as little-endian words, the last one zero-padded.
std::vector<int32_t> TextWords(std::string bytes) {
    // Rounds the byte count up to a multiple of four, so the word loop below does not read past
    // the end. "abcde" has 5 bytes and grows to 8, giving two words whose last three bytes are
    // zero; "abcd" stays at 4 and gives one word without a terminator. Tests that expect a
    // terminator word after a full text therefore add {0} themselves.
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    std::vector<int32_t> words;
    // GetWordLE puts the first character in the lowest byte, independent of the machine's byte
    // order. The cast to signed keeps the 32 bits and only matches the element type of the static
    // data.
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        words.push_back(static_cast<int32_t>(GetWordLE(reinterpret_cast<const uint8_t*>(bytes.data()) + i)));
    return words;
}

// Concatenates headers and text words into one variable's data. Join({{5}, TextWords("abcde")})
// gives three words: the header 5, then two words of characters.
std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The static data area holds plain 32-bit words, so a real is stored by its bit pattern and not by
// its converted value: 1.0f becomes 0x3F800000, not 1.
int32_t Bits(float value) { return std::bit_cast<int32_t>(value); }

// Lays out variables in the scripted controller's static data and reaches them through the
// VariableData property. A handle is the index into controller->statics, so variables must be
// added in the order a test numbers them and not removed in between.
class ProgramVariableMembersTest : public ScriptedControlTest {
protected:
    // Adds a variable holding the words (declared count: their number unless given) behind the
    // data already there; returns its handle.
    int32_t AddVariable(const std::string& task, const std::string& name, int16_t type,
                        const std::vector<int32_t>& words, bool array, int32_t declared = -2) {
        // The default count is -2 because -1 is itself a declared count that the put cases use,
        // for arrays whose size is left open.
        ScriptedController::StaticVariable v;
        v.task = task;
        v.name = name;
        v.type = type;
        v.count = declared == -2 ? static_cast<int32_t>(words.size()) : declared;
        v.offset = m_next;
        // An array's data starts 4 words behind the variable's own offset. The first variable of a
        // test has offset 1000, so its data starts at 1000 as a scalar and at 1004 as an array;
        // the expected request words depend on this.
        v.arrayOffset = array ? 4 : 0;
        for (std::size_t i = 0; i < words.size(); ++i)
            controller->staticData[v.offset + v.arrayOffset + static_cast<int32_t>(i)] = words[i];
        // The gap of 100 words leaves room for the array offset and keeps neighbours apart, so a
        // write that runs too far does not land in the next variable. After a one-word variable at
        // 1000 the next offset is 1101, a number several tests name directly.
        m_next += static_cast<int32_t>(words.size()) + 100;
        controller->statics.push_back(v);
        return static_cast<int32_t>(controller->statics.size() - 1);
    }
    // Reads from the same start that AddVariable filled, offset plus array offset. The count may
    // exceed the variable's size, which lets a test look at the word behind the data. at() throws
    // on a handle that was never added.
    std::vector<int32_t> DataOf(int32_t handle, int32_t count) const {
        const auto& v = controller->statics.at(static_cast<std::size_t>(handle));
        return controller->StaticWords(v.offset + v.arrayOffset, count);
    }
    HRESULT GetValue(const char* task, const char* name, VARIANT* result) {
        return Get("VariableData", {Variant(task), Variant(name)}, result);
    }
    HRESULT PutValue(const char* task, const char* name, const VARIANT& value) {
        return Put("VariableData", {Variant(task), Variant(name)}, value);
    }

    // Offset for the next variable. It only grows, so data areas never overlap within a test.
    int32_t m_next = 1000;
};

// The names arrive as one block of words in which the task name is zero-terminated and padded, and
// the variable name starts on the next word. "ABC" and its terminator share one word, while "MAIN"
// needs a second word for the terminator; the two cases cover both positions.
TEST_F(ProgramVariableMembersTest, StaticInfoFindsTheVariableNameAfterTheTaskNamesWord) {
    AddVariable("MAIN", "speed", 2, {Bits(1.5f)}, false);
    AddVariable("ABC", "count", 1, {7, 8, 9}, true);
    struct Case {
        LONG handle;
        const char* task;
        const char* variable;
        SHORT type;
        LONG size;
        LONG offset;
    } cases[] = {{0, "MAIN", "speed", 2, 1, 1000}, {1, "ABC", "count", 1, 3, 1101}};
    // Each case gets fresh slots, so a value left from the previous handle cannot satisfy the
    // checks.
    for (const Case& c : cases) {
        OutputSlots out(5);
        ASSERT_EQ(S_OK, Call("GetStaticInfo", {Variant(c.handle), out.Ref(0), out.Ref(1), out.Ref(2), out.Ref(3), out.Ref(4)}))
            << c.task;
        EXPECT_EQ(c.type, out.I2(0)) << c.task;
        EXPECT_EQ(c.size, out.I4(1)) << c.task;
        EXPECT_EQ(c.offset, out.I4(2)) << c.task;  // the array offset is not returned
        EXPECT_EQ(c.task, out.Text(3));
        EXPECT_EQ(c.variable, out.Text(4)) << c.task;
    }
    // "MAIN" fills its word, so its terminator and the variable name move one word on.
    const auto names = controller->RequestsOf(628);
    // One names request goes out per call, and its only word is the handle.
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ((std::vector<uint32_t>{0}), names[0].words);
}

// The block length is given in words, and the limit applies to bytes: 128 words are 512 bytes and
// are refused. 0x3000 words make 0xC000 bytes, which is negative when held in a signed 16-bit
// number, so a check made after such a multiplication has to cover the lower bound too.
TEST_F(ProgramVariableMembersTest, StaticInfoRefusesANamesBlockOf512BytesOrANegativeOne) {
    const int32_t handle = AddVariable("main", "x", 1, {1}, false);
    for (const int16_t words : {int16_t{128}, int16_t{-2}, int16_t{0x3000}}) {
        controller->statics[0].nameWords = words;
        controller->requests.clear();
        OutputSlots out(5);
        EXPECT_EQ(Raised(1034), Call("GetStaticInfo", {Variant(LONG{handle}), out.Ref(0), out.Ref(1), out.Ref(2),
                                                        out.Ref(3), out.Ref(4)}))
            << words;
        // The length is checked before the names are asked for, so no request 628 may appear and
        // the text slots stay untouched.
        EXPECT_TRUE(controller->RequestsOf(628).empty()) << words;
        EXPECT_EQ(nullptr, out.At(3).bstrVal) << "nothing is stored";
    }
    controller->statics[0].nameWords = 127;  // 508 bytes are still taken
    OutputSlots out(5);
    EXPECT_EQ(S_OK, Call("GetStaticInfo", {Variant(LONG{handle}), out.Ref(0), out.Ref(1), out.Ref(2), out.Ref(3), out.Ref(4)}));
}

// The declared type selects the result: 1 and 5 give longs, 2 gives reals, 3 and 4 give texts. The
// array offset decides between array and scalar; "first" has four words but no array offset and so
// yields one long.
TEST_F(ProgramVariableMembersTest, ValuesComeBackInTheirTypesAsScalarsOrArrays) {
    AddVariable("main", "ints", 1, {1, -2, 3}, true);
    AddVariable("main", "reals", 2, {Bits(0.5f), Bits(-4.25f)}, true);
    AddVariable("main", "first", 1, {11, 12, 13, 14}, false);  // a scalar: word 0 only
    AddVariable("main", "word", 5, {77}, false);
    AddVariable("main", "real", 2, {Bits(2.5f)}, false);
    // Type 3: a header 5 and "abcde" in two words, then a header 0 and an empty text.
    AddVariable("main", "texts", 3, Join({{5}, TextWords("abcde"), {0}, {0}}), true);
    // Type 4: storage 5 bytes, text 3 characters.
    AddVariable("main", "counted", 4, Join({{(3 << 16) | 5}, TextWords("abcde")}), false);
    AddVariable("main", "plain", 3, Join({{2}, TextWords("hi")}), false);

    // One variant takes all the results in turn. It is cleared before each reuse so that the array
    // or string of the previous read is released.
    Variant v;
    ASSERT_EQ(S_OK, GetValue("main", "ints", &v));
    EXPECT_EQ(VT_ARRAY | VT_I4, v.vt);
    EXPECT_EQ((std::vector<int32_t>{1, -2, 3}), ArrayElements<int32_t>(v));
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "reals", &v));
    EXPECT_EQ(VT_ARRAY | VT_R4, v.vt);
    EXPECT_EQ((std::vector<float>{0.5f, -4.25f}), ArrayElements<float>(v));
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "first", &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(11, v.lVal);
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "word", &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(77, v.lVal);
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "real", &v));
    EXPECT_EQ(VT_R4, v.vt);
    EXPECT_EQ(2.5f, v.fltVal);
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "texts", &v));
    EXPECT_EQ(VT_ARRAY | VT_BSTR, v.vt);
    EXPECT_EQ((std::vector<std::string>{"abcde", ""}), TextElements(v));
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "counted", &v));
    ASSERT_EQ(VT_BSTR, v.vt);
    // The header's high half is the text length and its low half the storage. With 3 above and 5
    // below, only "abc" of the stored "abcde" is returned.
    EXPECT_EQ("abc", std::string(v.bstrVal));
    VariantClear(&v);
    ASSERT_EQ(S_OK, GetValue("main", "plain", &v));
    ASSERT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ("hi", std::string(v.bstrVal));
}

TEST_F(ProgramVariableMembersTest, AnUnknownTypeIsReadAndGivesAnEmptyValue) {
    AddVariable("main", "odd", 7, {1, 2}, true);
    Variant v;
    ASSERT_EQ(S_OK, GetValue("main", "odd", &v));
    EXPECT_EQ(VT_EMPTY, v.vt);
    ASSERT_EQ(1u, controller->RequestsOf(627).size());
    // The data is requested although the type has no conversion: start 1000 + 4, type 7, and a
    // count of 2 in the last word.
    EXPECT_EQ((std::vector<uint32_t>{1004, 7, 0, 2}), controller->RequestsOf(627)[0].words);
}

TEST_F(ProgramVariableMembersTest, ACountedTextLongerThanItsDataIsRefused) {
    // 9 characters claimed in 5 bytes of storage; and 9 in storage of 12 that the data lacks.
    AddVariable("main", "over", 4, Join({{(9 << 16) | 5}, TextWords("abcde")}), false);
    // Here the length fits the claimed storage, 9 within 12, but only two words follow the header.
    // The 8 bytes present are fewer than 9, so the length has to be checked against the received
    // data as well as against the header.
    AddVariable("main", "short", 4, Join({{(9 << 16) | 12}, TextWords("abcde")}), false);
    for (const char* name : {"over", "short"}) {
        Variant v;
        EXPECT_EQ(Raised(1066), GetValue("main", name, &v)) << name;
        EXPECT_EQ(VT_EMPTY, v.vt) << name;
    }
}

TEST_F(ProgramVariableMembersTest, ReadsRaiseTheControllersCodesAndNeedALink) {
    AddVariable("main", "x", 1, {1}, false);
    Variant v;
    EXPECT_EQ(Raised(3), GetValue("main", "nothere", &v));  // the scripted controller's answer
    // Only keyword 627, the data transfer, is made to fail. The variable is still found by name,
    // so the code 41 can come only from the read itself.
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t { return r.keyword == 627 ? 41 : 0; };
    EXPECT_EQ(Raised(41), GetValue("main", "x", &v));
    EXPECT_EQ(VT_EMPTY, v.vt);

    // A second control that is given no link. Both the property and the method must report 1127
    // there and not a controller's code.
    ControlFixture unlinked;
    EXPECT_EQ(Raised(1127), vm::com::GetProperty(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "VariableData"), &v,
                                                 {Variant("main"), Variant("x")}));
    OutputSlots out(5);
    EXPECT_EQ(Raised(1127), vm::com::CallMethod(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), "GetStaticInfo"),
                                                {Variant(LONG{0}), out.Ref(0), out.Ref(1), out.Ref(2), out.Ref(3), out.Ref(4)}));
}

// Each case names the exact words that must reach the data area. Type 3 texts carry a terminator
// and type 4 texts do not: "abcd" takes header, text word and a zero word as type 3, three in all,
// but only header and text word as type 4.
TEST_F(ProgramVariableMembersTest, PutWritesTheWrittenLayoutOfEachType) {
    struct Case {
        const char* name;
        int16_t type;
        bool array;
        int32_t declared;
        Variant value;
        std::vector<int32_t> words;  // what reaches the static data area
        // A declared count is sent on unchanged, even when fewer words are written: "shorts"
        // declares 4 and sends 4 with two values. With -1 the number of words written is sent,
        // which for the two texts is 1 + 1 + 1 + 2 = 5.
        int32_t declaredSent;
    };
    // Builds an array of strings. Each element receives its own newly allocated string, which from
    // then on belongs to the array, and the array is handed over in the returned variant.
    const auto texts = [](std::vector<std::string> values) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) static_cast<BSTR*>(psa->pvData)[i] = vm::com::AllocBstr(values[i]);
        Variant v;
        v.vt = VT_ARRAY | VT_BSTR;
        v.parray = psa;
        return v;
    };
    const Case cases[] = {
        {"ab3", 3, false, 3, Variant("ab"), Join({{2}, TextWords("ab")}), 3},
        {"abcd3", 3, false, 3, Variant("abcd"), Join({{4}, TextWords("abcd"), {0}}), 3},
        {"abcd4", 4, false, 2, Variant("abcd"), Join({{4}, TextWords("abcd")}), 2},
        {"empty4", 4, false, 1, Variant(""), {0}, 1},
        {"r8to1", 1, false, 1, Variant(DOUBLE{3.6}), {4}, 1},
        {"i2to2", 2, false, 1, Variant(SHORT{-3}), {Bits(-3.0f)}, 1},
        {"ints", 1, true, -1, VariantArray<int32_t>(VT_I4, {5, 6, 7}), {5, 6, 7}, 3},
        {"shorts", 5, true, 4, VariantArray<int16_t>(VT_I2, {-1, 2}), {-1, 2}, 4},
        {"texts", 3, true, -1, texts({"a", "bcdef"}), Join({{1}, TextWords("a"), {5}, TextWords("bcdef")}), 5},
    };
    // The area is filled with 0x55555555 first, so padding bytes and terminator words that the put
    // fails to write show up as a difference. All variables are added before any is written, in
    // case order, so the case index is also the handle.
    for (const Case& c : cases) {
        AddVariable("main", c.name, c.type, std::vector<int32_t>(c.words.size(), 0x55555555), c.array, c.declared);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(S_OK, PutValue("main", c.name, c.value)) << c.name;
        EXPECT_EQ(c.words, DataOf(static_cast<int32_t>(i), static_cast<int32_t>(c.words.size()))) << c.name;
        const auto& v = controller->statics[i];
        EXPECT_EQ(c.declaredSent, controller->declaredCounts[v.offset + v.arrayOffset]) << c.name;
    }
}

// The value is converted before anything is sent, so a text that is not a number leaves no request
// 627. A variable of an unknown type is different: the put succeeds, yet its word at 1101 keeps
// the 9.
TEST_F(ProgramVariableMembersTest, PutRaisesAFailedConversionAndWritesNothingForOtherTypes) {
    AddVariable("main", "n", 1, {9}, false);
    AddVariable("main", "odd", 7, {9}, false);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, PutValue("main", "n", Variant("not a number")));
    EXPECT_TRUE(controller->RequestsOf(627).empty());
    ASSERT_EQ(S_OK, PutValue("main", "odd", Variant(LONG{5})));
    EXPECT_EQ(9, controller->staticData[1101]);
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t { return r.keyword == 627 ? 41 : 0; };
    EXPECT_EQ(Raised(41), PutValue("main", "n", Variant(LONG{5})));
}

// With the second argument false all variables are written; with true only the arrays demo, gain
// and names remain. The number in brackets counts values and not words: names occupies four words
// but is written as (2).
TEST_F(ProgramVariableMembersTest, UploadWritesEveryVariableAsTheReviewedFile) {
    AddVariable("main", "demo", 1, {1, -2, 3}, true);
    AddVariable("main", "speed", 2, {Bits(1.25f)}, false);
    AddVariable("main", "gain", 2, {Bits(0.1f), Bits(-3e9f)}, true);
    AddVariable("abc", "names", 3, Join({{2}, TextWords("ab"), {3}, TextWords("c,d")}), true);
    AddVariable("abc", "label", 4, Join({{(3 << 16) | 4}, TextWords("xyz")}), false);
    AddVariable("task", "mode", 7, {0}, false);
    const fs::path file = vm::testing::MakeTempFolder("datafile") / "all.dat";
    ASSERT_EQ(S_OK, Call("DoDataFileUpload", {Variant(file.string()), Variant(false)}));
    const std::string written = vm::testing::ReadGoldenFile(file);
    // Pins the format independently of the golden file: name with count, one value per line, CR LF
    // line ends and a blank line after the variable.
    EXPECT_EQ(0u, written.find("main::demo(3)\r\n1\r\n-2\r\n3\r\n\r\n"));
    vm::testing::ExpectGoldenFile(fs::path(VORN_CONTROL_GOLDEN_DIR) / "variables.dat", written);

    ASSERT_EQ(S_OK, Call("DoDataFileUpload", {Variant(file.string()), Variant(true)}));
    EXPECT_EQ("main::demo(3)\r\n1\r\n-2\r\n3\r\n\r\n"
              "main::gain(2)\r\n0.1\r\n-3e+09\r\n\r\n"
              "abc::names(2)\r\n\"ab\"\r\n\"c,d\"\r\n\r\n",
              vm::testing::ReadGoldenFile(file));
}

TEST_F(ProgramVariableMembersTest, DownloadOfAnUploadRestoresEveryValueAndTextsKeepTheirCommas) {
    const std::vector<std::vector<int32_t>> data = {
        {1, -2, 3},
        {Bits(1.25f)},
        {Bits(0.1f), Bits(-3e9f)},
        Join({{2}, TextWords("ab"), {3}, TextWords("c,d")}),
        Join({{(3 << 16) | 3}, TextWords("xyz")}),
    };
    AddVariable("main", "demo", 1, data[0], true);
    AddVariable("main", "speed", 2, data[1], false);
    AddVariable("main", "gain", 2, data[2], true);
    AddVariable("abc", "names", 3, data[3], true);
    AddVariable("abc", "label", 4, data[4], false);
    const fs::path file = vm::testing::MakeTempFolder("datafile") / "all.dat";
    ASSERT_EQ(S_OK, Call("DoDataFileUpload", {Variant(file.string()), Variant(false)}));
    // Only the values are wiped. The descriptions in statics stay, so the download can still find
    // each variable, and whatever is read back afterwards must have come from the file.
    controller->staticData.clear();
    ASSERT_EQ(S_OK, Call("DoDataFileDownload", {Variant(file.string())}));
    // The last entry is left out because its header changes on the way: it is read as 3 in both
    // halves and written back as plain 3. The reals must return bit for bit although the file
    // holds them as text.
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        EXPECT_EQ(data[i], DataOf(static_cast<int32_t>(i), static_cast<int32_t>(data[i].size()))) << i;
    // A counted text goes back with its length in the low half only.
    EXPECT_EQ(Join({{3}, TextWords("xyz")}), DataOf(4, 2));
}

TEST_F(ProgramVariableMembersTest, DownloadDropsExtraValuesAndSkipsUnknownVariables) {
    AddVariable("main", "demo", 1, {0, 0, 0}, true);
    AddVariable("", "bare", 1, {0}, false);
    const fs::path file = vm::testing::MakeTempFolder("datafile") / "in.dat";
    // The file mixes accepted forms: text after the count, two values on one line, extra blank
    // lines, a name without a task and bare LF line ends. Binary mode keeps these line ends
    // exactly as given.
    std::ofstream(file, std::ios::binary) << "main::nothere(2)\r\n5\r\n6\r\n\r\n"
                                          << "main::demo(3) as saved\r\n10\r\n20,30\r\n40\r\n\r\n\r\n"
                                          << "bare\n-7\n";
    ASSERT_EQ(S_OK, Call("DoDataFileDownload", {Variant(file.string())}));
    // demo holds three words, so 40 is dropped; the fourth word read here must still be 0.
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 0}), DataOf(0, 4));
    EXPECT_EQ(-7, DataOf(1, 1)[0]);
    const auto writes = controller->RequestsOf(627);
    // One write each for demo and bare; the unknown variable's values are skipped with it and are
    // not taken for the next variable.
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ((std::vector<uint32_t>{1004, 1, 0, 3, 3, 10, 20, 30}), writes[0].words);
}

TEST_F(ProgramVariableMembersTest, DataFilesRaise1063ForBadPathsAnd1127WithoutALink) {
    const fs::path folder = vm::testing::MakeTempFolder("datafile");
    EXPECT_EQ(Raised(1063), Call("DoDataFileUpload", {Variant((folder / "no" / "such.dat").string()), Variant(false)}));
    EXPECT_EQ(Raised(1063), Call("DoDataFileDownload", {Variant((folder / "missing.dat").string())}));
    // The file must exist, because a missing one is reported as 1063. With a readable file the
    // missing link is the only thing left to fail.
    std::ofstream(folder / "one.dat") << "main::x\r\n1\r\n";
    EXPECT_EQ(Raised(1127), CallUnlinked("DoDataFileDownload", {Variant((folder / "one.dat").string())}));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoDataFileUpload", {Variant((folder / "two.dat").string()), Variant(false)}));
}

}  // namespace
}  // namespace vm::vorn::testing
