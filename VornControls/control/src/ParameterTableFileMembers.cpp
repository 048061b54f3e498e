// The controller's parameter table saved to a file on the PC and written back from one. The file
// holds the platform code and table version of the controller that wrote it, the real parameters
// as 32-bit words and the text parameters each as a 32-bit length and its bytes, little-endian.
// The numbers of real and text parameters are not stored: the controller knows them for the
// file's version. A progress window on a thread of its own shows the transfer and can cancel it.
#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MemberResults.h"
#include "ProgressThreadScope.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/tools/ProgressThread.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace parameter_file_detail {

constexpr int16_t kErrAxisInMotion = 10;        // "Action not possible when axis in motion"
constexpr int16_t kErrVersionMismatch = 1160;   // "Parameter table version doesn't match controller"
constexpr int16_t kAxisCountItem = 7;           // NumberOf: the axes
constexpr int16_t kBlockWords = 10;
constexpr uint32_t kMaxTextBytes = 1024;
constexpr uint32_t kSaveBufferPollMs = 300;
// A save buffer that never empties would keep the download waiting; 30 s is far beyond any save.
constexpr int kMaxSaveBufferPolls = 100;
constexpr int kBuildPolls = 10;
constexpr uint32_t kBuildPollMs = 100;
constexpr int kRestartPolls = 30;
constexpr uint32_t kRestartPollMs = 500;
constexpr int16_t kResetParameter = 1;
constexpr std::size_t kHeaderBytes = 8;

// done of total as a rounded percent.
int Percent(int done, int total) {
    return total > 0 ? static_cast<int>((100 * static_cast<int64_t>(done) + total / 2) / total) : 0;
}

bool IsMissingOperation(int16_t code) {
    return code == host::kErrFunctionNotAvailable || code == host::kErrNotAvailableOnPlatform;
}

// Reads of a file held in memory; every read is bounded by the bytes left.
class FileBytes {
public:
    explicit FileBytes(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool ReadWord(uint32_t& word) {
        if (m_bytes.size() - m_at < 4) return false;
        word = GetWordLE(reinterpret_cast<const uint8_t*>(m_bytes.data() + m_at));
        m_at += 4;
        return true;
    }
    bool ReadText(std::size_t length, std::string& text) {
        if (m_bytes.size() - m_at < length) return false;
        text.assign(m_bytes, m_at, length);
        m_at += length;
        return true;
    }

private:
    std::string m_bytes;
    std::size_t m_at = 0;
};

void AppendWord(std::string& out, uint32_t word) {
    uint8_t bytes[4];
    PutWordLE(bytes, word);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace parameter_file_detail

using namespace parameter_file_detail;

void CVornControllerCtrl::RequireAxesDisabled() {
    CServerICM& sequencer = RequireSequencer();
    int16_t axes = 0;
    RaiseCode(sequencer.GetNumberOf(kAxisCountItem, &axes));
    for (int16_t axis = 0; axis < axes; ++axis) {
        int16_t config = 0;
        RaiseCode(sequencer.GetConfig(axis, &config));
        if (config == 0) continue;
        BOOL enabled = FALSE;
        RaiseCode(sequencer.GetDriveEnable(axis, &enabled));
        if (enabled) ThrowDispatchError(kErrAxisInMotion);
    }
}

void CVornControllerCtrl::DoParameterTableDownload(const char* lpszFile) {
    CServerICM& sequencer = RequireSequencer();
    RequireAxesDisabled();
    // A controller that cannot report its save buffer is written without waiting for it.
    BOOL ready = FALSE;
    const bool waitForSaveBuffer = sequencer.GetEEPROMSaveBufferStatus(&ready) == host::kErrSuccess;

    std::ifstream in(lpszFile ? lpszFile : "", std::ios::binary);
    if (!in) ThrowDispatchError(kErrBadFile);
    FileBytes file(std::string(std::istreambuf_iterator<char>(in), {}));
    uint32_t platform = 0, version = 0;
    if (!file.ReadWord(platform) || !file.ReadWord(version)) ThrowDispatchError(host::kErrFileNotExpectedFormat);

    int16_t realCount = 0, textCount = 0;
    const int16_t info = sequencer.GetParameterTableInfo(static_cast<int32_t>(version), &realCount, &textCount);
    if (IsMissingOperation(info)) {
        int32_t own = 0;
        RaiseCode(sequencer.GetParameterTableVersion(&own));
        if (own != static_cast<int32_t>(version)) ThrowDispatchError(kErrVersionMismatch);
        RaiseCode(sequencer.GetKeyword495(&realCount));
        RaiseCode(sequencer.GetKeyword518(&textCount));
    } else {
        RaiseCode(info);
    }
    const int reals = std::max<int>(realCount, 0);
    const int texts = std::max<int>(textCount, 0);

    ProgressThreadScope progress(*this, "Downloading Parameter Table...");
    const int total = reals + texts;
    bool cancelled = false;
    int16_t status = host::kErrSuccess;
    // Waits for the controller to take the last write into its save buffer.
    const auto afterWrite = [&](int done) {
        if (waitForSaveBuffer) {
            BOOL empty = FALSE;
            int polls = 0;
            while (status == host::kErrSuccess && !empty) {
                if (polls++ == kMaxSaveBufferPolls) {
                    status = host::kErrTimeout;
                    return;
                }
                sys::SleepMs(kSaveBufferPollMs);
                status = sequencer.GetEEPROMSaveBufferStatus(&empty);
            }
            if (status != host::kErrSuccess) return;
        }
        cancelled = progress.Post(Percent(done, total));
    };

    std::vector<int32_t> words(static_cast<std::size_t>(reals));
    for (int32_t& w : words) {
        uint32_t word = 0;
        if (!file.ReadWord(word)) {
            status = host::kErrFileNotExpectedFormat;
            break;
        }
        w = static_cast<int32_t>(word);
    }
    int16_t block = kBlockWords;
    for (int i = 0; i < reals && !cancelled && status == host::kErrSuccess;) {
        int step = 1;
        if (block > 1) {
            block = static_cast<int16_t>(std::min(static_cast<int>(block), reals - i));
            step = block;
            status = sequencer.SetParameterTableValues(static_cast<int16_t>(i), block, &words[static_cast<std::size_t>(i)]);
            if (IsMissingOperation(status)) {
                // The controller takes one word at a time: for the rest of the table.
                block = 1;
                step = 1;
                status = sequencer.SetKeyword496(static_cast<int16_t>(i), words[static_cast<std::size_t>(i)]);
            }
        } else {
            status = sequencer.SetKeyword496(static_cast<int16_t>(i), words[static_cast<std::size_t>(i)]);
        }
        if (status == host::kErrSuccess) afterWrite(i);
        i += step;
    }
    for (int j = 0; j < texts && !cancelled && status == host::kErrSuccess; ++j) {
        uint32_t length = 0;
        std::string text;
        if (!file.ReadWord(length) || length > kMaxTextBytes || !file.ReadText(length, text)) {
            status = host::kErrFileNotExpectedFormat;
            break;
        }
        status = sequencer.SetKeyword520Text(static_cast<int16_t>(j), text.c_str());
        if (status == host::kErrSuccess) afterWrite(reals + j);
    }
    if (cancelled) ThrowDispatchError(host::kErrCancelledByUser);
    RaiseCode(status);

    RaiseCode(sequencer.DoParameterSave());
    for (int poll = 0; poll < kBuildPolls; ++poll) {
        sys::SleepMs(kBuildPollMs);
        int32_t build = 0;
        if (sequencer.GetAAABuild(&build) == host::kErrSuccess) break;
    }
    RaiseCode(sequencer.DoProcessorReset(kResetParameter));
}

void CVornControllerCtrl::DoParameterTableUpload(const char* lpszFile) {
    CServerICM& sequencer = RequireSequencer();
    int16_t realCount = 0;
    // Without the number of real parameters there is no table to save: say why.
    RaiseCode(sequencer.GetKeyword495(&realCount));

    ProgressThreadScope progress(*this, "Uploading Parameter Table...");
    RaiseCode(sequencer.DoProcessorReset(kResetParameter));
    for (int poll = 0; poll < kRestartPolls; ++poll) {
        sys::SleepMs(kRestartPollMs);
        try {
            GetAAABuild();
            break;
        } catch (const com::COleDispatchException&) {
        } catch (const com::COleException&) {
        }
    }
    int32_t version = 0;
    RaiseCode(RequireSequencer().GetParameterTableVersion(&version));
    LONG platform = 0;
    CheckServerHResult(RequireServer().getPlatform(&platform));
    int16_t textCount = 0;
    if (RequireSequencer().GetKeyword518(&textCount) != host::kErrSuccess) textCount = 0;

    const int reals = std::max<int>(realCount, 0);
    const int texts = std::max<int>(textCount, 0);
    const int total = reals + texts;
    std::string content;
    AppendWord(content, static_cast<uint32_t>(platform));
    AppendWord(content, static_cast<uint32_t>(version));
    bool cancelled = false;
    for (int i = 0; i < reals && !cancelled; ++i) {
        AppendWord(content, static_cast<uint32_t>(GetKeyword496(static_cast<SHORT>(i))));
        cancelled = progress.Post(Percent(i, total));
    }
    for (int j = 0; j < texts && !cancelled; ++j) {
        const std::string text = GetKeyword520Text(static_cast<SHORT>(j));
        AppendWord(content, static_cast<uint32_t>(text.size()));
        content += text;
        cancelled = progress.Post(Percent(reals + j, total));
    }
    if (cancelled) ThrowDispatchError(host::kErrCancelledByUser);
    if (!lpszFile || !sys::ReplaceFileContent(lpszFile, content)) ThrowDispatchError(kErrBadFile);
}

}  // namespace vm::vorn
