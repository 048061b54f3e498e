// The controller's own error texts (data/error_texts.tsv, generated into a sorted table over one
// block of packed texts), searched by halving.
#include <algorithm>
#include <string>

#include "Simvanta/ErrorTextTable.h"
#include "Simvanta/Errors.h"
#include "Simvanta/PackedText.h"

namespace vm::simvanta {

namespace {

// Finds the text for an error code and delivers it as packed words, four characters to a word.
// ErrorTextWords searches the table, takes the text's end from the next entry's offset and has
// CopyWords fit it to the caller's buffer. Unknown codes get a substitute sentence and false.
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
    const auto entries = ErrorTextEntries();
    const auto block = ErrorTextBlock();
    size_t low = 0, high = entries.size();
    // Ends with low at the first entry whose code is not below the wanted one, possibly past the
    // end.
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (entries[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    if (code >= 0 && code <= 0xFFFF && low < entries.size() && entries[low].code == code) {
        const size_t start = entries[low].wordOffset;
        const size_t end = low + 1 < entries.size() ? entries[low + 1].wordOffset : block.size();
        *count = CopyWords(&block[start], static_cast<int>(end - start), capacity, words);
        return true;
    }
    // Eight words hold 32 bytes; the longer sentence needs 28 with its NUL.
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

int ErrorTextCount() { return static_cast<int>(ErrorTextEntries().size()); }

}  // namespace vm::simvanta
