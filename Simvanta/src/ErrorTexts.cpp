// The controller's own error texts: one table sorted by code, {code, word offset}, over one block
// of texts packed four characters a word, searched by halving. The synchronous codes share the
// host's wording except where the controller words them its own way.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Simvanta/Errors.h"
#include "Simvanta/PackedText.h"
#include "common/host/HostErrors.h"

namespace vm::simvanta {

namespace {

struct OwnText {
    int32_t code;
    const char* text;
};

// The controller's wording of synchronous codes, and the codes the host's table lacks.
const OwnText kSynchronousOwn[] = {
    {17, "Keyword not supported on this platform"},
    {40, "Axis is not enabled"},
    {68, "Invalid error action mode"},
    {72, "Action not allowed in this AxisMode"},
    {236, "Axis is stopping, cannot load move"},
};

const OwnText kAsynchronous[] = {
    {3100, "Division by zero"},
    {3101, "Invalid argument"},
    {3102, "Stack overflow"},
    {3103, "Index out of range"},
    {3104, "Integer out of range"},
    {3105, "Bank out of range"},
    {3106, "Bus out of range"},
    {3107, "Axis out of range"},
    {3108, "Stack underflow"},
    {3109, "String overflow"},
    {3110, "Error registers not enabled"},
    {10000, "Motion aborted"},
    {10001, "Forward hard limit hit"},
    {10002, "Reverse hard limit hit"},
    {10003, "Forward soft limit hit"},
    {10004, "Reverse soft limit hit"},
    {10005, "Fatal following error exceeded"},
    {10006, "Fatal velocity error exceeded"},
    {10007, "Error input active"},
    {10008, "ADC limit exceeded"},
    {10009, "Invalid trajectory"},
    {10010, "Drive enable input is inactive"},
    {10011, "Drive I.T exceeded limit"},
    {10012, "Power base is not ready to enable"},
    {10013, "Power module has an error"},
    {10014, "Over current trip"},
    {10015, "Over speed trip"},
    {10016, "Over voltage trip"},
    {10017, "Under voltage trip"},
    {10018, "Motor I^2.T exceeded limit"},
    {10019, "Motor temperature Trip"},
    {10020, "Phase search failure"},
    {10021, "Hall signals lost or incorrect"},
    {10022, "Encoder signals lost or incorrect"},
    {10023, "Encoder power supply loss"},
    {10024, "Main bus voltage supply loss"},
    {10025, "Remote drive error"},
    {10026, "PDO data is not present (Mn to Cn)"},
    {10027, "Remote motion command failed"},
    {10028, "Encoder not ready to operate"},
    {10029, "Supply phase loss detected"},
    {10030, "PDO data is not present (Cn to Mn)"},
    {10031, "Heatsink too hot to phase search"},
    {10032, "PDO value out of range"},
    {20000, "Axis has reached FolErrorWarning"},
    {20001, "Axis has reached KIntLimit"},
    {20002, "Remote drive warning"},
    {30000, "Internal power supply loss"},
    {30001, "Controller over-temperature"},
    {30002, "Production data is invalid"},
    {30003, "Controller reset on watchdog timeout"},
    {30004, "General initialisation error"},
    {30005, "FPGA failed to initialise"},
    {30006, "DPR failed to initalise"},
    {30007, "Error accessing non-volatile memory"},
    {30008, "Error applying parameter value"},
    {30009, "General internal controller error"},
    {30010, "Fan is not operating correctly"},
    {30011, "PDO data is invalid"},
    {30015, "Cannot consolidate update rates"},
    {30016, "Control loop update rates incompatible"},
    {30017, "Profile loop update rates incompatible"},
    {30018, "Failed to initialise local hardware"},
    {40000, "Factory default values restored"},
    {40001, "Error log has been lost"},
    {40002, "Serial port detected receive overrun"},
    {40003, "Serial port detected transmit overrun"},
    {40004, "CAN receive overrun"},
    {40005, "NVRam backup location used"},
    {40006, "Attempt to configure too many axes"},
    {40007, "CamBox segments have been skipped"},
    {40008, "Internal syncronisation failure"},
    {40009, "PDO mapping failed"},
    {50000, "ErrCode is -1"},
};

constexpr int32_t kLastSynchronous = 236;
constexpr std::string_view kUnrecognised = "Unrecognised error";

struct ErrorTextEntry {
    uint16_t code;
    uint16_t wordOffset;
};

struct PackedTexts {
    std::vector<ErrorTextEntry> entries;
    std::vector<uint32_t> block;

    void add(int32_t code, std::string_view text) {
        entries.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(block.size())});
        const size_t at = block.size();
        block.resize(at + static_cast<size_t>(text_words(text)));
        text_pack(text, &block[at], 0);
    }
};

const PackedTexts& Texts() {
    static const PackedTexts texts = [] {
        PackedTexts t;
        for (int32_t code = 0; code <= kLastSynchronous; ++code) {
            const auto own = std::find_if(std::begin(kSynchronousOwn), std::end(kSynchronousOwn),
                                          [&](const OwnText& o) { return o.code == code; });
            if (own != std::end(kSynchronousOwn)) {
                t.add(code, own->text);
                continue;
            }
            const std::string host = host::ErrorText(static_cast<int16_t>(code));
            // The host's table has no text for a few codes: those have none here either.
            if (host.empty() || host.starts_with(kUnrecognised)) continue;
            t.add(code, host);
        }
        for (const OwnText& o : kAsynchronous) t.add(o.code, o.text);
        return t;
    }();
    return texts;
}

int CopyWords(const uint32_t* from, int words, int capacity, uint32_t* out) {
    if (capacity <= 0) return 0;
    if (words <= capacity) {
        std::copy(from, from + words, out);
        return words;
    }
    std::copy(from, from + capacity, out);
    out[capacity - 1] &= 0x00FFFFFFu;  // cut to three characters and the NUL
    return capacity;
}

}  // namespace

bool ErrorTextWords(int32_t code, int capacity, uint32_t* words, int* count) {
    const PackedTexts& t = Texts();
    size_t low = 0, high = t.entries.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (t.entries[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    if (code >= 0 && code <= 0xFFFF && low < t.entries.size() && t.entries[low].code == code) {
        const size_t start = t.entries[low].wordOffset;
        const size_t end = low + 1 < t.entries.size() ? t.entries[low + 1].wordOffset : t.block.size();
        *count = CopyWords(&t.block[start], static_cast<int>(end - start), capacity, words);
        return true;
    }
    uint32_t packed[8];
    const int n = text_pack(code == -1 ? "No errors of requested type" : "Error text unavailable", packed, 0);
    *count = CopyWords(packed, n, capacity, words);
    return false;
}

std::string ErrorTextOf(int32_t code) {
    uint32_t words[32];
    int count = 0;
    ErrorTextWords(code, 32, words, &count);
    return text_unpack(words, 4 * count);
}

int ErrorTextCount() { return static_cast<int>(Texts().entries.size()); }

}  // namespace vm::simvanta
