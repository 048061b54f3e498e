// The members that forward one call to the current link: 1127 without a link, the array arguments
// and their checks, and the members that answer from the server itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/host/VornServer.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "v5VXLServer/server/VornServerObject.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl::servertest {
namespace {

using com::ComPtr;
using com::HostErrorToHResult;

// Records the drive-array calls it gets; answers reads with address + 100.
class ArrayLink : public testing::CScriptedLink {
public:
    // Records the call for the test to check and answers 0 for success. The elements are read as
    // 16-bit values with no look at the array's type, so this relies on the server refusing other
    // types first.
    int16_t setDriveArrayParameter(int16_t address, const VARIANT& values, BOOL32 broadcast,
                                   BOOL32 noResponse) override {
        lastAddress = address;
        lastFlags = {broadcast, noResponse};
        lastValues = Elements(values);
        return 0;
    }
    // Fills storage that must already hold count elements, because the link allocates nothing.
    // Address 20 with count 3 gives 20, 21, 22.
    int16_t getDriveArrayParameter(int16_t address, int16_t count, VARIANT* values, BOOL32, BOOL32) override {
        lastAddress = address;
        auto* out = static_cast<int16_t*>(values->parray->pvData);
        for (int16_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(address + i);
        return 0;
    }
    // The loop runs over the addresses and writes one value for each, so the value array must be
    // at least as long as the address list. Addresses 5 and 9 give 105 and 109.
    int16_t getDriveRandomArrayParameter(const VARIANT& addresses, VARIANT* values, BOOL32, BOOL32) override {
        const auto list = Elements(addresses);
        auto* out = static_cast<int16_t*>(values->parray->pvData);
        for (size_t i = 0; i < list.size(); ++i) out[i] = static_cast<int16_t>(list[i] + 100);
        return 0;
    }
    // Keeps both lists whole and does not compare their lengths, so a test sees exactly what the
    // server handed over, including any trimming it did.
    int16_t setDriveRandomArrayParameter(const VARIANT& addresses, const VARIANT& values, BOOL32, BOOL32) override {
        lastAddresses = Elements(addresses);
        lastValues = Elements(values);
        return 0;
    }
    // Here the values come as a plain pointer and count instead of a VARIANT. They are copied so
    // that the test can compare them after the call has returned.
    int16_t setCommsWrite(int16_t address, const float* values, int16_t count) override {
        lastAddress = address;
        lastFloats.assign(values, values + count);
        return 0;
    }

    // Copies the raw storage of a VARIANT as 16-bit values. The VARIANT must hold a VT_I2 array:
    // neither vt nor parray is checked, and wider elements would be read as pairs of shorts.
    static std::vector<int16_t> Elements(const VARIANT& v) {
        const auto* p = static_cast<const int16_t*>(v.parray->pvData);
        return std::vector<int16_t>(p, p + com::SafeArrayTotalCount(v.parray));
    }

    int16_t lastAddress = -1;
    // Starts at -1 so that an untouched pair cannot pass for the 1 and 0 the array test expects.
    std::pair<BOOL32, BOOL32> lastFlags{-1, -1};
    std::vector<int16_t> lastValues;
    std::vector<int16_t> lastAddresses;
    std::vector<float> lastFloats;
};

// Makes the link the server will own and keeps a plain pointer to it, so that a test can look
// inside. The pointer owns nothing and is good only while the server holds that link; making
// another link overwrites it.
class ArrayFactory : public CLinkFactory {
public:
    ArrayLink* link = nullptr;
    Result Simvanta(int16_t) override {
        auto made = std::make_unique<ArrayLink>();
        // The pointer must be taken before the move below, which leaves made null.
        link = made.get();
        return {std::move(made), 0};
    }
};

// Builds a one-dimensional VT_I2 array with lower bound 0, the form the drive array members
// accept. An empty list gives an array of no elements.
com::Variant ShortArray(std::vector<int16_t> values) {
    com::Variant v = com::Variant::Array(SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(values.size())));
    auto* p = static_cast<int16_t*>(v.parray->pvData);
    for (size_t i = 0; i < values.size(); ++i) p[i] = values[i];
    return v;
}

// Gives each test a fresh server object with no link. Tests that need one call Link(), which goes
// through the server's own setter and so reaches ArrayFactory.
class LinkMembersTest : public ::testing::Test {
protected:
    // Fetches the error text left by the last failing call on the server's main interface. Call it
    // straight after that member, before another call can leave a text of its own.
    std::string Description() {
        return com::TakeErrorDescription(static_cast<Iv5VornServer*>(m_server.Get()), IID_Iv5VornServer);
    }
    // Each call sets a new link on the server, so a test should call this once and keep the
    // reference.
    ArrayLink& Link() {
        EXPECT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
        return *m_factory.link;
    }

    // Must stay declared before m_server, which is built with a reference to it. Members are
    // destroyed in reverse order, so the fixture's hold on the server is also released before the
    // factory goes.
    ArrayFactory m_factory;
    ComPtr<Cv5VornServer> m_server = com::MakeObject<Cv5VornServer>(m_factory);
};

TEST_F(LinkMembersTest, EveryForwardingMemberWithoutALinkAnswersMustUseASetter) {
    Cv5VornServer& s = *m_server.Get();
    SHORT sh = 0;
    LONG l = 0;
    FLOAT f = 0;
    VARIANT_BOOL b = 0;
    BSTR text = nullptr;
    com::Variant out;
    // The arrays here have the right element types, so a refusal cannot come from the array
    // checks, which answer 1138 or 1139.
    const com::Variant shorts = ShortArray({1, 2});
    com::Variant floats = com::Variant::Array(SafeArrayCreateVector(VT_R4, 0, 2));
    // Each entry holds a call to run later and a name that is printed if it fails. The calls share
    // the output variables above by reference, so they must run one at a time.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> members = {
        {"updateHardware", [&] { return s.updateHardware(1, 2, 3); }},
        {"getNodeNumber", [&] { return s.getNodeNumber(&sh); }},
        {"getSerialChar", [&] { return s.getSerialChar(&sh); }},
        {"setSerialChar", [&] { return s.setSerialChar(1); }},
        {"setNodeNumber", [&] { return s.setNodeNumber(1); }},
        {"doDeviceClose", [&] { return s.doDeviceClose(); }},
        {"doSerialClearReceiveBuffer", [&] { return s.doSerialClearReceiveBuffer(); }},
        {"doSerialClearTransmitBuffer", [&] { return s.doSerialClearTransmitBuffer(); }},
        {"getDeviceOpen", [&] { return s.getDeviceOpen(&b); }},
        {"doDeviceOpen", [&] { return s.doDeviceOpen(); }},
        {"getControllerPresent", [&] { return s.getControllerPresent(); }},
        {"getDPRFloat", [&] { return s.getDPRFloat(1, &f); }},
        {"getDPRLong", [&] { return s.getDPRLong(1, &l); }},
        {"getControllerType", [&] { return s.getControllerType(&sh); }},
        {"getDPRWord", [&] { return s.getDPRWord(1, &sh); }},
        {"setDPRFloat", [&] { return s.setDPRFloat(1, 1); }},
        {"setDPRLong", [&] { return s.setDPRLong(1, 1); }},
        {"setDPRWord", [&] { return s.setDPRWord(1, 1); }},
        {"getSerialHandshakeMode", [&] { return s.getSerialHandshakeMode(&sh); }},
        {"setSerialHandshakeMode", [&] { return s.setSerialHandshakeMode(1); }},
        {"getLogFilename", [&] { return s.getLogFilename(&text); }},
        {"getLogRXEnabled", [&] { return s.getLogRXEnabled(&b); }},
        {"getLogTXEnabled", [&] { return s.getLogTXEnabled(&b); }},
        {"setLogRXEnabled", [&] { return s.setLogRXEnabled(VARIANT_TRUE); }},
        {"setLogTXEnabled", [&] { return s.setLogTXEnabled(VARIANT_TRUE); }},
        {"getPortNumber", [&] { return s.getPortNumber(&sh); }},
        {"getPortSpeed", [&] { return s.getPortSpeed(&l); }},
        {"getCardNumber", [&] { return s.getCardNumber(&sh); }},
        {"doSerialClearError", [&] { return s.doSerialClearError(&l); }},
        {"getVornLineExecuting", [&] { return s.getVornLineExecuting(&l); }},
        {"doControllerReset", [&] { return s.doControllerReset(); }},
        {"getSerialBufferUsage", [&] { return s.getSerialBufferUsage(&sh); }},
        {"getDriveParameter", [&] { return s.getDriveParameter(1, &sh, 0, 0); }},
        {"setDriveParameter", [&] { return s.setDriveParameter(1, 1, 0, 0); }},
        {"getDriveArrayParameter", [&] { return s.getDriveArrayParameter(1, 2, &out, 0, 0); }},
        {"setDriveArrayParameter", [&] { return s.setDriveArrayParameter(1, shorts, 0, 0); }},
        {"getDriveRandomArrayParameter", [&] { return s.getDriveRandomArrayParameter(shorts, &out, 0, 0); }},
        {"setDriveRandomArrayParameter", [&] { return s.setDriveRandomArrayParameter(shorts, shorts, 0, 0); }},
        {"SimulateTerminalChar", [&] { return s.SimulateTerminalChar(0, 'a'); }},
        {"getFirmwareBuildNumber", [&] { return s.getFirmwareBuildNumber(&l); }},
        {"getPlatform", [&] { return s.getPlatform(&l); }},
        {"getCommsRead", [&] { return s.getCommsRead(1, &f); }},
        {"setCommsWrite", [&] { return s.setCommsWrite(1, 1); }},
        {"setCommsWriteMultiple", [&] { return s.setCommsWriteMultiple(1, floats); }},
        {"getICMChannel", [&] { return s.getICMChannel(&sh); }},
        {"getCommsReadZCP2", [&] { return s.getCommsReadZCP2(1, 1, &f); }},
        {"setCommsWriteZCP2", [&] { return s.setCommsWriteZCP2(1, 1, 1); }},
        {"setCommsWriteMultipleZCP2", [&] { return s.setCommsWriteMultipleZCP2(1, 1, floats); }},
        {"installUSBDeviceChangedHandler", [&] { return s.installUSBDeviceChangedHandler(1, &l); }},
        {"getUSBDriverVersion", [&] { return s.getUSBDriverVersion(&text); }},
        {"doPushRedirect", [&] { return s.doPushRedirect(1, 2); }},
        {"doPopRedirect", [&] { return s.doPopRedirect(); }},
        {"EEPROMData get", [&] { return s.get_EEPROMData(1, &sh); }},
        {"EEPROMData put", [&] { return s.put_EEPROMData(1, 1); }},
        {"PLXData get", [&] { return s.get_PLXData(1, &l); }},
        {"PLXData put", [&] { return s.put_PLXData(1, 1); }},
        {"setControllerTarget", [&] { return s.setControllerTarget(1); }},
        {"getExtendedEventData", [&] { return s.getExtendedEventData(&out); }},
        {"getUSBLinkName", [&] { return s.getUSBLinkName(&text); }},
    };
    // The error text is read before anything else touches the server. A string output is then
    // freed and set back to null, so the next string member neither leaks it nor is judged by it.
    for (const auto& [name, call] : members) {
        EXPECT_EQ(call(), HostErrorToHResult(1127)) << name;
        EXPECT_EQ(Description(), "Must use a setXXXLink function") << name;
        if (text) {
            EXPECT_EQ(SysStringLen(text), 0u) << name;  // string members give an empty text with the error
            SysFreeString(text);
            text = nullptr;
        }
    }
}

// An unknown code is no failure: the call gives S_OK and a text that contains the number. For 1127
// the text is the same one the forwarding members leave as their error description.
TEST_F(LinkMembersTest, ErrorStringsComeWithoutALink) {
    BSTR text = nullptr;
    ASSERT_EQ(m_server->getErrorString(&text, 9999), S_OK);
    EXPECT_EQ(com::BstrView(text), "Unrecognised error ( code 9999 )");
    SysFreeString(text);
    ASSERT_EQ(m_server->getErrorString(&text, 1127), S_OK);
    EXPECT_EQ(com::BstrView(text), "Must use a setXXXLink function");
    SysFreeString(text);
}

// A late-bound caller hands its string output in by reference, often still holding the text of
// an earlier call. Each member replaces it, and nothing of the old or new text is left behind
// (LeakSanitizer reports any string lost on the way at the end of the run).
TEST_F(LinkMembersTest, StringOutputsThroughTheDispatchInterfaceReplaceTheCallersString) {
    // With a link set, the forwarding members below answer with the link's own 1062 instead of
    // 1127.
    Link();
    IDispatch* dispatch = static_cast<Iv5VornServer*>(m_server.Get());
    struct Case {
        DISPID id;
        bool withCode;
        HRESULT result;
        std::string text;
    };
    const Case cases[] = {
        {host::getErrorString, true, S_OK, "Must use a setXXXLink function"},
        {host::getServerVersion, false, S_OK, "Vorn Server Build 5563"},
        {host::getLogFilename, false, HostErrorToHResult(1062), ""},
        {host::getUSBDriverVersion, false, HostErrorToHResult(1062), ""},
        {host::getUSBLinkName, false, HostErrorToHResult(1062), ""},
    };
    for (const Case& c : cases) {
        BSTR text = com::AllocBstr(std::string(2000, 'x'));
        // The first round replaces the 2000-character text, and the later rounds replace whatever
        // the round before left. A string that is overwritten without being freed would therefore
        // be lost in any round.
        for (int round = 0; round < 3; ++round) {
            // The arguments stand in declared order, the string output first. The code in the
            // second place is passed only to members that take one; for the others the count of 1
            // hides it.
            com::Variant args[2] = {com::Variant::ByRef(VT_BSTR, &text), com::Variant(SHORT{1127})};
            EXPECT_EQ(com::CallMethod(dispatch, c.id, {args, c.withCode ? 2u : 1u}), c.result) << c.id;
            if (SUCCEEDED(c.result)) {
                EXPECT_EQ(com::BstrView(text), c.text) << c.id;
            }
        }
        // The string still belongs to the caller after the last round, whether the calls succeeded
        // or failed, so it is freed here once.
        SysFreeString(text);
    }
}

TEST_F(LinkMembersTest, VersionAndUsbListsAnswerWithoutALink) {
    BSTR text = nullptr;
    ASSERT_EQ(m_server->getServerVersion(&text), S_OK);
    EXPECT_EQ(com::BstrView(text), "Vorn Server Build 5563");
    SysFreeString(text);
    // No USB driver is registered here: the list is unavailable and the out VARIANT left empty.
    com::Variant list(LONG{5});
    EXPECT_EQ(m_server->getUSBDeviceList(&list), HostErrorToHResult(1167));
    // The list held a LONG of 5 before the call, so an empty type shows that the server cleared it
    // even though it failed.
    EXPECT_EQ(list.vt, VT_EMPTY);
}

TEST_F(LinkMembersTest, CallbackCookiesCountPerObjectAndNeverRepeatUnderConcurrentCalls) {
    LONG cookie = 0;
    for (LONG expected : {1, 2, 3}) {
        ASSERT_EQ(m_server->getCallbackCookie(&cookie), S_OK);
        EXPECT_EQ(cookie, expected);
    }
    ComPtr<Cv5VornServer> other = com::MakeObject<Cv5VornServer>(m_factory);
    ASSERT_EQ(other->getCallbackCookie(&cookie), S_OK);
    // The first object has already reached 3, so a 1 here shows that the count is not shared
    // between objects.
    EXPECT_EQ(cookie, 1);

    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Sized before the threads start and not resized after that. Each thread appends only to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<LONG>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                LONG c = 0;
                other->getCallbackCookie(&c);
                seen[t].push_back(c);
            }
        });
    // All threads must be done before their lists are read.
    for (auto& t : threads) t.join();
    std::set<LONG> all;
    for (const auto& list : seen) all.insert(list.begin(), list.end());
    // A set drops duplicates, so a cookie handed out twice would leave fewer than 4 * 500 = 2000
    // entries.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(LinkMembersTest, ArrayParametersAreCheckedAndUseTheFirstDimension) {
    ArrayLink& link = Link();

    com::Variant longs = com::Variant::Array(SafeArrayCreateVector(VT_I4, 0, 3));
    // Long elements are refused. 1139 goes with the second parameter, as the text below says; a
    // bad address list, the first parameter of the random members, gives 1138.
    EXPECT_EQ(m_server->setDriveArrayParameter(7, longs, 0, 0), HostErrorToHResult(1139));
    EXPECT_EQ(Description(), "Error with parameter 2");

    // Two dimensions of 3 x 2: the first three stored elements form the first dimension.
    const SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 0}};
    com::Variant grid = com::Variant::Array(SafeArrayCreate(VT_I2, 2, bounds));
    auto* cells = static_cast<int16_t*>(grid.parray->pvData);
    // The cells hold 10 to 15 in storage order. The first dimension varies fastest, so 10, 11, 12
    // are its three elements at the first index of the second dimension.
    for (int i = 0; i < 6; ++i) cells[i] = static_cast<int16_t>(10 + i);
    ASSERT_EQ(m_server->setDriveArrayParameter(7, grid, VARIANT_TRUE, 0), S_OK);
    EXPECT_EQ(link.lastAddress, 7);
    // VARIANT_TRUE is -1, but the link gets 1: the server turns the flag into a plain 0 or 1.
    EXPECT_EQ(link.lastFlags, std::make_pair(BOOL32{1}, BOOL32{0}));
    EXPECT_EQ(link.lastValues, (std::vector<int16_t>{10, 11, 12}));

    com::Variant out;
    // A negative count cannot size a result array and is refused with 1138.
    EXPECT_EQ(m_server->getDriveArrayParameter(7, -1, &out, 0, 0), HostErrorToHResult(1138));
    ASSERT_EQ(m_server->getDriveArrayParameter(20, 3, &out, 0, 0), S_OK);
    ASSERT_EQ(out.vt, VT_ARRAY | VT_I2);
    EXPECT_EQ(ArrayLink::Elements(out), (std::vector<int16_t>{20, 21, 22}));

    EXPECT_EQ(m_server->getDriveRandomArrayParameter(longs, &out, 0, 0), HostErrorToHResult(1138));
    // The same out VARIANT still holds the three values of the earlier read; the new two-element
    // result takes their place.
    ASSERT_EQ(m_server->getDriveRandomArrayParameter(ShortArray({5, 9}), &out, 0, 0), S_OK);
    EXPECT_EQ(ArrayLink::Elements(out), (std::vector<int16_t>{105, 109}));

    EXPECT_EQ(m_server->setDriveRandomArrayParameter(longs, ShortArray({1}), 0, 0), HostErrorToHResult(1138));
    EXPECT_EQ(m_server->setDriveRandomArrayParameter(ShortArray({1}), longs, 0, 0), HostErrorToHResult(1139));
    // Fewer values than addresses: refused before the link reads past the values.
    link.lastValues.clear();
    EXPECT_EQ(m_server->setDriveRandomArrayParameter(ShortArray({1, 2, 3}), ShortArray({4}), 0, 0),
              HostErrorToHResult(1139));
    // The list was emptied just before the call, so finding it still empty shows that the link was
    // not called.
    EXPECT_TRUE(link.lastValues.empty());
    // Surplus values are allowed: with two addresses and three values, the 6 is dropped before the
    // link sees the list.
    ASSERT_EQ(m_server->setDriveRandomArrayParameter(ShortArray({1, 2}), ShortArray({4, 5, 6}), 0, 0), S_OK);
    EXPECT_EQ(link.lastAddresses, (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(link.lastValues, (std::vector<int16_t>{4, 5}));

    EXPECT_EQ(m_server->setCommsWriteMultiple(3, ShortArray({1})), HostErrorToHResult(1139));
    com::Variant floats = com::Variant::Array(SafeArrayCreateVector(VT_R4, 0, 2));
    static_cast<float*>(floats.parray->pvData)[0] = 1.5f;
    static_cast<float*>(floats.parray->pvData)[1] = -2.0f;
    ASSERT_EQ(m_server->setCommsWriteMultiple(3, floats), S_OK);
    // Both numbers have an exact float form, so comparing for equality is sound.
    EXPECT_EQ(link.lastFloats, (std::vector<float>{1.5f, -2.0f}));
}

TEST_F(LinkMembersTest, LinkAnswersAndOutParametersPassThrough) {
    ArrayLink& link = Link();
    link.SetDPRLong(12, 4242);
    LONG value = 0;
    ASSERT_EQ(m_server->getDPRLong(12, &value), S_OK);
    EXPECT_EQ(value, 4242);
    // A code the link answers comes back as its HRESULT and the out parameter stays as it was.
    SHORT word = 77;
    // Only a long was stored at 12, so reading a word there gets 1062 from the link.
    EXPECT_EQ(m_server->getDPRWord(12, &word), HostErrorToHResult(1062));
    EXPECT_EQ(word, 77);
    // Links other than the USB link leave the notification handle: 0 with S_OK.
    LONG handle = 99;
    EXPECT_EQ(m_server->installUSBDeviceChangedHandler(5, &handle), S_OK);
    // The handle held 99 before, so the 0 was written by the call.
    EXPECT_EQ(handle, 0);
}

}  // namespace
}  // namespace vm::vxl::servertest
