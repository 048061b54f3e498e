// The boot-loader download of the serial link: the controller is reset into its boot loader, the
// image's identity is checked against the boot loader's, the line may change speed, and the
// image's records go over one by one, each answered by the boot loader.
#include <cstdio>
#include <string>

#include "common/host/FirmwareFile.h"
#include "common/host/HostErrors.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/links/SerialController.h"

namespace vm::vxl {

namespace boot_detail {

constexpr uint32_t kDefaultBootLoaderSpeed = 57600;
constexpr int16_t kStageEnter = 1;
constexpr int16_t kStagePrompt = 2;
constexpr int16_t kStageOpen = 3;
constexpr int16_t kStageRecords = 4;
constexpr int16_t kStageRestart = 19;

constexpr uint32_t kAnswerWindowMs = 100;
constexpr uint32_t kIdentityCharMs = 500;
constexpr uint32_t kIdentityAnswerMs = 5000;
constexpr uint32_t kPromptCharMs = 10;
constexpr uint32_t kPromptWaitMs = 60000;
constexpr uint32_t kSpeedAnswerMs = 5000;
constexpr uint32_t kSpeedSettleMs = 100;
constexpr uint32_t kRecordAnswerMs = 10001;
constexpr uint32_t kTransmitDrainMs = 1000;
constexpr uint32_t kRestartPauseMs = 2000;
constexpr uint32_t kRestartPollMs = 500;
constexpr uint32_t kRestartWaitMs = 60000;
constexpr int kRestartAnswers = 3;
// A boot loader that asks for the same record again this many times has failed to program it.
constexpr int kMaxRecordTries = 10;

constexpr int16_t kErrFlashErase = 1005;              // "Flash erase failed"
constexpr int16_t kErrFlashProgramming = 1006;        // "Flash programming failed"
constexpr int16_t kErrBadAddressRecord = 1004;        // "Invalid file ( bad address record )"
constexpr int16_t kErrNotExpectedFormat = 1064;       // "The file is not the expected format"
constexpr int16_t kErrIncompatibleFirmware = 1161;    // "Incompatible firmware for controller"
constexpr int16_t kErrNotInitialised = 1162;          // "Boot loader not initialized to accept firmware"
constexpr int16_t kErrBootProgramming = 1163;         // "Boot loader programming failed"
constexpr int16_t kErrMustDownloadCompatible = 1165;  // "Incompatible firmware - you must download ..."

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEtx = 0x03;

uint32_t BootLoaderSpeed() {
    const auto key = profile::RegKey::Open(profile::Hive::CurrentUser, "Software\\Zelvane\\Pendr");
    if (!key) return kDefaultBootLoaderSpeed;
    return key->GetDword("Bootloader Speed").value_or(kDefaultBootLoaderSpeed);
}

// Whether the boot loader takes the image: the same family and variant (words 1, 2, 4) at a
// revision (word 3) no newer than the image's; or a boot loader that names no family; or an image
// that names none, for a boot loader that accepts such images (bit 0 of its word 4).
bool ImageFits(const uint16_t loader[4], const uint16_t image[4]) {
    if (loader[0] == image[0] && loader[1] == image[1] && loader[2] <= image[2] && loader[3] == image[3]) return true;
    if (loader[0] == 0 && loader[1] == 0 && loader[2] == 0) return true;
    return image[0] == 0 && image[1] == 0 && image[2] == 0 && (loader[3] & 1) != 0;
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The answer to a record: 0 accepted, 1 send it again, otherwise the error it reports.
int16_t RecordAnswer(uint8_t c) {
    switch (c) {
        case 'P': return 0;
        case 'F': return 1;
        case '+':
        case 'b':
        case 'c':
        case 'd': return kErrNotExpectedFormat;
        case 'a':
        case 'g': return kErrBadAddressRecord;
        case 'e': return host::kErrTimeout;
        case 'f': return host::kErrChecksumFailure;
        case 'h': return kErrFlashProgramming;
        default: return host::kErrInvalidProtocol;
    }
}

// One download's conversation with the boot loader on the link's port.
class BootLoaderSession {
public:
    BootLoaderSession(Cv5SerialTransportLayer& port, ProgressCallback progress, void* context)
        : m_port(port), m_progress(progress), m_context(context) {}

    // True when the client asks to stop.
    bool Report(int16_t stage, float value) { return m_progress && m_progress(m_context, stage, value) != 0; }

    int16_t Send(const std::string& bytes, int32_t multiplier = 5) {
        return m_port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()),
                            multiplier, 1, nullptr);
    }
    // A control message of the boot loader: DLE, SOH, the text, ETX.
    int16_t SendControl(const std::string& text) {
        return Send(std::string{char(kDle), char(kSoh)} + text + char(kEtx));
    }

    int16_t Read(uint8_t& c, uint32_t timeoutMs) { return m_port.ReadChar(&c, timeoutMs); }

    void ClearLine() {
        m_port.ClearTransmitBuffer();
        m_port.ClearReceiveBuffer();
        m_port.ClearError(nullptr);
    }

    // Closes the port and opens it again at `baud` in the controller mode.
    int16_t Reopen(uint32_t baud, uint32_t settleMs = 0) {
        m_port.ClosePort();
        m_port.SetBaudRate(baud);
        if (settleMs) sys::SleepMs(settleMs);
        return m_port.OpenPort(Cv5ZelvaneSerialPort::kModeController);
    }

    // Sends the command text until the boot loader answers 'P', 'Q', 'R' or 'S'.
    int16_t Enter(const std::string& command, uint8_t& answer) {
        for (;;) {
            ClearLine();
            const int16_t rc = Send(command);
            if (rc != 0) return rc;
            const uint64_t start = sys::NowMs();
            while (sys::NowMs() - start < kAnswerWindowMs) {
                uint8_t c = 0;
                if (Read(c, kAnswerWindowMs) == 0 && c >= 'P' && c <= 'S') {
                    answer = c;
                    return 0;
                }
            }
            if (Report(kStageEnter, 0)) return host::kErrCancelledByUser;
        }
    }

    // The boot loader's four identity words: binary low/high pairs after 'P', else four hex
    // digits each.
    int16_t ReadIdentity(bool binary, uint16_t words[4]) {
        for (int w = 0; w < 4; ++w) {
            uint16_t value = 0;
            for (int k = 0; k < (binary ? 2 : 4); ++k) {
                uint8_t c = 0;
                const int16_t rc = Read(c, kIdentityCharMs);
                if (rc != 0) return rc;
                if (binary) {
                    value = static_cast<uint16_t>(value | (c << (8 * k)));
                } else {
                    const int digit = HexDigit(c);
                    if (digit < 0) return host::kErrInvalidProtocol;
                    value = static_cast<uint16_t>((value << 4) | digit);
                }
            }
            words[w] = value;
        }
        return 0;
    }

    int16_t AwaitPrompt() {
        const uint64_t start = sys::NowMs();
        for (;;) {
            uint8_t c = 0;
            if (Read(c, kPromptCharMs) == 0) {
                if (c == '.') return kErrFlashErase;
                if (c == 'P') return 0;
                return host::kErrInvalidProtocol;
            }
            if (Report(kStagePrompt, -1)) return host::kErrCancelledByUser;
            if (sys::NowMs() - start >= kPromptWaitMs) return host::kErrTimeout;
        }
    }

    int16_t SendRecord(const uint8_t* record, int length, bool whole) {
        if (whole) return m_port.Write(record, static_cast<uint16_t>(length), 10, 1, nullptr);
        for (int i = 0; i < length; ++i) {
            int16_t rc = m_port.Write(record + i, 1, 1000, 1, nullptr);
            if (rc != 0) return rc;
            const uint64_t start = sys::NowMs();
            for (;;) {
                uint16_t queued = 0;
                rc = m_port.GetTransmitQueueCount(&queued);
                if (rc != 0) return rc;
                if (queued == 0) break;
                if (sys::NowMs() - start >= kTransmitDrainMs) return kErrTransmitFull;
                sys::SleepMs(1);
            }
        }
        return 0;
    }

private:
    Cv5SerialTransportLayer& m_port;
    ProgressCallback m_progress;
    void* m_context;
};

}  // namespace boot_detail

char BootLoaderSpeedLetter(int32_t baudRate, int32_t* actual) {
    static constexpr struct {
        int32_t baud;
        char letter;
    } kSpeeds[] = {{9600, '0'}, {19200, '1'}, {38400, '2'}, {57600, '3'}, {115200, '4'}};
    for (const auto& s : kSpeeds) {
        if (s.baud == baudRate) {
            if (actual) *actual = s.baud;
            return s.letter;
        }
    }
    if (actual) *actual = 57600;
    return '3';
}

int16_t Cv5SerialController::bootLoaderDownload(const char* file, int32_t baudRate, int32_t identity,
                                                ProgressCallback progress, void* context, char letter) {
    using namespace boot_detail;
    host::CFirmwareFile image(file ? file : "");
    uint16_t ident[4] = {};
    int count = 0;
    int16_t rc = image.ReadFirst(ident, 4, count);
    if (rc != 0) return rc;
    int records = 0;
    rc = image.CountRecords(records);
    if (rc != 0) return rc;
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    const uint32_t savedBaud = m_pPort->GetBaudRate();
    BootLoaderSession session(*m_pPort, progress, context);
    if (session.Report(kStageOpen, -1)) return host::kErrCancelledByUser;

    std::string command;
    if (image.IsBinary()) {
        command = std::string(1, letter) + "BL";
    } else if (letter == 'A') {
        command = "BL";
    } else {
        command = std::string(1, static_cast<char>(letter + 1)) + "BL";
    }

    // From the reset on, the port's speed and mode are restored whatever happens.
    auto program = [&]() -> int16_t {
        doProcessorReset(0);
        if (session.Report(kStageEnter, 0)) return host::kErrCancelledByUser;
        int16_t code = session.Reopen(BootLoaderSpeed());
        if (code != 0) return code;
        uint8_t answer = 0;
        code = session.Enter(command, answer);
        if (code != 0) return code;
        const bool wholeRecords = answer == 'Q' || answer == 'S';
        const bool speedChange = answer == 'R' || answer == 'S';

        if (speedChange) {
            uint8_t c = 0;
            session.Read(c, kIdentityCharMs);
            if (c == 'P' || c == 'Q') {
                uint16_t loader[4] = {};
                code = session.ReadIdentity(c == 'P', loader);
                if (code != 0) return code;
                if (!ImageFits(loader, ident)) {
                    session.SendControl("F");
                    return kErrIncompatibleFirmware;
                }
                code = session.SendControl("P");
                if (code != 0) return code;
                uint8_t ok = 0;
                if (session.Read(ok, kIdentityCharMs) != 0 || ok != 'P') return host::kErrControllerNak;
            } else {
                // A boot loader without an identity of its own is given one.
                code = session.Send(std::string(1, char(kDle)));
                if (code != 0) return code;
                if (identity == -1) {
                    session.Send(std::string{char(kSoh), 'F', char(kEtx)});
                    return kErrNotInitialised;
                }
                const uint16_t words[4] = {identity == -2 ? uint16_t(0xFFFF) : ident[0],
                                           identity == -2 ? uint16_t(0xFFFF) : ident[1],
                                           identity == -2 ? uint16_t(0xFFFF) : static_cast<uint16_t>(identity),
                                           identity == -2 ? uint16_t(0xFFFF) : uint16_t(0)};
                char text[32];
                std::snprintf(text, sizeof text, "%c%c%04X%04X%04X%04X%c", kSoh, 'P', words[0], words[1], words[2],
                              words[3], kEtx);
                code = session.Send(text);
                if (code != 0) return code;
                uint8_t reply = 0;
                session.Read(reply, kIdentityAnswerMs);
                if (reply == 'F') return kErrBootProgramming;
            }
        } else if (!(image.HeaderKind() <= 2 || (ident[3] & 1) != 0)) {
            // A boot loader without the identity exchange takes only images of the older formats.
            return kErrMustDownloadCompatible;
        }

        code = session.AwaitPrompt();
        if (code != 0) return code;

        if (speedChange) {
            int32_t actual = 0;
            const char speed = BootLoaderSpeedLetter(baudRate, &actual);
            code = session.SendControl(std::string(1, speed));
            if (code != 0) return code;
            uint8_t reply = 0;
            code = session.Read(reply, kSpeedAnswerMs);
            if (code != 0) return code;
            if (reply == 'F') return host::kErrControllerNak;
            code = session.Reopen(static_cast<uint32_t>(actual), kSpeedSettleMs);
            if (code != 0) return code;
            session.ClearLine();
        }

        if (session.Report(kStageRecords, -1)) return host::kErrCancelledByUser;
        int sent = 0;
        int lastPercent = -1;
        for (;;) {
            uint8_t record[host::kFirmwareRecordBufferBytes] = {};
            int length = 0;
            code = image.IsBinary() ? image.ReadBinaryRecord(record, length) : image.ReadTextRecord(record, length);
            if (code != 0) return code;
            const bool last = image.IsEndRecord(record);
            // A boot loader that takes bytes gets binary records as text lines.
            if (image.IsBinary() && !wholeRecords) host::CFirmwareFile::RecordToText(record, length);
            for (int tries = 1;; ++tries) {
                code = session.SendRecord(record, length, wholeRecords);
                if (code != 0) return code;
                uint8_t reply = 0;
                code = session.Read(reply, kRecordAnswerMs);
                if (code != 0) return code;
                code = RecordAnswer(reply);
                if (code == 0) break;
                if (code != 1) return code;
                if (tries >= kMaxRecordTries) return kErrBootProgramming;
            }
            if (last) return 0;
            ++sent;
            const int percent = records > 0 ? sent * 100 / records : 100;
            if (percent != lastPercent) {
                lastPercent = percent;
                if (session.Report(kStageRecords, static_cast<float>(percent))) return host::kErrCancelledByUser;
            }
        }
    };
    rc = program();
    session.Reopen(savedBaud);
    if (rc != 0) return rc;

    // The controller restarts with its new firmware: wait until it answers three times.
    sys::SleepMs(kRestartPauseMs);
    const uint64_t start = sys::NowMs();
    int answers = 0;
    for (;;) {
        if (session.Report(kStageRestart, 100)) return host::kErrCancelledByUser;
        int32_t build = 0;
        if (getFirmwareBuildNumber(&build) == 0 && ++answers >= kRestartAnswers) break;
        if (sys::NowMs() - start >= kRestartWaitMs) break;
        sys::SleepMs(kRestartPollMs);
    }
    return 0;
}

}  // namespace vm::vxl
