// The link members: what they ask of the server, the device configuration file links and the fast
// PCI link to the driver's simulated card.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

#include "ControlFixture.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/ICMRouterToTVXPCI.h"
#include "platform/com/DispatchCall.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

HRESULT LinkCall(ControlFixture& f, const char* name, vm::com::CallArgs args = {}) {
    return f.Call(name, args);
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

TEST(ControllerLinksTest, DeviceListsKeepAWorkingConnection) {
    ControlFixture f;
    Variant list;
    // Without a connection a read connects.
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "USBDeviceList"), &list));
    EXPECT_EQ(list.vt, VT_BSTR);
    EXPECT_EQ(1, f.creations);

    f.LinkToServer();
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "USBDeviceList"), &list));
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "K7USBDeviceList"), &list));
    EXPECT_EQ(2, f.server->listedProduct);
    EXPECT_EQ(1, f.creations);
    EXPECT_EQ(0, f.server->nullLinks);
    // An older server without the product list.
    f.server->m_names.erase("getUSBDeviceListForProduct");
    EXPECT_EQ(Raised(1062), vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "K7USBDeviceList"), &list));
}

// ---- K7 links ----

vm::host::testing::K7DriveModel DriveWithNode(int32_t node) {
    vm::host::testing::K7DriveModel drive;
    drive.SetParameter(1704, node);
    return drive;
}

HRESULT ReadDriveErrorString(ControlFixture& f, SHORT code, std::string* text) {
    Variant out;
    const HRESULT hr = vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "DriveErrorString"), &out, {Variant(code)});
    if (SUCCEEDED(hr) && out.vt == VT_BSTR) *text = out.bstrVal;
    return hr;
}

TEST(ControllerLinksTest, K7SerialLinkPassesTheOpenFlagAsGiven) {
    ControlFixture f;
    ASSERT_EQ(S_OK, LinkCall(f, "SetK7SerialLink", {Variant(SHORT{247}), Variant(SHORT{2}), Variant(LONG{19200}),
                                                Variant(LONG{1})}));
    // The member passes the flag on as it gets it (the dispatch layer hands it 1 or 0).
    f.control->SetK7SerialLink(0, 3, 9600, -1);
    EXPECT_EQ(f.server->linkCalls,
              (std::vector<std::string>{"setK7SerialLink(247,2,19200,1)", "setK7SerialLink(0,3,9600,-1)"}));
    auto* k7 = dynamic_cast<CICMK7Sequencer*>(f.control->GetSequencer());
    ASSERT_NE(k7, nullptr);
    EXPECT_EQ(CICMK7Sequencer::kSerialLink, k7->GetLinkKind());
    EXPECT_EQ(1, f.creations);

    // Classic members answer 1062 on a drive; raw requests go to the drive's translator, not the server.
    Variant speed;
    EXPECT_EQ(Raised(1062), vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "Speed"), &speed, {Variant(SHORT{0})}));
    EXPECT_TRUE(f.server->frames.empty());
}

TEST(ControllerLinksTest, K7LinkMembersReachTheDrivesProperties) {
    ControlFixture f;
    f.server->usbList = std::vector<std::string>{"drive1"};
    f.server->k7Drives["drive1"] = DriveWithNode(1);
    auto& drive = f.server->k7Drives["drive1"];
    drive.SetParameter(97, 16777215);
    drive.SetParameter(1401, 16);
    drive.SetParameter(1403, 1);
    ASSERT_EQ(S_OK, LinkCall(f, "SetK7USBLink", {Variant(SHORT{1})}));

    float pos = 0;
    ASSERT_EQ(S_OK, LinkGetPos(f, 0, &pos));
    EXPECT_EQ(-1.0f, pos);  // P97 as a signed 24-bit count
    EXPECT_EQ(Raised(2), LinkGetPos(f, 1, &pos));

    Variant mode;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "ADCMode"), &mode, {Variant(SHORT{0})}));
    EXPECT_EQ(VT_I2, mode.vt);
    EXPECT_EQ(8, mode.iVal);
    Variant enabled;
    ASSERT_EQ(S_OK, vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), "PLCEnable"), &enabled));
    EXPECT_EQ(VT_BOOL, enabled.vt);
    EXPECT_EQ(VARIANT_TRUE, enabled.boolVal);

    // A jog needs an enabled drive: nothing is written to it.
    const std::size_t frames = f.server->frames.size();
    EXPECT_EQ(Raised(40), vm::com::PutProperty(f.Dispatch(), IdOf(f.Dispatch(), "JogCommand"), Variant(SHORT{1}),
                                               {Variant(SHORT{0})}));
    EXPECT_EQ(frames + 2, f.server->frames.size());  // discrete inputs 10019 and 10002 read, no coil written
    EXPECT_FALSE(drive.coils.count(15));
}

TEST(ControllerLinksTest, K7UsbLinkFindsTheDriveWithTheNode) {
    ControlFixture f;
    f.server->usbList = std::vector<std::string>{"gone", "drive5", "drive3"};
    f.server->k7LinkResults["gone"] = E_FAIL;
    f.server->k7Drives["drive5"] = DriveWithNode(5);
    f.server->k7Drives["drive3"] = DriveWithNode(3);
    f.server->k7Drives["drive3"].texts[{4, 1234}] = "Overcurrent";

    ASSERT_EQ(S_OK, LinkCall(f, "SetK7USBLink", {Variant(SHORT{3})}));
    EXPECT_EQ(f.server->linkCalls, (std::vector<std::string>{"setK7USBLink(gone)", "setK7USBLink(drive5)",
                                                            "setK7USBLink(drive3)"}));
    EXPECT_EQ(2, f.server->listedProduct);
    EXPECT_EQ("drive3", f.server->k7Link);
    auto* k7 = dynamic_cast<CICMK7Sequencer*>(f.control->GetSequencer());
    ASSERT_NE(k7, nullptr);
    EXPECT_EQ(CICMK7Sequencer::kUSBLink, k7->GetLinkKind());

    // The drive answers through the link; its error texts are read once.
    std::string text;
    ASSERT_EQ(S_OK, ReadDriveErrorString(f, 1234, &text));
    EXPECT_EQ("Overcurrent", text);
    const std::size_t frames = f.server->frames.size();
    ASSERT_EQ(S_OK, ReadDriveErrorString(f, 1234, &text));
    EXPECT_EQ(frames, f.server->frames.size());

    // A raw request for the node number is served by the drive, not sent to the server as ICM.
    std::vector<uint8_t> wire(kICMFrontStructBytes);
    ICMFrontStruct header;
    header.nKeywordId = 353;
    header.nReplyBytes = 4;
    EncodeICMFrontStruct(header, wire.data());
    Variant headerArray = Variant::Array(SafeArrayCreateVector(VT_I1, 0, 16));
    std::memcpy(headerArray.parray->pvData, wire.data(), wire.size());
    Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, 0));
    f.control->TransmitICMCommand(headerArray, &data);
    ASSERT_EQ(4u, vm::com::SafeArrayTotalCount(data.parray));
    EXPECT_EQ(3, static_cast<const int8_t*>(data.parray->pvData)[0]);
    EXPECT_TRUE(f.server->transactions.empty());

    // No drive with the node: the server's link is dropped.
    const int nullLinks = f.server->nullLinks;
    EXPECT_EQ(Raised(1169), LinkCall(f, "SetK7USBLink", {Variant(SHORT{7})}));
    EXPECT_EQ(nullLinks + 1 + 1, f.server->nullLinks);  // one by the reconnect, one after the search
}

TEST(ControllerLinksTest, K7UsbLinkByPlaceInTheList) {
    struct Case {
        SHORT node;
        std::vector<std::string> list;
        HRESULT result;
        const char* linked;  // null: no link call
    };
    const Case cases[] = {
        {-1, {"a", "b"}, S_OK, "a"},
        {-2, {"a", "b"}, S_OK, "b"},
        {-3, {"a", "b"}, Raised(1169), nullptr},
        {-1, {}, Raised(1169), nullptr},
    };
    for (const Case& c : cases) {
        ControlFixture f;
        f.server->usbList = c.list;
        EXPECT_EQ(c.result, LinkCall(f, "SetK7USBLink", {Variant(c.node)})) << c.node;
        if (c.linked) {
            EXPECT_EQ(f.server->linkCalls, (std::vector<std::string>{std::string("setK7USBLink(") + c.linked + ")"}));
        } else {
            EXPECT_TRUE(f.server->linkCalls.empty());
            EXPECT_EQ(0, f.server->nullLinks);  // nothing to drop: the first connection had no link
        }
    }
    // A list that is not an array of texts.
    ControlFixture f;
    f.server->usbListNotStrings = true;
    EXPECT_EQ(Raised(1169), LinkCall(f, "SetK7USBLink", {Variant(SHORT{-1})}));
    // A device that cannot be linked to by place: its failure is raised.
    ControlFixture g;
    g.server->usbList = std::vector<std::string>{"a"};
    g.server->k7LinkResults["a"] = E_FAIL;
    EXPECT_EQ(E_FAIL, LinkCall(g, "SetK7USBLink", {Variant(SHORT{-1})}));
}

TEST(ControllerLinksTest, K7UsbDeviceLinkAndTheReconnectOfTheNodeSearch) {
    ControlFixture f;
    f.LinkToServer();
    ASSERT_EQ(S_OK, LinkCall(f, "SetK7USBDeviceLink", {Variant(std::string("usb#vid_1&pid_0002#7"))}));
    EXPECT_EQ(f.server->linkCalls, (std::vector<std::string>{"setK7USBLink(usb#vid_1&pid_0002#7)"}));
    EXPECT_NE(dynamic_cast<CICMK7Sequencer*>(f.control->GetSequencer()), nullptr);
    EXPECT_EQ(1, f.creations);  // the connection stays

    // The node search reconnects to the server.
    f.server->usbList = std::vector<std::string>{"a"};
    ASSERT_EQ(S_OK, LinkCall(f, "SetK7USBLink", {Variant(SHORT{-1})}));
    EXPECT_EQ(2, f.creations);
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
