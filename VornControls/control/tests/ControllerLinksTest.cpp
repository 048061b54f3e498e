// The link members: what they ask of the server, the device configuration file links and the fast
// PCI link to the driver's simulated card.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "ControlFixture.h"
#include "VornControls/protocol/ICMRouterToTVXPCI.h"
#include "platform/com/DispatchCall.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

HRESULT LinkCall(ControlFixture& f, const char* name, vm::com::CallArgs args = {}) {
    return vm::com::CallMethod(f.Dispatch(), IdOf(f.Dispatch(), name), args);
}

HRESULT LinkPutPos(ControlFixture& f, SHORT axis, float value) {
    return vm::com::PutProperty(f.Dispatch(), IdOf(f.Dispatch(), "Pos"), Variant(value), {Variant(axis)});
}

HRESULT LinkGetPos(ControlFixture& f, SHORT axis, float* value) {
    Variant out;
    const HRESULT hr = vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "Pos"), &out, {Variant(axis)});
    if (SUCCEEDED(hr) && out.vt == VT_R4) *value = out.fltVal;
    return hr;
}

TEST(ControllerLinksTest, SerialFamilyPassesItsPlatformCodeAndTheOpenFlag) {
    ControlFixture f;
    ASSERT_EQ(S_OK, LinkCall(f, "SetTavrixESBLink", {Variant(SHORT{3}), Variant(SHORT{1}), Variant(LONG{57600}),
                                                 Variant(LONG{1})}));
    ASSERT_EQ(S_OK, LinkCall(f, "SetTavrixBXLink", {Variant(SHORT{4}), Variant(SHORT{2}), Variant(LONG{9600}),
                                                Variant(LONG{0})}));
    EXPECT_EQ(f.server->linkCalls, (std::vector<std::string>{"setSerialControllerLink(23,3,1,57600,-1)",
                                                            "setSerialControllerLink(2,4,2,9600,0)"}));
    EXPECT_NE(f.control->GetSequencer(), nullptr);

    // A failing server link is raised; the new sequencer stays.
    f.server->linkResult = E_FAIL;
    EXPECT_NE(S_OK, LinkCall(f, "SetTavrixPCI1Link", {Variant(SHORT{0}), Variant(SHORT{0})}));
}

TEST(ControllerLinksTest, RefusalsBeforeAnyLink) {
    ControlFixture f;
    for (SHORT node : {SHORT{248}, SHORT{-1}})
        EXPECT_EQ(Raised(1189), LinkCall(f, "SetK7SerialLink", {Variant(node), Variant(SHORT{1}), Variant(LONG{19200}),
                                                            Variant(LONG{1})}));
    EXPECT_EQ(f.control->GetSequencer(), nullptr);
    EXPECT_EQ(Raised(1062), LinkCall(f, "SetControllerTarget", {Variant(SHORT{1})}));
    EXPECT_EQ(Raised(1127), LinkCall(f, "SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{1})}));
    EXPECT_EQ(0, f.creations);

    f.LinkToServer();
    EXPECT_EQ(Raised(1062), LinkCall(f, "SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{1})}));
    EXPECT_EQ(S_OK, LinkCall(f, "SetControllerTarget", {Variant(SHORT{2})}));
    EXPECT_EQ(f.server->linkCalls, (std::vector<std::string>{"setControllerTarget(2)"}));
}

TEST(ControllerLinksTest, DeviceListsReconnectToTheServer) {
    ControlFixture f;
    f.LinkToServer();
    ASSERT_EQ(1, f.creations);
    Variant list;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "USBDeviceList"), &list));
    EXPECT_EQ(list.vt, VT_BSTR);
    EXPECT_EQ(2, f.creations);
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "K7USBDeviceList"), &list));
    EXPECT_EQ(2, f.server->listedProduct);
    EXPECT_EQ(3, f.creations);
    // An older server without the product list.
    f.server->m_names.erase("getUSBDeviceListForProduct");
    EXPECT_EQ(Raised(1062), vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "K7USBDeviceList"), &list));
}

TEST(ControllerLinksTest, RecordsAndReplaysADeviceConfigurationFile) {
    ControlFixture f;
    const std::filesystem::path folder = vm::testing::MakeTempFolder();
    const std::string path = (folder / "axes.dcf").string();
    ASSERT_EQ(S_OK, LinkCall(f, "SetRouteToDCFLink", {Variant(path)}));
    EXPECT_FALSE(f.control->IsServerConnected());
    EXPECT_EQ(Raised(1034), LinkPutPos(f, 1, 2.5f));  // no section yet
    ASSERT_EQ(S_OK, LinkCall(f, "SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{2})}));
    ASSERT_EQ(S_OK, LinkPutPos(f, 1, 2.5f));
    ASSERT_EQ(S_OK, LinkPutPos(f, 2, -4.0f));

    // A missing file leaves the recording link in place.
    EXPECT_EQ(Raised(1063), LinkCall(f, "SetRouteFromDCFLink", {Variant((folder / "none.dcf").string())}));
    ASSERT_EQ(S_OK, LinkPutPos(f, 3, 1.0f));

    // Replacing the link writes the recording.
    ASSERT_EQ(S_OK, LinkCall(f, "SetRouteToDCFLink", {Variant((folder / "other.dcf").string())}));
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(S_OK, LinkCall(f, "SetRouteFromDCFLink", {Variant(path)}));
    EXPECT_EQ(Raised(1034), LinkCall(f, "SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{9})}));
    ASSERT_EQ(S_OK, LinkCall(f, "SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{2})}));
    float value = 0;
    ASSERT_EQ(S_OK, LinkGetPos(f, 2, &value));
    EXPECT_EQ(value, -4.0f);
    EXPECT_EQ(Raised(1032), LinkGetPos(f, 4, &value));
    EXPECT_EQ(Raised(1034), LinkPutPos(f, 2, 1.0f));  // a replayed file answers reads only
}

TEST(ControllerLinksTest, ARecordingThatCannotBeSavedIsReportedByTheReplacingLink) {
    ControlFixture f;
    const std::filesystem::path folder = vm::testing::MakeTempFolder();
    ASSERT_EQ(S_OK, LinkCall(f, "SetRouteToDCFLink", {Variant((folder / "gone" / "x.dcf").string())}));
    ASSERT_EQ(S_OK, LinkCall(f, "SetDCFSection", {Variant(SHORT{0}), Variant(SHORT{1})}));
    EXPECT_EQ(Raised(1063), LinkCall(f, "SetRouteToDCFLink", {Variant((folder / "y.dcf").string())}));
    // Reported once: the next link replaces it.
    EXPECT_EQ(S_OK, LinkCall(f, "SetRouteToDCFLink", {Variant((folder / "y.dcf").string())}));
}

TEST(ControllerLinksTest, FastPciLinkReachesTheDriversSimulatedCard) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService(
        "TavrixPci", kTavrixPciInterfaceClass,
        std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\" --idle-ms 400 --cards 1"));
    ControlFixture f;
    ASSERT_EQ(S_OK, LinkCall(f, "SetTavrixPCIFastLink", {Variant(SHORT{0}), Variant(SHORT{0})}));
    EXPECT_EQ(f.server->linkCalls, (std::vector<std::string>{"setTavrixPCI1Link(0,0)"}));
    EXPECT_TRUE(f.control->IsServerConnected());
    // The simulated card answers a read with its request words: the axis comes back.
    float value = 0;
    ASSERT_EQ(S_OK, LinkGetPos(f, 3, &value));
    EXPECT_EQ(std::bit_cast<uint32_t>(value), 3u);

    // A card that is not there: the link is made, its transactions answer 1039.
    ASSERT_EQ(S_OK, LinkCall(f, "SetTavrixPCI2FastLink", {Variant(SHORT{0}), Variant(SHORT{4})}));
    EXPECT_EQ(Raised(1039), LinkGetPos(f, 3, &value));
}

}  // namespace
}  // namespace vm::vorn::testing
