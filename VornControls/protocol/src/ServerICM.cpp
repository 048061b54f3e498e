#include "VornControls/protocol/ServerICM.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace detail {
// The serial-number reply: a length word, then the text.
constexpr std::size_t kSerialTextBytes = 256;
// The firmware version text travels in a 256-byte record: at most 255 characters and the NUL.
constexpr std::size_t kFirmwareVersionBytes = 256;
// The string form of the diagnostic string reads into a buffer of this size.
constexpr int16_t kDiagnosticStringBytes = 1000;
}  // namespace detail

CICMSequencer::CICMSequencer(std::unique_ptr<CICMRouter> router) : m_pRouter(std::move(router)) {}

CICMSequencer::~CICMSequencer() = default;

int32_t CICMSequencer::GetSymbolTableForController() { return 0; }

int16_t CICMSequencer::SetDCFSection(int16_t bus, int16_t node) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->SetDCFSection(bus, node);
}

int16_t CICMSequencer::GetProductSerialNumberText(char* dst, int16_t len) {
    uint8_t reply[4 + detail::kSerialTextBytes] = {};
    const int16_t result = GetProductSerialNumber(nullptr, reply);
    if (!dst || len <= 0) return result;
    // The length word comes from the controller: never copy past the text the reply can hold.
    const int32_t length = static_cast<int32_t>(GetWordLE(reply));
    const std::size_t n = static_cast<std::size_t>(
        std::clamp<int32_t>(std::min<int32_t>(length, len), 0, static_cast<int32_t>(detail::kSerialTextBytes)));
    const char* text = reinterpret_cast<const char*>(reply + 4);
    std::size_t i = 0;
    for (; i < n && text[i] != '\0'; ++i) dst[i] = text[i];
    for (; i < n; ++i) dst[i] = '\0';
    return result;
}

int16_t CICMSequencer::GetFirmwareVersionText(int16_t* length, char* dst) {
    std::string text;
    const int16_t result = GetFirmwareVersion(text);
    if (result != 0) return result;
    const std::size_t n = std::min(text.size(), detail::kFirmwareVersionBytes - 1);
    if (length) *length = static_cast<int16_t>(n);
    if (dst) {
        std::memcpy(dst, text.data(), n);
        dst[n] = '\0';
    }
    return result;
}

int16_t CICMSequencer::GetDiagnosticStringText(int16_t nChannel, std::string& text) {
    char buffer[detail::kDiagnosticStringBytes] = {};
    const int16_t result = GetDiagnosticString(nChannel, buffer, detail::kDiagnosticStringBytes);
    if (result != 0) return result;
    buffer[detail::kDiagnosticStringBytes - 1] = '\0';
    text = buffer;
    return result;
}

}  // namespace vm::vorn
