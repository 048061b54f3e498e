// Carrying whole requests for the clients: K7 frames and the downloads of firmware, boot-loader,
// FPGA, comms-processor and bridge-EEPROM images, with progress events and cancel.
//
// An image reaches the link as a private temporary file (created exclusively, readable by this
// user only, removed when the call ends). A firmware image that is a program library is a firmware
// package library: it is loaded only where the drive plug-ins' rule allows (FirmwarePackage.h),
// and the image it extracts goes to the controller.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "ServerObjectDetail.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/sys/Folders.h"

namespace vm::vxl {

namespace downloads_detail {

// Returned when the file cannot be written in full as well as when it cannot be created, because
// TempImage::Write reports both as false.
constexpr int16_t kErrCreatingTempFile = 1033;  // "Error creating temp file"
// The exact length transmitICMModbus accepts; 532 or 534 bytes are refused.
constexpr LONG kK7FrameBytes = 533;
// Used by updateFirmwareMemory, whose clients pass no rate.
constexpr LONG kDefaultFirmwareBaud = 57600;
// Passed as the minimum build by the two firmware members that have no such parameter.
constexpr int16_t kAnyBuild = -1;
// attachPackagePlugin goes on only when the link reports this controller type.
constexpr int16_t kDSPHostControllerType = 22;

// The type must match exactly: an array of VT_UI1 or one passed with VT_BYREF is refused. The
// pointer is tested before the dimension count, and an array without elements still passes.
bool IsByteArray(const VARIANT& v) {
    return v.vt == (VT_ARRAY | VT_I1) && v.parray != nullptr && SafeArrayGetDim(v.parray) >= 1;
}

// The bytes of an image: the elements of its first dimension.
uint32_t ImageBytes(SAFEARRAY* array) {
    // These starting bounds describe an empty array, with upper below lower.
    LONG lower = 0;
    LONG upper = -1;
    // A bound that cannot be read counts as an empty image and not as an error of its own.
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return 0;
    // Both bounds are inclusive, hence the + 1: bounds 0 to 532 give 533 bytes, and so do 1 to
    // 533. An upper bound below the lower one gives 0 and not a huge unsigned number.
    return upper < lower ? 0u : static_cast<uint32_t>(upper - lower + 1);
}

// A temporary file holding the image, removed when this goes.
class TempImage {
public:
    // The path stays empty until Write has created a file, so an object that was never used
    // removes nothing.
    ~TempImage() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    // False when the file cannot be created or written.
    bool Write(const uint8_t* bytes, uint32_t count) {
        // mkostemp replaces the six X characters in place, so the pattern has to be a writable
        // string that already ends in them.
        std::string pattern = (sys::TempFolder() / "tmpXXXXXX").string();
        // O_CLOEXEC keeps the descriptor from being inherited by a program started while the file
        // is open.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // exclusive, mode 0600
        if (fd < 0) return false;
        // Stored before the first byte is written, so that the destructor also removes a file that
        // was only partly filled.
        m_path = pattern;
        bool ok = true;
        // A write may take fewer bytes than asked. If 4096 of 10000 are accepted, the next turn
        // starts at offset 4096 with 5904 left. With a count of 0 the loop does not run and an
        // empty file remains, which updateAndProgramFirmware relies on.
        for (uint32_t done = 0; ok && done < count;) {
            const ssize_t n = ::write(fd, bytes + done, count - done);
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 also counts as failure; otherwise the loop could go round without
            // making progress.
            ok = n > 0;
            if (ok) done += static_cast<uint32_t>(n);
        }
        // The close comes first in the expression so that the descriptor is released even after a
        // failed write. Its result counts too, since some file systems report a write error only
        // on closing.
        return ::close(fd) == 0 && ok;
    }
    // The pointer belongs to m_path and is valid only while this object lives and is not written
    // again.
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

}  // namespace downloads_detail

using namespace downloads_detail;

// Fires updateFirmwareProgress under the download's identifier and asks the link to stop once the
// client cancelled.
uint8_t Cv5VornServer::ReportProgress(void* context, int16_t stage, float percent) {
    // The context is a local variable of the member that started the download, so the link may
    // call back only until that member's forward call has returned.
    auto* progress = static_cast<ProgressContext*>(context);
    Cv5VornServer* server = progress->server;
    // The arguments go in the order identifier, stage, percent. The typed braces fix the variant
    // type of each and reject a narrowing conversion at compile time.
    server->Events().Fire(host::updateFirmwareProgress,
                          {com::Variant(LONG{progress->id}), com::Variant(SHORT{stage}), com::Variant(FLOAT{percent})});
    // The flag is only looked at when the link reports progress, so a cancel takes effect at the
    // next report and not at once.
    return server->m_bCancel ? 1 : 0;
}

// The common path of the boot-loader, FPGA and comms-processor downloads: check the array, put its
// bytes into a temporary file, then let call pass the file's path to the link. Firmware has its
// own path in updateAndProgramFirmware, because it may need a second file.
template <class Call>
HRESULT Cv5VornServer::downloadImage(const VARIANT& image, LONG id, const Call& call) {
    // Declared first and so destroyed last: the mutex is held for the whole transfer and until the
    // temporary file has been removed.
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!IsByteArray(image)) return E_INVALIDARG;
    const uint32_t count = ImageBytes(image.parray);
    const auto* bytes = static_cast<const uint8_t*>(image.parray->pvData);
    TempImage file;
    if (!file.Write(bytes, count)) return HostError(kErrCreatingTempFile);
    // Clears a cancel left from an earlier download, which would otherwise stop this one at its
    // first progress report.
    m_bCancel = false;
    ProgressContext context{id, this};
    // The lambda captures by reference, so file and context must stay alive until forward returns;
    // as locals of this function they do.
    return forward(true, [&](CServerAbstract& link) { return call(link, file.Path(), &context); });
}

// All three firmware members end here. The image goes to the link as sent, unless it is a package
// library that loads, in which case the image extracted from it is sent instead. The result is
// that of the transfer, or of the first step that failed before it.
HRESULT Cv5VornServer::updateAndProgramFirmware(VARIANT v, LONG nBaudRate, SHORT nMinBuild, LONG lID) {
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!IsByteArray(v)) return E_INVALIDARG;
    const uint32_t count = ImageBytes(v.parray);
    const auto* bytes = static_cast<const uint8_t*>(v.parray->pvData);
    TempImage image;
    // Declared out here and not in the package branch because its file must still exist when the
    // link reads it below. If no package is involved its path stays empty and nothing is removed.
    TempImage extracted;
    if (!image.Write(bytes, count)) return HostError(kErrCreatingTempFile);
    std::string send = image.Path();
    std::string platform;
    if (CFirmwarePackage::IsLibraryImage(bytes, count)) {
        HRESULT hr = S_OK;
        // Loading works on the file and not on the bytes in memory, so the image has to be written
        // first. A success without a package leaves send unchanged, and the file goes to the link
        // as it came.
        const auto package = CFirmwarePackage::Load(image.Path(), m_report, &hr);
        if (FAILED(hr)) return hr;
        if (package) {
            if (package->HasIdentity()) {
                platform = package->Platform();
                std::error_code ec;
                // A copy of the library is kept in the program folder, replacing an earlier one of
                // the same name. The error_code form does not throw for a file system error: a
                // failed copy is only reported and the download goes on.
                std::filesystem::copy_file(image.Path(), sys::ProgramFolder() / package->CopyName(),
                                           std::filesystem::copy_options::overwrite_existing, ec);
                if (ec) ReportPackageLine(m_report, "firmware package library not kept as " + package->CopyName() + ": " +
                                                        ec.message());
            }
            // This test comes after the copy, so a library that is refused here may already have
            // been kept.
            if (!package->CanExtract()) {
                ReportPackageLine(m_report, "firmware package library refused: it cannot extract an image");
                return E_FAIL;
            }
            // Writing no bytes creates the empty file and reserves its unique name for Extract to
            // fill; the null pointer is not read.
            if (!extracted.Write(nullptr, 0)) return HostError(kErrCreatingTempFile);
            hr = package->Extract(extracted.Path());
            if (FAILED(hr)) {
                ReportPackageLine(m_report, "firmware package library could not extract its image");
                return hr;
            }
            send = extracted.Path();
        }
    }
    m_bCancel = false;
    ProgressContext context{lID, this};
    const HRESULT result = forward(true, [&](CServerAbstract& link) {
        return link.updateAndProgramFirmware(send.c_str(), nBaudRate, nMinBuild, &ReportProgress, &context);
    });
    // Runs whether or not the transfer succeeded, and its outcome does not change the result
    // returned. The platform is set only for a package that has an identity.
    if (!platform.empty()) attachPackagePlugin(platform);
    return result;
}

// Best effort: each condition that is not met ends the attempt silently, because the caller has
// its result already.
void Cv5VornServer::attachPackagePlugin(const std::string& platform) {
    if (!m_pLink) return;
    int16_t type = 0;
    if (m_pLink->getControllerType(&type) != 0 || type != kDSPHostControllerType) return;
    LONG build = 0;
    // The order matters: the build number is read first because LoadDrivePlugin needs it, and a
    // failure there skips the load.
    if (FAILED(getFirmwareBuildNumber(&build)) || FAILED(LoadDrivePlugin(platform.c_str(), build))) return;
    // The plug-in may be null even after a successful load, hence the test. The cast selects the
    // IDispatch base of this object explicitly.
    if (com::ComPtr<IDrivePlugin> plugin = drivePlugin()) plugin->AttachServer(static_cast<IDispatch*>(this));
}

// Goes on as (v, 57600, -1, lID).
HRESULT Cv5VornServer::updateFirmwareMemory(VARIANT v, LONG lID) {
    return updateAndProgramFirmware(v, kDefaultFirmwareBaud, kAnyBuild, lID);
}

// As updateFirmwareMemory, but with the client's own rate.
HRESULT Cv5VornServer::updateFirmwareMemorySpeed(VARIANT v, LONG nBaudRate, LONG lID) {
    return updateAndProgramFirmware(v, nBaudRate, kAnyBuild, lID);
}

HRESULT Cv5VornServer::updateBootloaderMemory(VARIANT vBootloader) {
    // Reported under the identifier last handed out by getCallbackCookie (0 when none was).
    return downloadImage(vBootloader, m_lCallbackCounter.load(),
                         [&](CServerAbstract& link, const char* path, ProgressContext* context) {
                             return link.updateBootloaderMemory(path, 0, 0, &ReportProgress, context);
                         });
}

// The image is not tested for being a package library, as firmware is; its bytes go to the link
// unchanged.
HRESULT Cv5VornServer::updateFPGAMemory(VARIANT vFPGA, LONG lID) {
    return downloadImage(vFPGA, lID, [&](CServerAbstract& link, const char* path, ProgressContext* context) {
        return link.updateFPGAMemory(path, 0, 0, &ReportProgress, context);
    });
}

HRESULT Cv5VornServer::updateCommsFirmwareMemory(VARIANT vCommsFirmware, LONG lID) {
    return downloadImage(vCommsFirmware, lID,
                         [&](CServerAbstract& link, const char* path, ProgressContext* context) {
                             return link.updateCommsFirmwareMemory(path, 0, 0, &ReportProgress, context);
                         });
}

// The array goes straight to the link, without a temporary file, progress events or a reset of the
// cancel flag.
HRESULT Cv5VornServer::updatePLXEEPROM(VARIANT vPLXEEPROM) {
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!IsByteArray(vPLXEEPROM)) return E_INVALIDARG;
    return forward(true, [&](CServerAbstract& link) { return link.updatePLXEEPROM(vPLXEEPROM); });
}

HRESULT Cv5VornServer::transmitICMModbus(VARIANT* pvPacket) {
    host::CTakeMutex hold(&m_ServerMutex, true);
    // The pointer itself may be null here, so it is tested before anything is read through it. A
    // wrong type gives E_INVALIDARG, while a byte array of the wrong shape gets the protocol error
    // below.
    if (!pvPacket || pvPacket->vt != (VT_ARRAY | VT_I1) || !pvPacket->parray) return E_INVALIDARG;
    if (SafeArrayGetDim(pvPacket->parray) != 1 || ImageBytes(pvPacket->parray) != kK7FrameBytes)
        return HostError(host::kErrInvalidProtocol);
    // The link receives the client's own VARIANT and not a copy, so anything it changes there is
    // seen by the client.
    return forward(true, [&](CServerAbstract& link) { return link.transmitICMModbus(pvPacket); });
}

}  // namespace vm::vxl
