// Drive plug-ins of the DSP-family links: found under HKEY_LOCAL_MACHINE "Software\Zelvane" by the
// platform name and the firmware build, attached to the server, carrying its ICM requests and
// answering its controller type; released with their link; never loaded from a library that a
// user could have put in place.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ServerTestLinks.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/server/DrivePlugin.h"
#include "v5VXLServer/server/VornServerObject.h"
#include "v5VXLServer/testing/FakeDrivePlugin.h"

namespace vm::vxl::servertest {
namespace {

using com::ComPtr;
using com::HostErrorToHResult;

using testing::FakePlugin;
using testing::PluginFactory;
using testing::PluginRecord;

// Sends a read with room for four reply bytes through the server's public interface. `value` may
// be null when only the result code matters, and it is left untouched on failure.
HRESULT ReadThroughServer(Iv5VornServer* server, uint16_t keyword, int32_t* value) {
    vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.nReplyBytes = 4;
    uint8_t bytes[vorn::kICMFrontStructBytes];
    vorn::EncodeICMFrontStruct(h, bytes);
    com::Variant header = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    com::Variant data = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, 1));
    const HRESULT hr = server->transmitICMCommand(header, &data, 0);
    // The reply is read from the array `data` holds after the call; the one-byte array passed in
    // had no room for four bytes.
    if (SUCCEEDED(hr) && value) std::memcpy(value, data.parray->pvData, 4);
    return hr;
}

class DrivePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clsid = com::NewGuid();
        m_classFactory = com::MakeObject<PluginFactory>(m_record);
        ASSERT_EQ(CoRegisterClassObject(m_clsid, m_classFactory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    void TearDown() override { CoRevokeClassObject(m_cookie); }

    // The class identifier is taken as plain text so that tests can also register values that
    // aren't identifiers.
    void RegisterPlugin(const std::string& platform, const std::string& build, const std::string& classId) {
        auto key = profile::RegKey::Create(profile::Hive::LocalMachine, std::string("Software\\Zelvane\\") + platform);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(build, classId));
    }

    // COM keeps one error description per thread, so it must be fetched right after the failing
    // call, before another call replaces it.
    std::string Description() {
        return com::TakeErrorDescription(static_cast<Iv5VornServer*>(m_server.Get()), IID_Iv5VornServer);
    }

    // The record and the link factory come before the server, so both still exist while the server
    // lets go of its link and plug-in.
    PluginRecord m_record;
    CLSID m_clsid{};
    ComPtr<PluginFactory> m_classFactory;
    DWORD m_cookie = 0;
    TestFactory m_factory;
    ComPtr<Cv5VornServer> m_server = com::MakeObject<Cv5VornServer>(m_factory);
};

TEST_F(DrivePluginTest, NoPluginForTheBuildKeepsTheLinkAndItsRequestsAnswerNoHostFirmware) {
    RegisterPlugin("WexanAmp", "1111", com::GuidToString(m_clsid));  // another build only
    // The test link now reports build 2222, for which no value exists; the other tests leave the
    // build alone and register 5563.
    m_factory.firmwareBuild = 2222;
    EXPECT_EQ(m_server->setWexanAmpLink(1, 2, 57600, VARIANT_TRUE), HostErrorToHResult(1159));
    EXPECT_EQ(Description(), "No host firmware available for drive");
    // The setter fails and yet leaves the new link in place. A caller that gets 1159 therefore has
    // a current link, only one whose ICM requests fail with the same error.
    ASSERT_NE(m_server->CurrentLink(), nullptr);
    EXPECT_EQ(m_server->CurrentLink(), m_factory.lastLink);
    EXPECT_EQ(m_factory.lastLink->handshakeMode, 0);
    EXPECT_FALSE(m_server->HasDrivePlugin());
    EXPECT_EQ(m_record.created, 0);
    EXPECT_EQ(ReadThroughServer(m_server.Get(), 0, nullptr), HostErrorToHResult(1159));
    EXPECT_EQ(Description(), "No host firmware available for drive");
}

TEST_F(DrivePluginTest, SerialPlatformOfADriveGivesTheSameLinkAndPluginAsItsOwnSetter) {
    RegisterPlugin("Pendrel", "5563", com::GuidToString(m_clsid));
    // Platform 21 must lead to the registration under "Pendrel", just as setPendrelLink does
    // below.
    ASSERT_EQ(m_server->setSerialControllerLink(21, 3, 4, 115200, VARIANT_TRUE), S_OK);
    ASSERT_EQ(m_factory.built.size(), 1u);
    EXPECT_EQ(m_factory.built[0].kind, "DSP");
    EXPECT_EQ(m_factory.built[0].args, (std::vector<int32_t>{3, 4, 115200, 1, 1}));
    EXPECT_TRUE(m_server->HasDrivePlugin());
    EXPECT_EQ(m_record.created, 1);
    EXPECT_EQ(m_record.attachedServer, static_cast<Iv5VornServer*>(m_server.Get()));

    ASSERT_EQ(m_server->setPendrelLink(3, 4, 115200, VARIANT_TRUE), S_OK);
    EXPECT_EQ(m_factory.built[1].kind, "DSP");
    EXPECT_EQ(m_factory.built[1].args, m_factory.built[0].args);
    // Replacing the link creates a second plug-in even though class, node and port are the same;
    // nothing is reused.
    EXPECT_EQ(m_record.created, 2);
    EXPECT_EQ(m_record.alive, 1);  // the first plug-in went with its link
}

TEST_F(DrivePluginTest, PluginCarriesTheRequestsAndAnswersTheControllerTypeUntilTheLinkIsReplaced) {
    RegisterPlugin("Solmira", "5563", com::GuidToString(m_clsid));
    ASSERT_EQ(m_server->setSolmiraLink(1, 1, 57600, 0), S_OK);
    int32_t value = 0;
    ASSERT_EQ(ReadThroughServer(m_server.Get(), 369, &value), S_OK);
    // The fake plug-in answers with the keyword it was asked for, so 369 shows that the reply came
    // from it.
    EXPECT_EQ(value, 369);
    EXPECT_EQ(m_record.lastKeyword, 369);

    // The link's own requests go the same way (through the server, into the plug-in).
    int32_t build = 0;
    // The qualified call skips any override in the test link and runs the base class's own
    // request. The last keyword going from 369 to 0 shows that it reached the plug-in.
    ASSERT_EQ(m_factory.lastLink->CServerICMFront::getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(m_record.lastKeyword, 0);

    // A status the plug-in puts in the reply header, with its call itself succeeding, must still
    // become the caller's error.
    m_record.status = 59;
    EXPECT_EQ(ReadThroughServer(m_server.Get(), 369, &value), HostErrorToHResult(59));

    SHORT type = 0;
    ASSERT_EQ(m_server->getControllerType(&type), S_OK);
    // The type is the plug-in's answer, not one the link gives.
    EXPECT_EQ(type, 42);

    ASSERT_EQ(m_server->setNullLink(), S_OK);
    EXPECT_EQ(m_record.alive, 0);
    EXPECT_FALSE(m_server->HasDrivePlugin());
}

TEST_F(DrivePluginTest, OfflineLinkLoadsThePluginByControllerAndVersionAndAttachesItOffline) {
    RegisterPlugin("WexanAmp", "7", com::GuidToString(m_clsid));
    ASSERT_EQ(m_server->setOfflineDSPControllerLink(18, 7, 5, 6, 9600, 0), S_OK);
    EXPECT_EQ(m_factory.built[0].kind, "Offline");
    // The factory records node, port, speed, version and controller, an order different from the
    // setter's, which starts with controller and version.
    EXPECT_EQ(m_factory.built[0].args, (std::vector<int32_t>{5, 6, 9600, 7, 18}));
    EXPECT_EQ(m_record.offlineNode, 5);
    EXPECT_EQ(m_record.offlinePort, 6);
    EXPECT_TRUE(m_server->HasDrivePlugin());

    // A controller code without a platform name finds no registration; the link stays.
    EXPECT_EQ(m_server->setOfflineDSPControllerLink(99, 7, 5, 6, 9600, 0), HostErrorToHResult(1159));
    EXPECT_NE(m_server->CurrentLink(), nullptr);
    EXPECT_FALSE(m_server->HasDrivePlugin());
}

TEST_F(DrivePluginTest, RegistrationsThatAreNotClassIdsOrNotMachineWideAreNotUsed) {
    // Per user: ignored.
    auto user = profile::RegKey::Create(profile::Hive::CurrentUser, "Software\\Zelvane\\WexanAmp");
    // Apart from the hive, this is a complete registration for the build the test link reports, so
    // the hive alone decides the refusal.
    ASSERT_TRUE(user && user->SetString("5563", com::GuidToString(m_clsid)));
    EXPECT_EQ(m_server->setWexanAmpLink(1, 1, 57600, 0), HostErrorToHResult(1159));
    // Not a class identifier, or too long to be one.
    RegisterPlugin("WexanAmp", "5563", "../../plugin.so");
    EXPECT_EQ(m_server->setWexanAmpLink(1, 1, 57600, 0), HostErrorToHResult(1159));
    // The text begins with a valid identifier. Reading only as much as an identifier needs would
    // accept it, so the whole length has to count.
    RegisterPlugin("WexanAmp", "5563", com::GuidToString(m_clsid) + std::string(300, ' '));
    EXPECT_EQ(m_server->setWexanAmpLink(1, 1, 57600, 0), HostErrorToHResult(1159));
    EXPECT_EQ(m_record.created, 0);
}

TEST_F(DrivePluginTest, PluginLibraryThatAUserCouldReplaceIsNotLoaded) {
    // A class known only by a library registration in a folder any user can write.
    const CLSID other = com::NewGuid();
    const auto folder = vm::testing::MakeTempFolder("plugin");
    // Anyone may write to the folder, so whoever owns the file, another user could swap it.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const auto library = folder / "libplugin.so";
    // The file has to exist, so that the refusal can't be put down to a missing path.
    std::ofstream(library) << "not a library";
    auto key =
        profile::RegKey::Create(profile::Hive::ClassesRoot, "CLSID\\" + com::GuidToString(other) + "\\InprocServer32");
    // The value with the empty name is the key's default value, where COM looks for the library's
    // path.
    ASSERT_TRUE(key && key->SetString("", library.string()));
    EXPECT_FALSE(IsTrustedPluginClass(other));
    RegisterPlugin("WexanAmp", "5563", com::GuidToString(other));
    EXPECT_EQ(m_server->setWexanAmpLink(1, 1, 57600, 0), HostErrorToHResult(1159));

    EXPECT_TRUE(IsTrustedPluginClass(m_clsid));  // registered by this process
    // A relative path would depend on the working directory, so it is refused whatever it leads
    // to.
    EXPECT_FALSE(IsTrustedPluginLibrary("relative/libplugin.so"));
    EXPECT_FALSE(IsTrustedPluginLibrary(library.string()));
    // Some systems lack this file or have a link in its place, so the accepting case is checked
    // only where it is a regular file.
    if (std::filesystem::is_regular_file("/usr/bin/env") && !std::filesystem::is_symlink("/usr/bin/env")) {
        EXPECT_TRUE(IsTrustedPluginLibrary("/usr/bin/env"));
    }
}

}  // namespace
}  // namespace vm::vxl::servertest
