/*
 * Tests the client wrapper around the administration object in three situations: no object
 * registered, an object that refuses connections, and one that accepts them. A recording host
 * collects the messages that would be shown, and a recording service collects the calls that reach
 * the object and supplies their results. The wrapper connects when an operation first needs it and
 * then keeps the object, so the order of connecting and refusing matters in these tests.
 */
#include "VornControls/tools/AdminWrap.h"

#include <gtest/gtest.h>

#include "platform/sys/Folders.h"

#include "VornControls/tools/testing/RecordingAdminService.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"

namespace vm::vorn::testing {
namespace {

// Compared with the whole message, so it must match the text exactly. It stands alone when the
// connection is refused and is followed by a registration hint when the class is not registered.
const std::string kNoRights = "Insufficient access rights to install Vorn System File";

TEST(AdminWrap, WithoutTheObjectEveryOperationFails) {
    RecordingToolsHost host;
    // Declared after the host it installs, so it is destroyed first and the host outlives its use.
    ScopedToolsWindowHost installed(host);
    CZLVAdminWrap admin;  // nothing serves the object's class here
    EXPECT_FALSE(admin.Connect());
    EXPECT_FALSE(admin.RegisterFile("/x/VornCompiler13.dll"));
    EXPECT_FALSE(admin.MoveFile("/x/a", "/x/b"));
    EXPECT_FALSE(admin.WriteIniEntry("/x/a.ini", "Components", "Firmware", "a.chx"));
    // The second argument decides whether a failure is shown. With FALSE the host must still have
    // no messages; the same check with TRUE adds exactly one.
    EXPECT_FALSE(CheckInstallRights(admin, FALSE));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_FALSE(CheckInstallRights(admin, TRUE));
    // Nothing registered the object: the message names it and the command that registers it.
    // (The stand-in is built beside this test.)
    EXPECT_EQ(std::vector<std::string>{kNoRights +
                                       "\n\nThe component \"Zelvane.Administration\" (zelvane-admin) is not "
                                       "registered (0x80040154).\nRegister the components with the command:\n" +
                                       (sys::ProgramFolder() / "veld-register").string()},
              host.Messages());
}

TEST(AdminWrap, ARefusedConnectionIsNoRights) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    RecordingAdminService service;
    // Unlike in the test above, the object is registered here and only the connection fails, so
    // the message comes without the registration hint.
    service.RefuseConnections(true);
    CZLVAdminWrap admin;
    EXPECT_FALSE(CheckInstallRights(admin, TRUE));
    EXPECT_EQ(std::vector<std::string>{kNoRights}, host.Messages());
    // An operation connects by itself, so it meets the same refusal, and nothing is recorded as a
    // call.
    EXPECT_FALSE(admin.WriteIniEntry("/x/a.ini", "Components", "Firmware", "a.chx"));
    EXPECT_TRUE(service.Calls().empty());
}

TEST(AdminWrap, OperationsReachTheObjectAndOnlyZeroIsSuccess) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    RecordingAdminService service;
    CZLVAdminWrap admin;
    EXPECT_TRUE(CheckInstallRights(admin, TRUE));
    EXPECT_TRUE(host.Messages().empty());
    // Connected once, the object is kept.
    service.RefuseConnections(true);
    EXPECT_TRUE(admin.Connect());

    EXPECT_TRUE(admin.RegisterFile("/m/VornCompiler13.dll"));
    // The numeric overload: the service must receive the text "-5", as checked in the recorded
    // arguments.
    EXPECT_TRUE(admin.WriteIniEntry("/m/a.ini", "Components", "Count", -5));
    // Any result other than 0 makes the operation return false, and the wrapper keeps the code for
    // GetLastResult.
    service.SetResult(5);
    EXPECT_FALSE(admin.WriteIniEntry("/m/a.ini", "Components", "Firmware", "a.chx"));
    EXPECT_EQ(5, admin.GetLastResult());
    // Queued move failures take precedence over the result 5 set above, which is still in force.
    service.FailNextMoves({kAdminSharingViolation});
    EXPECT_FALSE(admin.MoveFile("/m/a", "/m/b"));
    EXPECT_EQ(kAdminSharingViolation, admin.GetLastResult());

    const auto calls = service.Calls();
    // Failed operations are recorded too, so the list holds the registration, two entries and the
    // move, while connecting is not counted. The assertion guards the indexing below.
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("register", calls[0].operation);
    EXPECT_EQ((std::vector<std::string>{"/m/a.ini", "Components", "Count", "-5"}), calls[1].args);
    EXPECT_EQ((std::vector<std::string>{"/m/a", "/m/b"}), calls[3].args);
}

}  // namespace
}  // namespace vm::vorn::testing
