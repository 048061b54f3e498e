/*
 * Turns host error and drive fault codes into text in a caller's buffer. GetErrorText finds the
 * text through LookupErrorText and copies it through CopyText, which cuts it to fit; ErrorText
 * wraps the result in a string. A code outside the tables gets a message that carries its number.
 */
#include "common/host/HostErrors.h"

#include <cstdio>
#include <cstring>

#include "HostErrorTables.h"

namespace vm::host {

namespace detail {

const char* LookupErrorText(int16_t code) {
    struct Range {
        int first;
        int last;
        const char* const* texts;
    };
    // Tested in this order: controller, host, asynchronous, USB.
    static const Range kRanges[] = {
        {0, 234, kControllerErrorTexts},
        {1001, 1226, kHostErrorTexts},
        {500, 502, kAsyncErrorTexts},
        {800, 839, kUsbErrorTexts},
    };
    for (const Range& r : kRanges) {
        // Code 501 falls in the range 500 to 502 and reads entry 1 of the asynchronous texts.
        if (code >= r.first && code <= r.last) return r.texts[code - r.first];
    }
    return nullptr;
}

void CopyText(char* out, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(kErrorTextBytes - 1)) n = kErrorTextBytes - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace detail

// The buffer must hold kErrorTextBytes bytes. The result is 0 even for an unknown code, whereas
// GetDriveFaultText returns kErrCodeUnrecognised.
int16_t GetErrorText(char* out, int16_t code) {
    if (const char* text = detail::LookupErrorText(code)) {
        detail::CopyText(out, text);
    } else {
        std::snprintf(out, kErrorTextBytes, "Unrecognised error ( code %d )", static_cast<int>(code));
    }
    return 0;
}

std::string ErrorText(int16_t code) {
    char text[kErrorTextBytes];
    GetErrorText(text, code);
    return text;
}

int16_t GetDriveFaultText(char* out, int32_t /*unused*/, int16_t code) {
    if (code >= 0 && code < kDriveFaultTextCount) {
        detail::CopyText(out, kDriveFaultTexts[code]);
        return 0;
    }
    std::snprintf(out, kErrorTextBytes, "Unrecognised drive fault ( code %d )", static_cast<int>(code));
    return kErrCodeUnrecognised;
}

}  // namespace vm::host
