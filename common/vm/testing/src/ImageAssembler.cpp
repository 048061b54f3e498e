/*
 * Turns ImageParts into a finished program image for tests. The header goes first with its length
 * and CRC as zeros, then the sections in a fixed order, and sealing fills those two words in last
 * because they depend on everything after them. Words changed by hand later need sealing again.
 */
#include "common/vm/testing/ImageAssembler.h"

#include "common/vm/Crc32.h"

namespace vm::vvm::testing {

namespace {

void Section(std::vector<uint32_t>& out, const std::vector<uint32_t>& words) {
    out.push_back(static_cast<uint32_t>(words.size()));
    out.insert(out.end(), words.begin(), words.end());
}

}  // namespace

std::vector<uint32_t> AssembleWords(const ImageParts& p) {
    std::vector<uint32_t> w{0, 0, p.platform << 16 | p.format, p.sourceCrc, p.sourceBytes, p.flags,
                            p.globalWords, p.startup};
    Section(w, p.code);
    // The line map and the module records are counted in entries, not words: three line pairs give
    // a count of 3 and six words.
    w.push_back(static_cast<uint32_t>(p.lineMap.size()));
    for (const auto& [line, index] : p.lineMap) w.insert(w.end(), {line, index});
    Section(w, p.events);
    Section(w, p.priorities);
    Section(w, p.tasks);
    w.push_back(static_cast<uint32_t>(p.modules.size()));
    for (const ModuleRecord& r : p.modules) {
        w.push_back(static_cast<uint32_t>(r.pairs.size()) | (r.isStatic ? kModuleStatic : 0));
        for (const auto& [offset, reference] : r.pairs) w.insert(w.end(), {offset, reference});
    }
    Section(w, p.dataTables);
    Section(w, p.constants);
    Section(w, p.watch);
    w.insert(w.end(), p.appendix.begin(), p.appendix.end());
    Seal(w);
    return w;
}

void Seal(std::vector<uint32_t>& words) {
    if (words.size() < 2) return;
    words[kImageLength] = static_cast<uint32_t>(4 * words.size());
    Crc32 crc;
    // The length counts all words, but the CRC starts after the two words written here.
    for (size_t i = 2; i < words.size(); ++i) crc.UpdateWord(words[i]);
    words[kImageCrc] = crc.Value();
}

std::vector<uint8_t> ToBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    bytes.reserve(4 * words.size());
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
}

std::vector<uint8_t> AssembleImage(const ImageParts& parts) { return ToBytes(AssembleWords(parts)); }

std::vector<uint32_t> PackName(const std::string& name) {
    // Adding 4 leaves room for the NUL: 3 characters take one word, 4 take two.
    std::vector<uint32_t> words((name.size() + 4) / 4, 0);
    for (size_t i = 0; i < name.size(); ++i) words[i / 4] |= uint32_t{static_cast<uint8_t>(name[i])} << (8 * (i % 4));
    return words;
}

}  // namespace vm::vvm::testing
