// The controller's non-volatile memory copied word by word into an image file on the PC and
// written back from one. The image holds the words from address 0 upwards, little-endian, and
// nothing else; the upload ends where the controller reports the end of its memory.
#include <array>
#include <bit>
#include <cstdio>
#include <fstream>
#include <memory>

#include "MemberResults.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/tools/ProgressScope.h"
#include "platform/sys/Clock.h"

namespace vm::vorn {

namespace nvram_detail {

constexpr int16_t kErrCorrupted = 37;  // "Non-volatile data corrupted"
constexpr int kAttempts = 3;
// A word still corrupted after this many rounds of attempts and a clearing write stays so.
constexpr int kCorruptRounds = 3;
// Addresses travel as 16-bit values.
constexpr int32_t kAddressLimit = 0x8000;
constexpr std::size_t kBlockBytes = 1024;
constexpr int kBarWords = 1024;

std::string AddressText(int32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "Address: 0x%04X", static_cast<unsigned>(address));
    return text;
}

}  // namespace nvram_detail

using namespace nvram_detail;

void CVornControllerCtrl::DoNVRAMUpload(const char* lpszFile) {
    RequireSequencer();
    const OwnedFile file(std::fopen(lpszFile ? lpszFile : "", "wb"));
    if (!file) ThrowDispatchError(kErrBadFile);
    CProgressScope scope(m_bShowProgressDialogs, "Uploading NVRAM data...");
    bool cancelled = false;
    bool ended = false;
    int corruptRounds = 0;
    for (int32_t address = 0; !ended;) {
        if (scope.IsCancelled()) {
            cancelled = true;
            break;
        }
        scope.Update((address % kBarWords * 100 + kBarWords / 2) / kBarWords, AddressText(address).c_str());
        sys::SleepMs(0);
        // The address would no longer fit the request: the memory is larger than can be read.
        if (address >= kAddressLimit) ThrowDispatchError(host::kErrDataOutOfRange);
        bool stored = false;
        for (int attempt = 1; attempt <= kAttempts && !stored && !ended; ++attempt) {
            float value = 0.0f;
            const int16_t code = RequireSequencer().GetNVFloat(static_cast<int16_t>(address), &value);
            if (code == host::kErrSuccess) {
                uint8_t bytes[4];
                PutWordLE(bytes, std::bit_cast<uint32_t>(value));
                if (std::fwrite(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) ThrowDispatchError(kErrBadFile);
                ++address;
                corruptRounds = 0;
                stored = true;
            } else if (code == host::kErrDataOutOfRange) {
                ended = true;
            } else if (code == kErrCorrupted) {
                // The second corrupted read clears the word before the last attempt.
                if (attempt == 2) RequireSequencer().SetNVLong(static_cast<int16_t>(address), 0);
                if (attempt == kAttempts && ++corruptRounds == kCorruptRounds) ThrowDispatchError(kErrCorrupted);
            } else {
                ThrowDispatchError(code);
            }
        }
    }
    if (cancelled) ThrowDispatchError(host::kErrCancelledByUser);
}

void CVornControllerCtrl::DoNVRAMDownload(const char* lpszFile) {
    std::ifstream in(lpszFile ? lpszFile : "", std::ios::binary | std::ios::ate);
    if (!in) ThrowDispatchError(kErrBadFile);
    const auto words = static_cast<int64_t>(in.tellg()) / 4;
    in.seekg(0);
    CProgressScope scope(m_bShowProgressDialogs, "Downloading NVRAM data...");
    bool cancelled = false;
    int32_t address = 0;
    for (;;) {
        if (scope.IsCancelled()) {
            cancelled = true;
            break;
        }
        std::array<uint8_t, kBlockBytes> block{};
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t at = 0; at + 4 <= got; at += 4) {
            CServerICM& sequencer = RequireSequencer();
            if (address >= kAddressLimit) ThrowDispatchError(host::kErrDataOutOfRange);
            RaiseCode(sequencer.SetNVFloat(static_cast<int16_t>(address), std::bit_cast<float>(GetWordLE(block.data() + at))));
            ++address;
            scope.Update(static_cast<int>((address * 100 + words / 2) / words), AddressText(address).c_str());
            sys::SleepMs(0);
        }
        if (got < block.size()) break;
    }
    if (cancelled) ThrowDispatchError(host::kErrCancelledByUser);
}

}  // namespace vm::vorn
