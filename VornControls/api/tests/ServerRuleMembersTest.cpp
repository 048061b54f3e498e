// Every member of the server-forwarding rule against a server that records each call: the named
// method or property is called with the member's arguments, outputs come back by their type, and
// without a server connection every one of them raises 1127.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestControl.h"
#include "VornControls/api/ControllerDispatchTable.h"
#include "VornControls/protocol/testing/VornServerStub.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::api {
namespace {

using vm::com::Variant;

// Records "method(arguments)" and answers outputs of 7 (integers), 1.25 (reals) and VARIANT_TRUE.
class RecordingServerDouble : public vm::vorn::testing::VornServerStub {
public:
    // Calls in order of arrival. The test empties it after each member, so one entry means exactly
    // one server call.
    std::vector<std::string> calls;

    // The type of the output pointer selects the overload and so the answer. The braces give the
    // value that same type, because Record deduces T from both arguments and a plain 7 would
    // deduce int and conflict with SHORT.
    HRESULT Out(const std::string& call, SHORT* out) { return Record(call, out, SHORT{7}); }
    HRESULT Out(const std::string& call, LONG* out) { return Record(call, out, LONG{7}); }
    HRESULT Out(const std::string& call, FLOAT* out) { return Record(call, out, FLOAT{1.25f}); }
    // Has its own name because VARIANT_BOOL is a typedef of the same short type as SHORT, so an
    // overload of Out could not tell them apart.
    HRESULT OutBool(const std::string& call, VARIANT_BOOL* out) { return Record(call, out, VARIANT_BOOL{VARIANT_TRUE}); }
    HRESULT In(const std::string& call) {
        calls.push_back(call);
        return S_OK;
    }
    // Writes arguments the way the test writes its expected text. SHORT and VARIANT_BOOL promote
    // to int, so VARIANT_TRUE appears as "-1", while the float overload turns 2.5 into "2.500000".
    static std::string N(int value) { return std::to_string(value); }
    static std::string N(float value) { return std::to_string(value); }

    // The recorded text must be the accessor's exact name followed by its input arguments, joined
    // by commas without spaces, since the test compares whole strings. Output pointers are left
    // out of it.
    HRESULT getCardNumber(SHORT* v) override { return Out("getCardNumber()", v); }
    HRESULT getControllerType(SHORT* v) override { return Out("getControllerType()", v); }
    HRESULT getDeviceOpen(VARIANT_BOOL* v) override { return OutBool("getDeviceOpen()", v); }
    HRESULT getICMChannel(SHORT* v) override { return Out("getICMChannel()", v); }
    // Accessors with get_ or put_ are the halves of a server property; ServerAccessor builds those
    // names from the handler's target. The ones without the underscore are methods whose full name
    // is the target.
    HRESULT get_LogCommsErrors(VARIANT_BOOL* v) override { return OutBool("get_LogCommsErrors()", v); }
    HRESULT put_LogCommsErrors(VARIANT_BOOL v) override { return In("put_LogCommsErrors(" + N(v) + ")"); }
    HRESULT getLogRXEnabled(VARIANT_BOOL* v) override { return OutBool("getLogRXEnabled()", v); }
    HRESULT setLogRXEnabled(VARIANT_BOOL v) override { return In("setLogRXEnabled(" + N(v) + ")"); }
    HRESULT getLogTXEnabled(VARIANT_BOOL* v) override { return OutBool("getLogTXEnabled()", v); }
    HRESULT setLogTXEnabled(VARIANT_BOOL v) override { return In("setLogTXEnabled(" + N(v) + ")"); }
    HRESULT getNodeNumber(SHORT* v) override { return Out("getNodeNumber()", v); }
    HRESULT setNodeNumber(SHORT v) override { return In("setNodeNumber(" + N(v) + ")"); }
    HRESULT getPlatform(LONG* v) override { return Out("getPlatform()", v); }
    HRESULT getPortNumber(SHORT* v) override { return Out("getPortNumber()", v); }
    HRESULT getPortSpeed(LONG* v) override { return Out("getPortSpeed()", v); }
    HRESULT getSerialBufferUsage(SHORT* v) override { return Out("getSerialBufferUsage()", v); }
    HRESULT getSerialChar(SHORT* v) override { return Out("getSerialChar()", v); }
    HRESULT setSerialChar(SHORT v) override { return In("setSerialChar(" + N(v) + ")"); }
    HRESULT getSerialHandshakeMode(SHORT* v) override { return Out("getSerialHandshakeMode()", v); }
    HRESULT setSerialHandshakeMode(SHORT v) override { return In("setSerialHandshakeMode(" + N(v) + ")"); }
    HRESULT doControllerReset() override { return In("doControllerReset()"); }
    HRESULT doDeviceClose() override { return In("doDeviceClose()"); }
    HRESULT doDeviceOpen() override { return In("doDeviceOpen()"); }
    HRESULT doPopRedirect() override { return In("doPopRedirect()"); }
    HRESULT doPushRedirect(LONG bus, LONG node) override { return In("doPushRedirect(" + N(bus) + "," + N(node) + ")"); }
    HRESULT doSerialClearError(LONG* v) override { return Out("doSerialClearError()", v); }
    HRESULT doSerialClearReceiveBuffer() override { return In("doSerialClearReceiveBuffer()"); }
    HRESULT doSerialClearTransmitBuffer() override { return In("doSerialClearTransmitBuffer()"); }
    HRESULT getCommsRead(SHORT address, FLOAT* v) override { return Out("getCommsRead(" + N(address) + ")", v); }
    HRESULT setCommsWrite(SHORT address, FLOAT value) override {
        return In("setCommsWrite(" + N(address) + "," + N(value) + ")");
    }
    HRESULT getCommsReadZCP2(SHORT node, SHORT address, FLOAT* v) override {
        return Out("getCommsReadZCP2(" + N(node) + "," + N(address) + ")", v);
    }
    HRESULT setCommsWriteZCP2(SHORT node, SHORT address, FLOAT value) override {
        return In("setCommsWriteZCP2(" + N(node) + "," + N(address) + "," + N(value) + ")");
    }
    HRESULT get_EEPROMData(SHORT address, SHORT* v) override { return Out("get_EEPROMData(" + N(address) + ")", v); }
    HRESULT put_EEPROMData(SHORT address, SHORT value) override {
        return In("put_EEPROMData(" + N(address) + "," + N(value) + ")");
    }
    HRESULT get_PLXData(SHORT address, LONG* v) override { return Out("get_PLXData(" + N(address) + ")", v); }
    HRESULT put_PLXData(SHORT address, LONG value) override {
        return In("put_PLXData(" + N(address) + "," + N(value) + ")");
    }
    HRESULT getMotionStoppedForGoneHost(SHORT axis, VARIANT_BOOL* v) override {
        return OutBool("getMotionStoppedForGoneHost(" + N(axis) + ")", v);
    }

private:
    // Notes the call before filling the output and reports success, so an accessor shows up in
    // calls even when its result goes unused.
    template <class T>
    HRESULT Record(const std::string& call, T* out, T value) {
        calls.push_back(call);
        *out = value;
        return S_OK;
    }
};

// The server accessor a handler's target names: a method by its name, a property by its half.
std::string ServerAccessor(const ForwardingHandler& h) {
    const std::string target = h.target;
    const std::string property = "property ";
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test. A target "property X" becomes "get_X" for the get half and "put_X" otherwise.
    if (target.rfind(property, 0) == 0)
        return (h.half == MemberHalf::kGet ? "get_" : "put_") + target.substr(property.size());
    // Without the prefix the target already is the method name, and the half plays no part.
    return target;
}

// Supplies a fresh table and control; the test itself sets and removes the server link for each
// handler.
class ServerRuleMembersTest : public ::testing::Test {
protected:
    ServerRuleMembersTest() : m_table(MakeControllerDispatchMembers({})) {}

    com::DispatchTable m_table;
    testing::TestControl m_control;
    EXCEPINFO m_excep{};
};

// Walks the handler table itself, so a new server handler is exercised without a new test. It does
// need an override in the double that records the call, and a higher count at the end.
TEST_F(ServerRuleMembersTest, EveryServerMemberCallsItsAccessor) {
    auto server = vm::com::MakeObject<RecordingServerDouble>();
    std::size_t walked = 0;
    for (const ForwardingHandler& h : ControllerForwardingHandlers()) {
        if (h.rule != ForwardingRule::kServer) continue;
        // A property's get and put are separate handlers with the same member name, so the put is
        // marked in the trace.
        SCOPED_TRACE(std::string(h.member) + (h.half == MemberHalf::kPut ? " put" : ""));
        // Looks up by the handler's id, so this also checks that the handler list and the dispatch
        // table agree on ids.
        const com::DispMember* member = m_table.Find(h.id);
        ASSERT_NE(member, nullptr);

        // Index and input arguments are 2 (reals 2.5); outputs land in storage.
        std::vector<VARIANT> storage(member->params.size());
        // VariantInit leaves each slot VT_EMPTY, ready to receive an output. The vector is sized
        // up front and must not grow later, because args holds pointers to its elements.
        for (auto& v : storage) VariantInit(&v);
        std::vector<Variant> args;
        std::string expectedArgs;
        for (std::size_t i = 0; i < member->params.size(); ++i) {
            const VARTYPE t = member->params[i];
            if (t & VT_BYREF) {
                // Passes a reference to a VARIANT and not to the declared type, so the output has
                // to be stored through a variant. It adds nothing to expectedArgs.
                args.push_back(Variant::ByRef(VT_VARIANT, &storage[i]));
                continue;
            }
            if (!expectedArgs.empty()) expectedArgs += ",";
            if (t == VT_R4) {
                args.emplace_back(2.5f);
                expectedArgs += std::to_string(2.5f);
            } else {
                // Passing LONG for all non-real inputs makes the table convert to the declared
                // type, such as SHORT for an address.
                args.emplace_back(LONG{2});
                expectedArgs += "2";
            }
        }
        WORD flags = DISPATCH_METHOD;
        // A method keeps DISPATCH_METHOD; for a property the handler's half decides between get
        // and put.
        if (member->kind == com::DispKind::Property) {
            flags = h.half == MemberHalf::kGet ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;
            if (h.half == MemberHalf::kPut) {
                // The new value goes last here, so that the reversal below puts it first, where a
                // property put expects it.
                args.emplace_back(LONG{2});
                if (!expectedArgs.empty()) expectedArgs += ",";
                // A BOOL value reaches the server as an automation boolean.
                expectedArgs += member->type == VT_BOOL ? "-1" : "2";
            }
        }
        // The same parameter block serves both Invoke calls, so the unlinked and the linked call
        // differ in the server link alone. The const_cast is needed because DISPPARAMS has a
        // non-const argument pointer.
        const std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{const_cast<VARIANT*>(reversed.data()), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        Variant result;
        UINT argErr = 0;

        // Not connected: 1127, and the server is not asked.
        m_control.links.server = nullptr;
        EXPECT_EQ(m_table.Invoke(&m_control, h.id, flags, &params, &result, &m_excep, &argErr), DISP_E_EXCEPTION);
        EXPECT_EQ(m_excep.wCode, host::kErrNoLink);
        com::ClearExcepInfo(&m_excep);
        // An empty record shows that the link is checked before the call goes out, and that the
        // previous handler left nothing behind.
        EXPECT_TRUE(server->calls.empty());

        // The control gets a plain pointer; the local server object keeps the double alive for the
        // whole loop.
        m_control.links.server = server.Get();
        // An ASSERT because the lines after it read calls[0] and the result, which mean nothing if
        // the call failed.
        ASSERT_EQ(m_table.Invoke(&m_control, h.id, flags, &params, &result, &m_excep, &argErr), S_OK);
        ASSERT_EQ(server->calls.size(), 1u);
        // For the put half of a BOOL property X without an index, the expected text is
        // "put_X(-1)".
        EXPECT_EQ(server->calls[0], ServerAccessor(h) + "(" + expectedArgs + ")");
        server->calls.clear();
        if (flags == DISPATCH_PROPERTYGET) {
            // The expected values are the double's fixed answers, read from the field that belongs
            // to the member's declared type. A property of another type fails until a case is
            // added for it.
            switch (member->type) {
                case VT_BOOL: EXPECT_EQ(result.boolVal, VARIANT_TRUE); break;
                case VT_I2: EXPECT_EQ(result.iVal, 7); break;
                case VT_I4: EXPECT_EQ(result.lVal, 7); break;
                default: ADD_FAILURE() << "type " << member->type;
            }
        }
        // Releases whatever the outputs left in the slots before the vector goes away.
        for (auto& v : storage) VariantClear(&v);
        ++walked;
    }
    // Guards against a loop that passes because it skipped handlers. Halves count separately, so a
    // property with get and put adds two; the double overrides the same number of accessors.
    EXPECT_EQ(walked, 37u);
}

}  // namespace
}  // namespace vm::vorn::api
