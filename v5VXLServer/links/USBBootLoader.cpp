// The boot-loader download of the USB link: the handshake on the terminal pipes, the identity
// check of the controller against the image, the wait for the boot loader, and the image in
// blocks with the boot loader's complaints.
#include <cmath>
#include <fstream>
#include <iterator>

#include "common/host/FirmwareFile.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/links/USBController.h"
#include "v5VXLServer/links/USBControllerList.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {

namespace usb_boot_detail {

constexpr int16_t kStageHandshake = 1;
constexpr int16_t kStageWaiting = 2;
constexpr int16_t kStagePercent = 4;
constexpr uint32_t kPackedKindMagic = 0xA504;
constexpr uint32_t kBlockBytes = 1024;
constexpr uint32_t kHandshakeWriteMs = 100;
constexpr uint32_t kHandshakeReadMs = 1000;
constexpr uint32_t kHandshakeWindowMs = 100;
constexpr uint32_t kEchoWriteMs = 5;
constexpr uint32_t kIdentityReadMs = 500;
constexpr uint32_t kIdentityWriteMs = 1000;
constexpr uint32_t kReadyReadMs = 1000;
constexpr uint32_t kReadyLimitMs = 60000;
constexpr uint32_t kBlockWriteMs = 10000;
constexpr uint32_t kComplaintReadMs = 10;
constexpr uint32_t kRestartLimitMs = 10000;
constexpr uint32_t kRestartPauseMs = 100;
constexpr int kRestartAnswers = 3;
constexpr int16_t kErrBadIdentityDigit = 3;

// Kind 4 gives 'A' and so the command "ABL". 0 means there is no command for the kind, and
// downloadImage gives up before it resets the controller.
char CommandLetter(int32_t kind) {
    switch (kind) {
        case 2: return 'C';
        case 4: return 'A';
        case 5: return 'G';
        case 6: return 'E';
        default: return 0;
    }
}

// The complaint a boot loader sends after a block it refuses.
int16_t ComplaintCode(uint8_t c) {
    switch (c) {
        case '+': case 'b': case 'c': case 'd': return 1064;
        case 'a': case 'g': return 1004;
        case 'e': return 1010;
        case 'f': return 1043;
        case 'h': return 1006;
        default: return host::kErrInvalidProtocol;
    }
}

// Four upper-case hexadecimal digits; false on any other character.
bool HexGroup(const uint8_t* text, uint16_t* value) {
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // "01A4" runs through 0, 1, 26 and 420. Four digits fill 16 bits exactly, so v cannot
        // overflow, and *value is set only on success.
        v = static_cast<uint16_t>(v * 16 + digit);
    }
    *value = v;
    return true;
}

}  // namespace usb_boot_detail

using namespace usb_boot_detail;

// Sends the command again and again until the controller answers with a byte from P to S. Which of
// them is acceptable is left to the caller.
int16_t CUSBController::bootloaderHandshake(const std::string& command, uint8_t* answer, ProgressCallback progress,
                                            void* context) {
    if (progress) progress(context, kStageHandshake, 0.0f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(command.data());
    for (;;) {
        int16_t rc = writeTermPipe(bytes, static_cast<uint32_t>(command.size()), kHandshakeWriteMs);
        if (rc != 0) return rc;
        const uint64_t noted = sys::NowMs();
        // Other bytes are dropped. The window is tested only after a read, so there is at least
        // one read per send.
        do {
            uint8_t c = 0;
            uint32_t got = 0;
            if (readTermPipe(&c, 1, kHandshakeReadMs, &got) == 0 && got == 1 && c >= 'P' && c <= 'S') {
                *answer = c;
                return 0;
            }
        } while (sys::NowMs() - noted < kHandshakeWindowMs);
        // Without a callback the handshake goes on until an answer comes or a write fails.
        if (progress && progress(context, kStageHandshake, 0.0f)) return host::kErrCancelledByUser;
    }
}

// Waits for 'P'. Any other byte ends the wait with an error, while silence goes on until the
// callback cancels or the limit passes. The limit is tested after a read, so the wait can run over
// it by one read.
int16_t CUSBController::waitBootloaderReady(ProgressCallback progress, void* context) {
    const uint64_t start = sys::NowMs();
    if (progress && progress(context, kStageWaiting, -1.0f)) return host::kErrCancelledByUser;
    for (;;) {
        uint8_t c = 0;
        uint32_t got = 0;
        if (readTermPipe(&c, 1, kReadyReadMs, &got) == 0 && got == 1) {
            if (c == '.') return 1005;
            if (c == 'P') return 0;
            return host::kErrInvalidProtocol;
        }
        if (progress && progress(context, kStageWaiting, -1.0f)) return host::kErrCancelledByUser;
        if (sys::NowMs() - start >= kReadyLimitMs) return host::kErrTimeout;
    }
}

// Runs the whole download in a fixed order: check the file and kind, reset, handshake, compare
// identities, wait for readiness, send the blocks, wait for the restart. The checks of file and
// kind come before the reset, so a bad one leaves the controller undisturbed.
int16_t CUSBController::downloadImage(int32_t kind, const char* file, ProgressCallback progress, void* context) {
    host::CFirmwareFile image(file ? file : "");
    uint16_t header[12] = {};
    int count = 0;
    int16_t rc = image.ReadFirst(header, 12, count);
    if (rc != 0) return rc;
    if (image.IsBinary() && image.Magic() == kPackedKindMagic) return host::kErrFileReadWrite;
    const char letter = CommandLetter(kind);
    if (letter == 0) return 1064;
    // A text image has no header words: they read as 0, so the identity check passes.
    std::vector<uint8_t> data;
    if (image.IsBinary()) {
        const auto body = image.Image();
        data.assign(body.begin(), body.end());
    } else {
        std::ifstream text(file, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    }

    doProcessorReset(0);
    uint8_t answer = 0;
    rc = bootloaderHandshake(std::string(1, letter) + "BL", &answer, progress, context);
    if (rc != 0) return rc;
    // The handshake takes P to S, but only S leads on to a download.
    if (answer != 'S') return 1161;

    uint8_t identity[64] = {};
    uint32_t got = 0;
    rc = readTermPipe(identity, sizeof identity, kIdentityReadMs, &got);
    if (rc != 0) return rc;
    if (identity[0] == 'P' || identity[0] == 'Q') {
        // The letter and four groups of four digits make 17 bytes.
        if (got < 17) return kErrBadIdentityDigit;
        uint16_t groups[4];
        for (int i = 0; i < 4; ++i) {
            if (!HexGroup(identity + 1 + 4 * i, &groups[i])) return kErrBadIdentityDigit;
        }
        // Words 0, 1 and 3 must be equal, while word 2 of the image may be higher: a controller
        // with 3 there takes 5 but not 2.
        const bool differs = header[0] != groups[0] || header[1] != groups[1] || header[2] < groups[2] ||
                             header[3] != groups[3];
        // A side whose first three words are 0 says nothing about itself, and a difference then
        // does not count.
        const bool controllerTells = groups[0] != 0 || groups[1] != 0 || groups[2] != 0;
        const bool imageTells = header[0] != 0 || header[1] != 0 || header[2] != 0;
        if (differs && controllerTells && imageTells) {
            const uint8_t refuse[4] = {0x10, 0x01, 'F', 0x03};
            writeTermPipe(refuse, 4, kIdentityWriteMs);
            return 1161;
        }
        const uint8_t accept[4] = {0x10, 0x01, 'P', 0x03};
        writeTermPipe(accept, 4, kIdentityWriteMs);
        uint8_t ack = 0;
        rc = readTermPipe(&ack, 1, kIdentityReadMs, &got);
        if (rc != 0) return rc;
        // ack stays 0 if the read succeeds without a byte, so that counts as a refusal too.
        if (ack != 'P') return host::kErrControllerNak;
    }

    rc = waitBootloaderReady(progress, context);
    if (rc != 0) return rc;

    const uint32_t total = static_cast<uint32_t>(data.size());
    int lastPercent = -1;
    for (uint32_t sent = 0; sent < total;) {
        // 2500 bytes go as 1024, 1024 and 452.
        const uint32_t block = std::min(kBlockBytes, total - sent);
        rc = writeTermPipe(data.data() + sent, block, kBlockWriteMs);
        if (rc != 0) return rc;
        sent += block;
        if (progress) {
            const int percent = static_cast<int>(std::lround(100.0 * sent / total));
            // For an image of 2500 bytes the callback sees 41, 82 and 100. It is called only when
            // the whole percentage changes, so a cancel is noticed only then.
            if (percent != lastPercent) {
                lastPercent = percent;
                if (progress(context, kStagePercent, static_cast<float>(percent))) return host::kErrCancelledByUser;
            }
        }
        uint8_t complaint = 0;
        // The boot loader is expected to speak up only about a block it refuses, so silence for
        // the short read time means go on, and any byte ends the download.
        if (readTermPipe(&complaint, 1, kComplaintReadMs, &got) == 0 && got == 1) return ComplaintCode(complaint);
    }

    // The new firmware may report another hardware revision.
    {
        // The enumeration lives only in this block, so it is gone before the wait for the restart
        // begins.
        CUSBDeviceEnumeration devices(CUSBDeviceList::Instance(), 1);
        if (const CUSBDeviceListEntry* entry = devices.Find(GetLinkName()); entry && GetDeviceEntry()) {
            GetDeviceEntry()->SetRevisionFlag(entry->revisionFlag);
        }
    }
    const uint64_t start = sys::NowMs();
    int answers = 0;
    // Three answers end the wait, and they need not follow one another directly. Reaching the time
    // limit is no error either: the image has been sent by then, and 0 is returned in both cases.
    while (sys::NowMs() - start < kRestartLimitMs) {
        int32_t build = 0;
        if (getFirmwareBuildNumber(&build) == 0 && ++answers >= kRestartAnswers) break;
        sys::SleepMs(kRestartPauseMs);
    }
    return 0;
}

}  // namespace vm::vxl
