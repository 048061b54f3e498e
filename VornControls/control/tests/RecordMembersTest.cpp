// Members that convert between VARIANTs and the operations' words and buffers: drive parameters,
// lists, network arrays, records, sentinels, array-valued properties, file-name members and the
// communication test, over a recording sequencer, and what classic and K7 links answer for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SequencerControlTest.h"
#include "platform/com/Variant.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

// A date that cannot be converted is recorded as a test failure, but the variant is returned all
// the same.
Variant Date(int year, int month, int day, int hour, int minute, int second) {
    vm::com::DateParts parts;
    parts.year = year, parts.month = month, parts.day = day, parts.hour = hour, parts.minute = minute,
    parts.second = second;
    Variant v;
    v.vt = VT_DATE;
    EXPECT_TRUE(vm::com::DateFromParts(parts, &v.date));
    return v;
}

// A date held as its day count, for days the calendar parts cannot name.
Variant RawDate(DATE days) {
    Variant v;
    v.vt = VT_DATE;
    v.date = days;
    return v;
}

// Takes the raw 16-bit value, since VARIANT_TRUE is -1 and a caller may also pass 1. The drive
// parameter cases need both.
Variant Bool(VARIANT_BOOL value) {
    Variant v;
    v.vt = VT_BOOL;
    v.boolVal = value;
    return v;
}

const std::vector<Variant> kTableAndParameter = {Variant(SHORT{3}), Variant(SHORT{7})};

// Adds nothing to its base and only gives these tests their own suite name. The comparisons expect
// seq->calls to hold just the calls of the latest member access, which is why no test clears it
// between two accesses.
class RecordMembersTest : public SequencerControlTest {};

// The type of the value selects the second argument sent: 21 for text, 1 for whole numbers and
// booleans, 2 for reals, 22 for dates. Text is packed with the first character in the highest byte
// and filled with blanks, so "AB" becomes 0x41422020. Only VARIANT_TRUE counts as true; a boolean
// holding 1 is sent as 0.
TEST_F(RecordMembersTest, DriveParameterPutSendsTheTypedWord) {
    struct Case {
        const char* what;
        Variant value;
        const char* sent;
    } cases[] = {
        {"two characters, blanks after", Variant("AB"), "SetDriveParameter(3,21,7,0x41422020)"},
        {"only the first four characters", Variant("ABCDEF"), "SetDriveParameter(3,21,7,0x41424344)"},
        {"empty text", Variant(""), "SetDriveParameter(3,21,7,0x20202020)"},
        {"short, sign-extended", Variant(SHORT{-5}), "SetDriveParameter(3,1,7,0xFFFFFFFB)"},
        {"long", Variant(LONG{70000}), "SetDriveParameter(3,1,7,0x00011170)"},
        {"real, its bits", Variant(FLOAT{1.0f}), "SetDriveParameter(3,2,7,0x3F800000)"},
        {"boolean 1 is not true", Bool(1), "SetDriveParameter(3,1,7,0x00000000)"},
        {"boolean true", Bool(VARIANT_TRUE), "SetDriveParameter(3,1,7,0x00000001)"},
        // 5 << 26 | 3 << 22 | 1 << 17 | 8 << 12 | 30 << 6 | 15
        {"date", Date(2005, 3, 1, 8, 30, 15), "SetDriveParameter(3,22,7,0x14C2878F)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, Put("DriveParameter", {Variant(SHORT{3}), Variant(SHORT{7})}, c.value)) << c.what;
        EXPECT_EQ((std::vector<std::string>{c.sent}), seq->calls) << c.what;
    }
}

// The packed date has six bits for the year, counted from 2000, so 2000 to 2063 fit. 1999 would
// give -1 and 2064 would give 64, and both would come out as another year if they were merely
// masked.
TEST_F(RecordMembersTest, DriveParameterRefusesOtherTypesAndDatesItCannotPackBeforeTheLink) {
    LONG held = 4;
    // A long is accepted by value but refused by reference, so the referenced variable only has to
    // live as long as the cases.
    Variant byReference = Variant::ByRef(VT_I4, &held);
    struct Case {
        const char* what;
        Variant value;
        HRESULT expected;
    } cases[] = {
        {"double", Variant(DOUBLE{1.5}), E_INVALIDARG},
        {"empty", Variant(), E_INVALIDARG},
        {"by reference", byReference, E_INVALIDARG},
        {"array", VariantArray<int32_t>(VT_I4, {1}), E_INVALIDARG},
        {"year 51", RawDate(-675000.0), Raised(3)},
        {"year 1999 does not wrap", Date(1999, 12, 31, 0, 0, 0), Raised(3)},
        {"year 2064 does not wrap", Date(2064, 1, 1, 0, 0, 0), Raised(3)},
    };
    // The same code is expected with and without a link, which fixes the order: the value is
    // checked first. A caller sees 1127 only for a value that could have been sent.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Put("DriveParameter", {Variant(SHORT{3}), Variant(SHORT{7})}, c.value)) << c.what;
        EXPECT_TRUE(seq->calls.empty()) << c.what;
        EXPECT_EQ(c.expected, PutUnlinked("DriveParameter", {Variant(SHORT{3}), Variant(SHORT{7})}, c.value)) << c.what;
    }
    EXPECT_EQ(Raised(1127), PutUnlinked("DriveParameter", {Variant(SHORT{3}), Variant(SHORT{7})}, Variant(SHORT{1})));
    // Once the value has passed, the operation's own result is what the member raises.
    seq->results["SetDriveParameter"] = 1225;
    EXPECT_EQ(Raised(1225), Put("DriveParameter", {Variant(SHORT{3}), Variant(SHORT{7})}, Variant(SHORT{1})));
}

// Reading goes through the general table value call. The type reported with the word decides the
// variant: with type 2 the bits 0x40490FDB are taken as a real, about 3.14159, and are not
// converted as a number.
TEST_F(RecordMembersTest, DriveParameterGetIsTheTablesValueWithoutArguments) {
    seq->apiType = 2;
    seq->words = {0x40490FDB};
    Variant value;
    ASSERT_EQ(S_OK, Get("DriveParameter", {Variant(SHORT{4}), Variant(SHORT{9})}, &value));
    EXPECT_EQ((std::vector<std::string>{"GetAPIValue(4,-1,9,0)"}), seq->calls);
    ASSERT_EQ(VT_R4, value.vt);
    EXPECT_FLOAT_EQ(3.14159274f, value.fltVal);
}

// The first element of the reply is the number of entries that follow. It shares the buffer of 256
// with them, so at most 255 entries fit; a claim of 256 is already refused, as is a negative one.
// A count of zero gives an empty variant and not an array without elements.
TEST_F(RecordMembersTest, ListOfReturnsTheReportedEntriesAndRefusesACountBeyondTheBuffer) {
    Variant value;
    seq->list = {0};
    ASSERT_EQ(S_OK, Get("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, &value));
    EXPECT_EQ((std::vector<std::string>{"GetListOf(2,5,256)"}), seq->calls);
    EXPECT_EQ(VT_EMPTY, value.vt);
    seq->list = {3, 10, -11, 12};
    ASSERT_EQ(S_OK, Get("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, &value));
    EXPECT_EQ(VT_ARRAY | VT_I2, value.vt);
    EXPECT_EQ((std::vector<int16_t>{10, -11, 12}), ArrayElements<int16_t>(value));
    for (int16_t claimed : {int16_t{300}, int16_t{256}, int16_t{-1}}) {
        seq->list = {claimed};
        EXPECT_EQ(Raised(1034), Get("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, &value)) << claimed;
    }

    // The reference points at list.parray, so list has to outlive the call.
    Variant list = VariantArray<int16_t>(VT_I2, {4, 5, 6});
    ASSERT_EQ(S_OK, Put("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, Variant::ByRef(VT_ARRAY | VT_I2, &list.parray)));
    EXPECT_EQ((std::vector<std::string>{"SetListOf(2,5,3:4 5 6)"}), seq->calls);
    // A value that is no array is accepted here and sent as a list of zero entries, while an array
    // of another element type is refused.
    ASSERT_EQ(S_OK, Put("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, Variant(SHORT{1})));
    EXPECT_EQ((std::vector<std::string>{"SetListOf(2,5,0:)"}), seq->calls);
    EXPECT_EQ(E_INVALIDARG, Put("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, VariantArray<int32_t>(VT_I4, {1})));
    // Without a link the wrong element type still gives E_INVALIDARG, so the type is checked
    // before the link.
    EXPECT_EQ(E_INVALIDARG, PutUnlinked("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}, VariantArray<int32_t>(VT_I4, {1})));
    EXPECT_EQ(Raised(1127), GetUnlinked("ListOf", {Variant(SHORT{2}), Variant(SHORT{5})}));
}

// With a positive size the array may not hold more elements than stated. With -1 the first element
// states how many follow: {2, 7, 9} is accepted because two follow. For reals that element is cut
// to a whole number, so 2.9 counts as 2 and passes with two values behind it, whereas 3 does not
// and gives 1128.
TEST_F(RecordMembersTest, NetworkArraysCheckTheirSizeAndTheCountFirstForm) {
    struct Case {
        const char* what;
        const char* member;
        SHORT elements;
        Variant value;
        HRESULT expected;
        std::vector<std::string> sent;
    } cases[] = {
        {"five for four", "NetIntegerMultiple", 4, VariantArray<int32_t>(VT_I4, {1, 2, 3, 4, 5}), Raised(1130), {}},
        {"count first", "NetIntegerMultiple", -1, VariantArray<int32_t>(VT_I4, {2, 7, 9}), S_OK,
         {"SetNetIntegerMultiple(6,-1:data)"}},
        {"exact size", "NetIntegerMultiple", 2, VariantArray<int32_t>(VT_I4, {7, 9}), S_OK,
         {"SetNetIntegerMultiple(6,2:7 9)"}},
        {"count first truncated", "NetFloatMultiple", -1, VariantArray<float>(VT_R4, {2.9f, 1, 2}), S_OK,
         {"SetNetFloatMultiple(6,-1:data)"}},
        {"count first wrong", "NetFloatMultiple", -1, VariantArray<float>(VT_R4, {3, 1, 2}), Raised(1128), {}},
        {"reals for integers", "NetIntegerMultiple", 1, VariantArray<float>(VT_R4, {1}), E_INVALIDARG, {}},
        {"no array", "NetFloatMultiple", 3, Variant(SHORT{1}), S_OK, {"SetNetFloatMultiple(6,3:none)"}},
    };
    // A refused case must also leave the call list empty, so a size error is found before the
    // sequencer is asked. A value without an array is not refused but passed on as having no data.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Put(c.member, {Variant(SHORT{6}), Variant(c.elements)}, c.value)) << c.what;
        if (c.sent.empty()) EXPECT_TRUE(seq->calls.empty()) << c.what;
        else EXPECT_EQ(c.sent, seq->calls) << c.what;
    }

    seq->words = {5, 6, 7};
    seq->reals = {0.5f, 1.5f};
    Variant value;
    ASSERT_EQ(S_OK, Get("NetIntegerMultiple", {Variant(SHORT{1}), Variant(SHORT{3})}, &value));
    EXPECT_EQ((std::vector<int32_t>{5, 6, 7}), ArrayElements<int32_t>(value));
    ASSERT_EQ(S_OK, Get("NetFloatMultiple", {Variant(SHORT{1}), Variant(SHORT{2})}, &value));
    EXPECT_EQ(VT_ARRAY | VT_R4, value.vt);
    EXPECT_EQ((std::vector<float>{0.5f, 1.5f}), ArrayElements<float>(value));
    // A negative element count is refused by the control itself, as the empty call list shows. The
    // 1066 further down comes from the operation instead, through the result set for it.
    EXPECT_EQ(Raised(1066), Get("NetFloatMultiple", {Variant(SHORT{1}), Variant(SHORT{-2})}, &value));
    EXPECT_TRUE(seq->calls.empty());
    seq->results["GetNetIntegerMultiple"] = 1066;
    EXPECT_EQ(Raised(1066), Get("NetIntegerMultiple", {Variant(SHORT{1}), Variant(SHORT{0})}, &value));
}

// A failing operation must leave the caller's variables as they were. The slots are filled with 99
// first so that any write made before the result is checked becomes visible.
TEST_F(RecordMembersTest, RecordOutputsAreWrittenOnlyWhenTheOperationSucceeded) {
    seq->shorts = {21, 22, 23, 24, 25, 26, 27};
    OutputSlots out(9);
    for (std::size_t i = 0; i < 9; ++i) {
        // At() returns a constant reference, and the cast is needed only to preset the slot.
        VARIANT& slot = const_cast<VARIANT&>(out.At(i));
        slot.vt = VT_I4;
        slot.lVal = 99;
    }
    std::vector<Variant> args = {Variant(SHORT{2})};
    for (std::size_t i = 0; i < 8; ++i) args.push_back(out.Ref(i));
    // The call fails first and then succeeds with the same arguments. The order matters, because
    // after the successful call the 99s are gone.
    seq->results["GetPLCTask"] = 1003;
    EXPECT_EQ(Raised(1003), Call("GetPLCTask", args));
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(99, out.I4(i)) << i;
    seq->results.clear();
    ASSERT_EQ(S_OK, Call("GetPLCTask", args));
    EXPECT_EQ(VARIANT_TRUE, out.I2(0));  // the enable byte 7 reads as TRUE
    // The seven shorts land in slots 1 to 7 in order, so slot i holds 20 + i.
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(20 + static_cast<int>(i), out.I2(i)) << i;

    OutputSlots card(7);
    // 40 characters are more than either text field takes. The results are cut to 32 and 12
    // characters, which shows that each field keeps its own limit.
    seq->text = std::string(40, 'V');
    ASSERT_EQ(S_OK, Call("GetOptionCardProdInfo", {Variant(SHORT{1}), card.Ref(0), card.Ref(1), card.Ref(2), card.Ref(3),
                                                   card.Ref(4), card.Ref(5), card.Ref(6)}));
    EXPECT_EQ(std::string(32, 'V'), card.Text(2));
    EXPECT_EQ(std::string(12, 'V'), card.Text(3));
    EXPECT_EQ("v2", card.Text(4));
    EXPECT_EQ("s2", card.Text(5));
    EXPECT_EQ(2, card.I2(6));

    // Flags held as bytes are turned into proper booleans, so any nonzero byte such as 2 has to
    // arrive as VARIANT_TRUE (-1) and not as its own value. The signed short -4 keeps its sign.
    OutputSlots data(7);
    seq->shorts = {-4, 1, 8, 3};
    seq->text = "Speed";
    ASSERT_EQ(S_OK, Call("GetListData", {Variant(SHORT{1}), Variant(SHORT{2}), data.Ref(0), data.Ref(1), data.Ref(2),
                                         data.Ref(3), data.Ref(4), data.Ref(5), data.Ref(6)}));
    EXPECT_EQ(VARIANT_TRUE, data.I2(0));  // byte 2 reads as TRUE
    EXPECT_EQ(VARIANT_FALSE, data.I2(1));
    EXPECT_EQ(-4, data.I2(2));
    EXPECT_EQ("Speed", data.Text(6));

    // All twelve arguments are outputs of differing types: slots 0 and 1 are shorts, slot 2 is a
    // long and the last one a real. Reading each slot by its type also checks that the values are
    // not shifted against the arguments.
    OutputSlots calcs(12);
    std::vector<Variant> calcArgs;
    for (std::size_t i = 0; i < 12; ++i) calcArgs.push_back(calcs.Ref(i));
    ASSERT_EQ(S_OK, Call("GetCompRefCalcs", calcArgs));
    EXPECT_EQ(11, calcs.I2(0));
    EXPECT_EQ(12, calcs.I2(1));
    EXPECT_EQ(13, calcs.I4(2));
    EXPECT_FLOAT_EQ(2.5f, calcs.At(11).fltVal);
}

// Four members share two pairs of operations and differ only in the selector: names without a 2
// pass 1, names with it pass 2. A mix-up would read or write the other source without any error,
// so the complete call text is compared.
TEST_F(RecordMembersTest, SentinelMembersPassTheirSelector) {
    seq->count = 42;
    struct Case {
        const char* member;
        const char* get;
        const char* put;
    } cases[] = {
        {"SentinelSource", "GetSentinelSource(3,1)", "SetSentinelSource(3,1,9)"},
        {"SentinelSourceParameter", "GetSentinelSourceParameter(3,1)", "SetSentinelSourceParameter(3,1,9)"},
        {"SentinelSource2", "GetSentinelSource(3,2)", "SetSentinelSource(3,2,9)"},
        {"SentinelSource2Parameter", "GetSentinelSourceParameter(3,2)", "SetSentinelSourceParameter(3,2,9)"},
    };
    for (const Case& c : cases) {
        Variant value;
        ASSERT_EQ(S_OK, Get(c.member, {Variant(SHORT{3})}, &value)) << c.member;
        EXPECT_EQ((std::vector<std::string>{c.get}), seq->calls);
        EXPECT_EQ(42, value.iVal);
        ASSERT_EQ(S_OK, Put(c.member, {Variant(SHORT{3})}, Variant(SHORT{9}))) << c.member;
        EXPECT_EQ((std::vector<std::string>{c.put}), seq->calls);
        EXPECT_EQ(Raised(1127), GetUnlinked(c.member, {Variant(SHORT{3})}));
    }
}

// Each member has a fixed reply buffer, and a count that comes from the controller must be held
// against it before elements are copied.
TEST_F(RecordMembersTest, ArrayValuedPropertiesAreBoundedByTheirBuffers) {
    Variant value;
    // The first word is the number of entries, each of 4 words. It is dropped from the result,
    // while the second word stays in front: 1 + 2 * 4 = 9 elements. With zero entries the result
    // is an empty variant, even though the second word is present.
    seq->words = {2, 3, 11, 12, 13, 14, 21, 22, 23, 24};
    ASSERT_EQ(S_OK, Get("ErrorList", {Variant(SHORT{1}), Variant(LONG{0})}, &value));
    EXPECT_EQ((std::vector<std::string>{"GetErrorList(1,0,255)"}), seq->calls);
    EXPECT_EQ((std::vector<int32_t>{3, 11, 12, 13, 14, 21, 22, 23, 24}), ArrayElements<int32_t>(value));
    seq->words = {0, 3};
    ASSERT_EQ(S_OK, Get("ErrorList", {Variant(SHORT{1}), Variant(LONG{0})}, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
    // 100 entries of 4 words do not fit the reply of 255 words.
    seq->words = {100, 3};
    EXPECT_EQ(Raised(1066), Get("ErrorList", {Variant(SHORT{1}), Variant(LONG{0})}, &value));

    seq->shorts = {};
    ASSERT_EQ(S_OK, Get("ActiveEventCodes", {Variant(SHORT{0})}, &value));
    EXPECT_EQ(VT_EMPTY, value.vt);
    seq->shorts = {5, 9};
    ASSERT_EQ(S_OK, Get("ActiveEventCodes", {Variant(SHORT{0})}, &value));
    EXPECT_EQ((std::vector<int16_t>{5, 9}), ArrayElements<int16_t>(value));
    // 70000 does not fit 16 bits, so this array must be made of longs, unlike the event codes
    // above it.
    seq->words = {70000};
    ASSERT_EQ(S_OK, Get("ParameterValuesSubset", {Variant(SHORT{1}), Variant(SHORT{2})}, &value));
    EXPECT_EQ((std::vector<int32_t>{70000}), ArrayElements<int32_t>(value));

    seq->shorts = {1, 2, 3};
    // The reported count and not the amount of data decides the length: three shorts are there but
    // two are returned. The limit is the buffer of 16, so 17 is refused.
    seq->count = 2;
    ASSERT_EQ(S_OK, Get("LatchSetupMultiple", {Variant(SHORT{1}), Variant(SHORT{0})}, &value));
    EXPECT_EQ((std::vector<std::string>{"GetLatchSetupMultiple(1,0,16)"}), seq->calls);
    EXPECT_EQ((std::vector<int16_t>{1, 2}), ArrayElements<int16_t>(value));
    seq->count = 17;
    EXPECT_EQ(Raised(1066), Get("LatchSetupMultiple", {Variant(SHORT{1}), Variant(SHORT{0})}, &value));

    // This member has no count and returns the whole buffer of 16 longs, even when only two were
    // filled.
    seq->words = {4, 5};
    ASSERT_EQ(S_OK, Get("NodeTypeExtended", {Variant(SHORT{1}), Variant(SHORT{2})}, &value));
    EXPECT_EQ((std::vector<std::string>{"GetNodeTypeExtended(1,2,16)"}), seq->calls);
    const std::vector<int32_t> types = ArrayElements<int32_t>(value);
    ASSERT_EQ(16u, types.size());
    EXPECT_EQ(5, types[1]);

    // Again the count decides: two of the three bytes are returned, as an array of unsigned bytes.
    seq->bytes = {'h', 'i', '!'};
    seq->count = 2;
    ASSERT_EQ(S_OK, Get("BufferChars", {}, &value));
    EXPECT_EQ(VT_ARRAY | VT_UI1, value.vt);
    EXPECT_EQ((std::vector<uint8_t>{'h', 'i'}), ArrayElements<uint8_t>(value));
}

TEST_F(RecordMembersTest, ArrayPutsTakeOnlyTheirElementTypeAndForm) {
    // These are named variables because the by-reference cases point at their array pointers; they
    // have to stay alive until the loop has run.
    Variant shorts = VariantArray<int16_t>(VT_I2, {7, 8});
    Variant longs = VariantArray<int32_t>(VT_I4, {7, 8});
    Variant bytes = VariantArray<uint8_t>(VT_UI1, {1, 2, 3});
    // The three members differ in what they take. The latch set-up allows an array by reference
    // and treats a plain value as zero entries. Node types need an array of longs passed by value,
    // and the buffer needs unsigned bytes, so neither signed bytes nor text will do.
    struct Case {
        const char* what;
        const char* member;
        std::vector<Variant> index;
        Variant value;
        HRESULT expected;
        std::vector<std::string> sent;
    } cases[] = {
        {"latch set-up by reference", "LatchSetupMultiple", {Variant(SHORT{1}), Variant(SHORT{0})},
         Variant::ByRef(VT_ARRAY | VT_I2, &shorts.parray), S_OK, {"SetLatchSetupMultiple(1,0,2:7 8)"}},
        {"latch set-up without an array", "LatchSetupMultiple", {Variant(SHORT{1}), Variant(SHORT{0})}, Variant(SHORT{3}),
         S_OK, {"SetLatchSetupMultiple(1,0,0:)"}},
        {"latch set-up of longs", "LatchSetupMultiple", {Variant(SHORT{1}), Variant(SHORT{0})}, longs, E_INVALIDARG, {}},
        {"node types", "NodeTypeExtended", {Variant(SHORT{1}), Variant(SHORT{2})}, longs, S_OK,
         {"SetNodeTypeExtended(1,2,2:7 8)"}},
        {"node types by reference", "NodeTypeExtended", {Variant(SHORT{1}), Variant(SHORT{2})},
         Variant::ByRef(VT_ARRAY | VT_I4, &longs.parray), E_INVALIDARG, {}},
        {"node types without an array", "NodeTypeExtended", {Variant(SHORT{1}), Variant(SHORT{2})}, Variant(LONG{1}),
         E_INVALIDARG, {}},
        {"buffer characters", "BufferChars", {}, bytes, S_OK, {"SetBufferChars(3:1 2 3)"}},
        {"buffer of signed bytes", "BufferChars", {}, VariantArray<int8_t>(VT_I1, {1}), E_INVALIDARG, {}},
        {"buffer without an array", "BufferChars", {}, Variant("abc"), E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Put(c.member, c.index, c.value)) << c.what;
        // For the refused cases this compares with an empty list, so nothing may be sent before
        // the value has been checked.
        EXPECT_EQ(c.sent, seq->calls) << c.what;
    }
}

TEST_F(RecordMembersTest, BusMessagesAndLogEntriesComeBackConverted) {
    OutputSlots out(3);
    // The slot starts out holding a string, because a caller's output variable may already own
    // something that has to be released when the new value is stored.
    VARIANT& data = const_cast<VARIANT&>(out.At(2));
    data.vt = VT_BSTR;
    data.bstrVal = SysAllocString("old");  // replaced, and not leaked
    seq->bytes = {0x10, 0xF0, 0x33};
    seq->count = 2;
    ASSERT_EQ(S_OK, Call("GetBusMessageInfo", {Variant(SHORT{1}), out.Ref(0), out.Ref(1), out.Ref(2)}));
    EXPECT_EQ((std::vector<std::string>{"GetBusMessageInfo(1,8)"}), seq->calls);
    EXPECT_EQ(1234, out.I4(0));
    EXPECT_EQ(0x181, out.I2(1));
    EXPECT_EQ(VT_ARRAY | VT_I1, out.At(2).vt);
    // The array is declared as signed bytes, but the elements are compared as unsigned ones, so
    // that 0xF0 can be written as it is; the bits are the same. Only two of the three bytes count.
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0xF0}), ArrayElements<uint8_t>(out.At(2)));
    // A message without data must replace the array of the call before with an empty variant, so
    // that old bytes are not mistaken for new ones.
    seq->count = 0;
    ASSERT_EQ(S_OK, Call("GetBusMessageInfo", {Variant(SHORT{1}), out.Ref(0), out.Ref(1), out.Ref(2)}));
    EXPECT_EQ(VT_EMPTY, out.At(2).vt);

    OutputSlots entry(4);
    seq->words = {1704164645};  // 2 January 2024 03:04:05
    ASSERT_EQ(S_OK, Call("GetErrorLogEntryRTC", {Variant(SHORT{0}), entry.Ref(0), entry.Ref(1), entry.Ref(2), entry.Ref(3)}));
    EXPECT_EQ(10017, entry.I4(2));
    // The time is compared by its calendar parts, because a DATE is a fraction of days in a double
    // and rarely exact. The seconds count from 1970 and are expected back without any shift for a
    // local time zone.
    vm::com::DateParts parts;
    ASSERT_TRUE(vm::com::PartsFromDate(entry.At(3).date, &parts));
    EXPECT_EQ((std::vector<int>{2024, 1, 2, 3, 4, 5}),
              (std::vector<int>{parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second}));
}

// Every member is run three times with the same arguments: it succeeds and passes the file name
// unchanged, it raises the operation's 1063, and without a link it raises 1127.
TEST_F(RecordMembersTest, FileNameMembersPassTheNameAndRaiseTheOperationsCode) {
    struct Case {
        const char* member;
        std::vector<Variant> args;
        const char* sent;
    } cases[] = {
        {"DoK7ParameterTableCloneSave", {Variant("clone.k7c")}, "DoK7ParameterTableCloneSave(clone.k7c)"},
        {"DoK7ParameterTableCloneRestore", {Variant("clone.k7c")}, "DoK7ParameterTableCloneRestore(clone.k7c)"},
        {"DoEEPROMUpload", {Variant(SHORT{2}), Variant("e.hex")}, "DoEEPROMUpload(2,e.hex)"},
        {"DoDriveMacroDownload", {Variant("m.mac")}, "DoDriveMacroDownload(m.mac)"},
        {"DoDriveMacroUpload", {Variant("m.mac")}, "DoDriveMacroUpload(m.mac)"},
        {"DoDriveMacroSourceUpload", {Variant("m.txt"), Variant(LONG{3})}, "DoDriveMacroSourceUpload(m.txt,3)"},
    };
    for (const Case& c : cases) {
        const vm::com::CallArgs args(c.args);
        ASSERT_EQ(S_OK, Call(c.member, args)) << c.member;
        EXPECT_EQ((std::vector<std::string>{c.sent}), seq->calls);
        // The operation's name is the part of the expected call before the bracket, and the
        // results are keyed by it. The failure set here stays in place, which does no harm because
        // each case uses another operation.
        const std::string op = std::string(c.sent).substr(0, std::string(c.sent).find('('));
        seq->results[op] = 1063;
        EXPECT_EQ(Raised(1063), Call(c.member, args)) << c.member;
        EXPECT_EQ(Raised(1127), CallUnlinked(c.member, args)) << c.member;
    }
    OutputSlots out(1);
    // The operation yields a number, but the member answers with a boolean, so 5 must arrive as
    // VARIANT_TRUE and not as 5.
    seq->count = 5;
    ASSERT_EQ(S_OK, Call("GetDriveMacroNonEmpty", {Variant(LONG{1}), out.Ref(0)}));
    EXPECT_EQ(VARIANT_TRUE, out.I2(0));
    seq->count = 0;
    ASSERT_EQ(S_OK, Call("GetDriveMacroNonEmpty", {Variant(LONG{1}), out.Ref(0)}));
    EXPECT_EQ(VARIANT_FALSE, out.I2(0));
}

// The property writes a number to a diagnostic parameter and reads the same parameter again. It is
// true only if the number comes back.
TEST_F(RecordMembersTest, CommsSyncWritesANewNumberAndReadsItBack) {
    Variant result;
    ASSERT_EQ(S_OK, Get("CommsSync", {}, &result));
    ASSERT_EQ(2u, seq->calls.size());
    // Takes the digits after the last comma of the recorded write; stoi stops at the closing
    // bracket. The starting number is only known to lie above 3000, so the next write is checked
    // relative to it.
    const int first = std::stoi(seq->calls[0].substr(seq->calls[0].rfind(',') + 1));
    EXPECT_GT(first, 3000);
    EXPECT_EQ("GetDiagnosticParameter(26,0)", seq->calls[1]);
    EXPECT_NE(0, result.boolVal);
    ASSERT_EQ(S_OK, Get("CommsSync", {}, &result));
    // The number goes up by one with each test, so a value left over from the previous one cannot
    // pass as the new answer.
    EXPECT_EQ("SetDiagnosticParameter(26,0," + std::to_string(first + 1) + ")", seq->calls[0]);
    // A controller that does not give the number back fails the test.
    seq->echoDiagnostic = false;
    ASSERT_EQ(S_OK, Get("CommsSync", {}, &result));
    // A wrong number is an answer and not an error: the call succeeds and returns false. Only an
    // operation that fails raises its code.
    EXPECT_EQ(0, result.boolVal);
    seq->results["GetDiagnosticParameter"] = 1010;
    EXPECT_EQ(Raised(1010), Get("CommsSync", {}, &result));
}

// Three causes lead to the same 1062: no server connected, a server that reports it, and a server
// that does not know the method name.
TEST_F(RecordMembersTest, ServerMembersNeedTheServerAndItsMethod) {
    Variant value;
    EXPECT_EQ(Raised(1062), Get("ExtendedEventData", {}, &value));  // no server: no method either
    ASSERT_EQ(S_OK, f.control->ConnectServer());
    f.server->extendedEventData = VariantArray<int32_t>(VT_I4, {1, 2});
    ASSERT_EQ(S_OK, Get("ExtendedEventData", {}, &value));
    EXPECT_EQ((std::vector<int32_t>{1, 2}), ArrayElements<int32_t>(value));
    f.server->extendedEventResult = FakeVornServer::HostError(1062);
    EXPECT_EQ(Raised(1062), Get("ExtendedEventData", {}, &value));
    f.server->m_names.erase("getExtendedEventData");
    // The result is set back to success, so the missing method name is the only reason left for
    // the error.
    f.server->extendedEventResult = S_OK;
    EXPECT_EQ(Raised(1062), Get("ExtendedEventData", {}, &value));

    const std::filesystem::path image = vm::testing::MakeTempFolder("plx") / "plx.bin";
    // The temporary stream is closed at the end of the statement, so the complete image is on disk
    // before the member reads it. The server must receive these 136 bytes unchanged.
    std::ofstream(image, std::ios::binary) << std::string(136, '\x5A');
    ASSERT_EQ(S_OK, Call("DoUpdatePLXEEPROM", {Variant(image.string())}));
    EXPECT_EQ(std::vector<uint8_t>(136, 0x5A), f.server->plxEEPROM);
    f.server->plxResult = FakeVornServer::HostError(1028);
    EXPECT_EQ(Raised(1028), Call("DoUpdatePLXEEPROM", {Variant(image.string())}));
    // The file is read before the server is looked for.
    EXPECT_EQ(Raised(1063), CallUnlinked("DoUpdatePLXEEPROM", {Variant((image.parent_path() / "none").string())}));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoUpdatePLXEEPROM", {Variant(image.string())}));
}

// What the controllers themselves answer for these members.
TEST(RecordMembersOnLinksTest, ClassicAndK7LinksRefuseWhatTheyDoNotOffer) {
    ControlFixture classic;
    ASSERT_EQ(S_OK, classic.control->MakeFrontLink(nullptr, TRUE));
    ControlFixture k7;
    k7.control->SetK7SerialLink(0, 3, 9600, TRUE);
    Variant value;
    // Takes the control as a parameter so that the same call serves both links. All results go
    // into the one shared variant, which is not examined because each call is expected to fail.
    const auto get = [&](ControlFixture& f, const char* name, vm::com::CallArgs index) {
        return vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), name), &value, index);
    };
    for (const char* name : {"ActiveEventCodes"})
        EXPECT_EQ(Raised(1062), get(classic, name, {Variant(SHORT{0})})) << name;
    EXPECT_EQ(Raised(1062), get(classic, "ParameterValuesSubset", {Variant(SHORT{0}), Variant(SHORT{0})}));
    EXPECT_EQ(Raised(1062), vm::com::PutProperty(classic.Dispatch(), IdOf(classic.Dispatch(), "DriveParameter"),
                                                 Variant(SHORT{1}), {Variant(SHORT{0}), Variant(SHORT{0})}));
    EXPECT_EQ(Raised(1062), get(k7, "ErrorList", {Variant(SHORT{0}), Variant(LONG{0})}));
    EXPECT_EQ(Raised(1062), get(k7, "LatchSetupMultiple", {Variant(SHORT{0}), Variant(SHORT{0})}));
    EXPECT_EQ(Raised(1062), get(k7, "NodeTypeExtended", {Variant(SHORT{0}), Variant(SHORT{0})}));
    EXPECT_EQ(Raised(1062), get(k7, "BufferChars", {}));
    OutputSlots out(3);
    EXPECT_EQ(Raised(1062), vm::com::CallMethod(k7.Dispatch(), IdOf(k7.Dispatch(), "GetBusMessageInfo"),
                                                {Variant(SHORT{0}), out.Ref(0), out.Ref(1), out.Ref(2)}));
    // The K7 link must refuse by itself: no frame may have reached the server for any of the
    // members tried above.
    EXPECT_TRUE(k7.server->frames.empty());
}

}  // namespace
}  // namespace vm::vorn::testing
