// Downloads and K7 frames through the server object: the image as a private temporary file,
// progress events under the right identifier, cancel, and the checks on the client's arrays.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"
#include "v5VXLServer/server/VornServerObject.h"
#include "v5VXLServer/testing/FakeDrivePlugin.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl::servertest {
namespace {

using com::ComPtr;
using com::HostErrorToHResult;

// Reads the image file it gets and reports progress three times, stopping when asked to.
class DownloadLink : public testing::CScriptedLink {
public:
    // Keeps the rate and the build limit before the image is read. The bootloader and FPGA
    // overrides drop theirs, so lastBaud and lastMinBuild hold what the latest firmware download
    // passed.
    int16_t updateAndProgramFirmware(const char* file, int32_t baud, int16_t minBuild, ProgressCallback progress,
                                     void* context) override {
        lastBaud = baud;
        lastMinBuild = minBuild;
        return run("firmware", file, progress, context);
    }
    int16_t updateBootloaderMemory(const char* file, int32_t, int16_t, ProgressCallback progress,
                                   void* context) override {
        return run("bootloader", file, progress, context);
    }
    int16_t updateFPGAMemory(const char* file, int32_t, int16_t, ProgressCallback progress, void* context) override {
        return run("fpga", file, progress, context);
    }
    // Zero leaves the answer to the scripted link. Another value is given back at once with code
    // 0.
    int16_t getControllerType(int16_t* type) override {
        if (controllerType == 0) return testing::CScriptedLink::getControllerType(type);
        *type = controllerType;
        return 0;
    }
    // Index 532 is the last byte of a 533-byte frame. Nothing is checked here: the server has to
    // refuse a shorter array before it calls the link, or this write would land past the array's
    // end.
    int16_t transmitICMModbus(VARIANT* packet) override {
        static_cast<uint8_t*>(packet->parray->pvData)[532] = 0x5A;  // the reply part, filled in place
        return 0;
    }

    // Empty as long as no download has reached the link, which is how the tests prove that a
    // refused image was not sent.
    std::string lastKind;
    // Only the path is kept, so that a test can look for the file after the server's call has
    // returned.
    std::string lastPath;
    std::vector<uint8_t> lastImage;
    // Taken while the download runs, since the file no longer exists when the test looks at the
    // result.
    std::filesystem::perms lastPerms{};
    int32_t lastBaud = 0;
    int16_t lastMinBuild = 0;
    // Called between the first and the second report, so a test can act in the middle of a
    // download. Empty means no action.
    std::function<void()> duringProgress;
    int16_t controllerType = 0;

private:
    // The common body of the three downloads: it records the kind, path, content and permissions
    // of the file, then makes the progress calls. All of it has to happen inside the call, because
    // the image file lives no longer than that.
    int16_t run(const char* kind, const char* file, ProgressCallback progress, void* context) {
        lastKind = kind;
        lastPath = file;
        std::ifstream in(file, std::ios::binary);
        lastImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        lastPerms = std::filesystem::status(file).permissions();
        // The steps report 33, 66 and 99 percent at stage 1. These products are exact in a float,
        // so a test may compare 99.0f for equality.
        for (int step = 1; step <= 3; ++step) {
            // Runs before the report of step 2, so a cancel made here is answered by that very
            // report: two reports come out, not three.
            if (step == 2 && duringProgress) duringProgress();
            // A non-zero answer from the callback asks the download to stop. The code returned
            // here comes back to the client as the call's host error.
            if (progress(context, 1, 33.0f * step)) return 1053;  // "Cancelled by user"
        }
        return 0;
    }
};

// Hands the server links that the test can still reach: the server owns the link, the factory
// keeps a plain pointer to it.
class DownloadFactory : public CLinkFactory {
public:
    // The link made last. It is not owned here, so it may be used only while the server still
    // holds that link.
    DownloadLink* link = nullptr;
    int16_t controllerType = 0;  // what the next link reports (0: none)
    Result Simvanta(int16_t) override {
        auto made = std::make_unique<DownloadLink>();
        made->controllerType = controllerType;
        // The pointer is taken before the move, which leaves `made` empty.
        link = made.get();
        return {std::move(made), 0};
    }
};

// Records updateFirmwareProgress (identifier, stage, percent).
class ProgressSink final : public com::ComObject<ProgressSink, IDispatch> {
public:
    struct Report {
        LONG id;
        SHORT stage;
        FLOAT percent;
    };
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // The union members are read without a look at their type tags, so the event has to carry a
    // LONG, a SHORT and a FLOAT in that order. Events with another identifier or argument count
    // are accepted and ignored.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == host::updateFirmwareProgress && params->cArgs == 3)  // last argument first
            reports.push_back({params->rgvarg[2].lVal, params->rgvarg[1].iVal, params->rgvarg[0].fltVal});
        return S_OK;
    }
    std::vector<Report> reports;

protected:
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
        // An event interface of this kind is called through IDispatch::Invoke, so its identifier
        // is answered with the IDispatch pointer. The added reference belongs to the caller.
        if (!IsEqualIID(riid, DIID_Iv5VornServerEvents)) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
};

// Builds the byte array a client passes. The bytes are copied raw, so 0xFF survives although the
// element type VT_I1 is signed.
com::Variant Bytes(std::vector<uint8_t> bytes) {
    com::Variant v = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(bytes.size())));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(v.parray->pvData, bytes.data(), bytes.size());
    return v;
}

class ServerDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_server->Events().Advise(m_sink.Get(), &m_cookie), S_OK);
    }
    // Each call has the server make a new link, so a reference from an earlier call must not be
    // used afterwards. EXPECT is used because ASSERT cannot return from a function with a result.
    DownloadLink& Link() {
        EXPECT_EQ(m_server->setSimvantaLink(0, 0), S_OK);
        return *m_factory.link;
    }

    // Declared before the server that is made with it, so it is also destroyed after it.
    DownloadFactory m_factory;
    ComPtr<Cv5VornServer> m_server = com::MakeObject<Cv5VornServer>(m_factory);
    ComPtr<ProgressSink> m_sink = com::MakeObject<ProgressSink>();
    DWORD m_cookie = 0;
};

TEST_F(ServerDownloadsTest, PlainImageReachesTheLinkAsAPrivateFileThatIsGoneAfterwards) {
    DownloadLink& link = Link();
    // The 0xFF and the zero in the middle would show an image cut at a terminator or changed as
    // text.
    const std::vector<uint8_t> image = {1, 2, 3, 0xFF, 0, 7};
    ASSERT_EQ(m_server->updateAndProgramFirmware(Bytes(image), 115200, 12, 42), S_OK);
    EXPECT_EQ(link.lastKind, "firmware");
    EXPECT_EQ(link.lastImage, image);
    EXPECT_EQ(link.lastBaud, 115200);
    EXPECT_EQ(link.lastMinBuild, 12);
    // Masked to the nine permission bits, which must be exactly read and write for the owner
    // (0600).
    EXPECT_EQ(link.lastPerms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(link.lastPath));
    ASSERT_EQ(m_sink->reports.size(), 3u);
    EXPECT_EQ(m_sink->reports[0].id, 42);
    EXPECT_EQ(m_sink->reports[2].percent, 99.0f);

    // This call gives only an image and the identifier 5; the server fills in 57600 baud and -1 as
    // the minimum build. The values seen before were 115200 and 12, so they cannot be left over.
    ASSERT_EQ(m_server->updateFirmwareMemory(Bytes(image), 5), S_OK);
    EXPECT_EQ(link.lastBaud, 57600);
    EXPECT_EQ(link.lastMinBuild, -1);
}

TEST_F(ServerDownloadsTest, ProgramLibrariesAreNeverSentOrLoaded) {
    // The temporary folder is one that others can write: nothing there is the administrator's.
    const std::filesystem::path temp = sys::TempFolder();
    // Kept so that the folder gets its own permissions back before the results are checked.
    const std::filesystem::perms closed = std::filesystem::status(temp).permissions();
    std::filesystem::permissions(temp, std::filesystem::perms::all);
    DownloadLink& link = Link();
    std::vector<std::string> lines;
    m_server->SetReport([&](const std::string& line) { lines.push_back(line); });
    // The starts of an ELF and of a Windows library. A few bytes are enough: the image is refused
    // by how it begins, before a link sees it.
    for (const std::vector<uint8_t>& library :
         {std::vector<uint8_t>{0x7F, 'E', 'L', 'F', 2, 1}, std::vector<uint8_t>{'M', 'Z', 0x90, 0}}) {
        EXPECT_EQ(m_server->updateAndProgramFirmware(Bytes(library), 57600, -1, 1), E_FAIL);
    }
    std::filesystem::permissions(temp, closed);
    EXPECT_TRUE(link.lastKind.empty());
    EXPECT_TRUE(m_sink->reports.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("firmware package library refused"), std::string::npos) << lines[0];
}

// A file that cannot be opened gives an empty vector, so a missing file fails a comparison with
// real content instead of throwing.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Closed folders of the test's own (the administrator's, as the test runs) as the server's
// temporary and program folders, for as long as the object lives; skipped unless the test runs as
// the administrator, since only the administrator's files are loaded as package libraries.
class AdministratorsFolders {
public:
    AdministratorsFolders() {
        namespace fs = std::filesystem;
        m_root = vm::testing::MakeClosedFolder("package-test");
        fs::create_directories(Temp());
        fs::create_directories(Program());
        // Set explicitly to 0755, since the mode of a newly made folder depends on the process's
        // umask. Nobody but the owner may write in the three folders.
        for (const fs::path& folder : {m_root, Temp(), Program()})
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        Set("VELD_TEMP_DIR", Temp());
        Set("VELD_PROGRAM_DIR", Program());
    }
    ~AdministratorsFolders() {
        // A variable that was not set before is removed again, not left as an empty string.
        for (const auto& [name, value] : m_saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        // With the error code a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    // A copy would restore the variables and remove the folders a second time, while the other
    // object still relies on them.
    AdministratorsFolders(const AdministratorsFolders&) = delete;
    AdministratorsFolders& operator=(const AdministratorsFolders&) = delete;

    std::filesystem::path Root() const { return m_root; }
    std::filesystem::path Temp() const { return m_root / "temp"; }
    std::filesystem::path Program() const { return m_root / "program"; }

private:
    void Set(const char* name, const std::filesystem::path& value) {
        const char* old = ::getenv(name);
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv gave. The name is kept as a pointer, so it has to outlive the object, as the
        // literals passed here do.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    std::filesystem::path m_root;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// A package library in a place only the administrator can write: its extracted image goes to the
// controller and the library is kept in the program folder under its platform and version.
TEST_F(ServerDownloadsTest, PackageLibraryInTheAdministratorsPlaceExtractsTheImage) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files owned by the administrator";
    namespace fs = std::filesystem;
    AdministratorsFolders folders;
    std::vector<std::string> lines;
    m_server->SetReport([&](const std::string& line) { lines.push_back(line); });
    DownloadLink& link = Link();

    const auto package = FileBytes(VM_SAMPLE_PACKAGE);
    ASSERT_EQ(m_server->updateAndProgramFirmware(Bytes(package), 57600, -1, 3), S_OK);
    EXPECT_EQ(link.lastKind, "firmware");
    EXPECT_EQ(link.lastImage, (std::vector<uint8_t>{0x93, 0x00, 0x5A, 0xA5, 0x01, 0x02, 0x03, 0x04}));
    // The kept name is the platform "SampleDrive" followed by the version 7.
    EXPECT_EQ(FileBytes(folders.Program() / "SampleDrive7.dll"), package);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fs::is_empty(folders.Temp()));  // the image and the extracted image are gone

    // A library that cannot extract, or that names a platform no file can have: refused, reported,
    // and nothing reaches the controller.
    link.lastKind.clear();
    // Removed so that the check at the end proves the failing package was stored anew.
    fs::remove(folders.Program() / "SampleDrive7.dll");
    EXPECT_EQ(m_server->updateAndProgramFirmware(Bytes(FileBytes(VM_SAMPLE_PACKAGE_NO_EXTRACT)), 57600, -1, 4), E_FAIL);
    EXPECT_EQ(m_server->updateAndProgramFirmware(Bytes(FileBytes(VM_SAMPLE_PACKAGE_BAD_NAME)), 57600, -1, 5), E_FAIL);
    EXPECT_TRUE(link.lastKind.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cannot extract"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("names a platform"), std::string::npos) << lines[1];
    // The program folder lies directly under the root, so a platform name that climbs one level
    // would put its library here.
    EXPECT_FALSE(fs::exists(folders.Root() / "Drive7.dll"));
    EXPECT_TRUE(fs::exists(folders.Program() / "SampleDrive7.dll"));  // kept before the extraction failed
}

// After a package download to a DSP host, the drive plug-in registered for the package's platform
// and the controller's new build is loaded and attached to the server; on another controller no
// plug-in is loaded.
TEST_F(ServerDownloadsTest, PackageDownloadToADSPHostLoadsTheDrivePlugin) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files owned by the administrator";
    AdministratorsFolders folders;
    // Declared before the class factory that is made with it, so it outlives that factory.
    testing::PluginRecord record;
    // A fresh class identifier cannot meet another registration in this process.
    const CLSID clsid = com::NewGuid();
    ComPtr<testing::PluginFactory> classFactory = com::MakeObject<testing::PluginFactory>(record);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, classFactory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    auto key = profile::RegKey::Create(profile::Hive::LocalMachine, "Software\\Zelvane\\SampleDrive");
    // The value's name is the controller's build and its content the plug-in's class: platform key
    // and build together select the plug-in.
    ASSERT_TRUE(key && key->SetString("5563", com::GuidToString(clsid)));
    // The second word is low byte first: 0xBB + 0x15 * 256 = 187 + 5376 = 5563, the name
    // registered above.
    const std::vector<uint8_t> build = {0, 0, 0, 0, 0xBB, 0x15, 0, 0};  // status 0, build 5563

    const struct {
        const char* what;
        int16_t controllerType;
        int created;
    } cases[] = {{"a DSP host", 22, 1}, {"another controller", 12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        record = testing::PluginRecord{};
        // Set before Link(), because the factory copies the type into the link while making it.
        m_factory.controllerType = c.controllerType;
        DownloadLink& link = Link();
        // Queued before the download, after which the server asks the controller for its new
        // build.
        link.QueueReply(build);
        ASSERT_EQ(m_server->updateAndProgramFirmware(Bytes(FileBytes(VM_SAMPLE_PACKAGE)), 57600, -1, 6), S_OK);
        EXPECT_EQ(link.lastKind, "firmware");
        EXPECT_EQ(record.created, c.created);
        EXPECT_EQ(record.attachedServer != nullptr, c.created == 1);
        SHORT type = 0;
        ASSERT_EQ(m_server->getControllerType(&type), S_OK);
        // With the plug-in attached the answer is its own 42, not the 22 of the link below it.
        EXPECT_EQ(type, c.created == 1 ? 42 : c.controllerType);  // the plug-in answers for the drive
        // Without this the first case's plug-in could still answer for the second controller.
        EXPECT_EQ(m_server->setNullLink(), S_OK);  // the plug-in goes with the link
    }
    CoRevokeClassObject(cookie);
    profile::RegKey::DeleteTree(profile::Hive::LocalMachine, "Software\\Zelvane\\SampleDrive");
}

TEST_F(ServerDownloadsTest, BootloaderProgressUsesTheLastCookieAndCancelStopsOnlyTheRunningDownload) {
    DownloadLink& link = Link();
    ASSERT_EQ(m_server->updateBootloaderMemory(Bytes({9})), S_OK);
    EXPECT_EQ(m_sink->reports.at(0).id, 0);  // no identifier handed out yet

    LONG cookie = 0;
    // Two identifiers are handed out, so the next bootloader download, which takes none from the
    // client, must report under 2.
    m_server->getCallbackCookie(&cookie);
    m_server->getCallbackCookie(&cookie);
    m_sink->reports.clear();
    // The cancel comes from inside the running download, after its first report.
    link.duringProgress = [&] { m_server->cancelFunction(); };
    EXPECT_EQ(m_server->updateBootloaderMemory(Bytes({9})), HostErrorToHResult(1053));
    ASSERT_EQ(m_sink->reports.size(), 2u);  // stopped at the report after the cancel
    EXPECT_EQ(m_sink->reports[0].id, 2);

    // The hook would cancel the next download as well. With it gone, three reports show that the
    // earlier cancel was not kept.
    link.duringProgress = nullptr;
    m_sink->reports.clear();
    EXPECT_EQ(m_server->updateFPGAMemory(Bytes({1, 2}), 8), S_OK);  // the next download runs normally
    EXPECT_EQ(m_sink->reports.size(), 3u);
}

TEST_F(ServerDownloadsTest, WrongArgumentsAndMissingLink) {
    com::Variant shorts = com::Variant::Array(SafeArrayCreateVector(VT_I2, 0, 4));
    // The image is a valid one, so the only thing left to refuse is the missing link.
    EXPECT_EQ(m_server->updateFPGAMemory(Bytes({1}), 1), HostErrorToHResult(1127));
    // Detached because the same frame is used again at the end; the test now owns the array and
    // frees it with VariantClear.
    VARIANT frame = Bytes(std::vector<uint8_t>(533)).Detach();
    EXPECT_EQ(m_server->transmitICMModbus(&frame), HostErrorToHResult(1127));

    Link();
    // From here a link exists, so the arrays themselves are judged: a wrong element type is
    // E_INVALIDARG, while bytes of the wrong length give host error 1027.
    EXPECT_EQ(m_server->updateFPGAMemory(shorts, 1), E_INVALIDARG);
    EXPECT_EQ(m_server->updateAndProgramFirmware(shorts, 1, 1, 1), E_INVALIDARG);
    EXPECT_EQ(m_server->transmitICMModbus(&shorts), E_INVALIDARG);
    // One byte below and one above the only accepted length, 533.
    for (size_t size : {532u, 534u}) {
        com::Variant wrong = Bytes(std::vector<uint8_t>(size));
        EXPECT_EQ(m_server->transmitICMModbus(&wrong), HostErrorToHResult(1027)) << size;
    }
    ASSERT_EQ(m_server->transmitICMModbus(&frame), S_OK);
    // The link's byte is seen in the client's own array: the reply is written in place, not
    // returned in a new one.
    EXPECT_EQ(static_cast<uint8_t*>(frame.parray->pvData)[532], 0x5A);
    VariantClear(&frame);
}

}  // namespace
}  // namespace vm::vxl::servertest
