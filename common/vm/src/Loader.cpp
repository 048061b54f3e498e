// Loading a program image: the file read through the controller's file keywords, the checks
// (length, CRC, platform, format), the section walk with every count and index checked against
// the image, and the event bookkeeping.
#include <algorithm>

#include "common/vm/Crc32.h"
#include "common/vm/ImageFormat.h"
#include "common/vm/VirtualMachine.h"

namespace vm::vvm {

namespace {

constexpr uint32_t kFileReadMode = 0;
constexpr uint32_t kFileKey = 1;
constexpr uint32_t kErrorLogKind = 107;

}  // namespace

void VirtualMachine::CloseFile(int32_t handle) {
    const uint32_t args[] = {static_cast<uint32_t>(handle)};
    m_host.CallKeyword(kKeywordFileClose, true, args);
}

// Reads `bytes` bytes into memory from word `wordAt` on, in chunks of at most 1004 bytes, each
// chunk from the next word boundary, never past the image's own words.
uint16_t VirtualMachine::ReadFile(int32_t handle, uint32_t wordAt, int32_t bytes) {
    const uint32_t imageWords = m_memory[0] / 4;
    std::vector<uint32_t> reply;
    while (bytes > 0) {
        const int32_t chunk = std::min<int32_t>(bytes, kLoadChunkBytes);
        const uint32_t args[] = {static_cast<uint32_t>(handle), static_cast<uint32_t>(chunk)};
        if (const uint16_t e = m_host.CallKeyword(kKeywordFileData, false, args, &reply)) return e;
        if (reply.empty()) return kErrFileRead;
        const uint32_t carried = static_cast<uint32_t>(4 * (reply.size() - 1));
        const uint32_t got = std::min({reply[0], static_cast<uint32_t>(chunk), carried});
        if (got == 0) return kErrFileRead;
        const uint32_t words = (got + 3) / 4;
        if (wordAt + words > imageWords) return kErrFileRead;
        for (uint32_t w = 0; w < words; ++w) {
            uint32_t value = reply[1 + w];
            const uint32_t valid = std::min<uint32_t>(4, got - 4 * w);
            if (valid < 4) value &= (1u << (8 * valid)) - 1;
            m_memory[wordAt + w] = value;
        }
        wordAt += words;
        bytes -= static_cast<int32_t>(got);
    }
    return 0;
}

uint16_t VirtualMachine::vm_load(int32_t nameLength, std::span<const uint32_t> nameWords, bool initStatics) {
    const uint16_t status = LoadImage(nameLength, nameWords, initStatics);
    // A failed load leaves no contexts to run or to command.
    if (status != 0) {
        m_taskCount = 0;
        m_eventContexts = 0;
        m_contexts.clear();
    }
    return status;
}

uint16_t VirtualMachine::LoadImage(int32_t nameLength, std::span<const uint32_t> nameWords, bool initStatics) {
    m_sourceCrc = 0;
    m_taskCount = 0;
    m_eventContexts = 0;
    m_contexts.clear();

    std::vector<uint32_t> args{static_cast<uint32_t>(nameLength)};
    args.insert(args.end(), nameWords.begin(), nameWords.end());
    args.insert(args.end(), {kFileKey, kFileReadMode, 0});
    std::vector<uint32_t> reply;
    if (const uint16_t e = m_host.CallKeyword(kKeywordFileOpen, false, args, &reply)) return e;
    if (reply.empty()) return kErrFileRead;
    const auto handle = static_cast<int32_t>(reply[0]);
    if (!m_parameters.loadingAllowed) {
        CloseFile(handle);
        return kErrNotAvailable;
    }

    // The length word first: the image's byte count decides what is read and how much room it takes.
    const uint32_t first[] = {static_cast<uint32_t>(handle), 4};
    if (const uint16_t e = m_host.CallKeyword(kKeywordFileData, false, first, &reply)) {
        CloseFile(handle);
        return e;
    }
    if (reply.size() < 2 || reply[0] < 4) {
        CloseFile(handle);
        return kErrFileRead;
    }
    const auto length = static_cast<int32_t>(reply[1]);
    // The CRC walk needs the two leading words, and the image is whole words.
    if (length < 8 || length % 4 != 0) {
        CloseFile(handle);
        return kErrFileRead;
    }
    if (static_cast<uint32_t>(length >> 2) >= m_memory.size()) {
        CloseFile(handle);
        return kErrFileTooBig;
    }
    m_memory[0] = static_cast<uint32_t>(length);
    const uint16_t read = ReadFile(handle, 1, length - 4);
    CloseFile(handle);
    if (read != 0) return read;

    if (const uint16_t e = vm_load_program()) return e;
    vm_prepare_events();
    if (const uint16_t e = vm_layout_memory(m_sections.imageWords)) return e;
    if (initStatics)
        if (const uint16_t e = vm_init_statics()) return e;
    return vm_init_contexts();
}

uint16_t VirtualMachine::vm_load_program() {
    ImageSections s;
    s.imageWords = m_memory[0] / 4;
    Crc32 crc;
    for (uint32_t w = 2; w < s.imageWords; ++w) crc.UpdateWord(m_memory[w]);
    if (crc.Value() != m_memory[kImageCrc]) {
        m_host.LogError(kErrChecksum, kErrorLogKind, -1, -1);
        return kErrChecksum;
    }
    if (s.imageWords <= kImagePlatformFormat) return kErrImageFormat;
    // The platform test comes before the format test.
    const uint32_t platformFormat = m_memory[kImagePlatformFormat];
    std::vector<uint32_t> reply;
    if (const uint16_t e = m_host.CallKeyword(kKeywordPlatform, false, {}, &reply)) return e;
    if (reply.empty() || (platformFormat >> 16) != reply[0]) return kErrPlatform;
    if ((platformFormat & 0xFFFF) != kImageFormat) return kErrImageFormat;
    if (s.imageWords < kImageHeaderWords) return kErrImageFormat;

    m_sourceCrc = m_memory[kImageSourceCrc];
    m_flags = m_memory[kImageFlags];
    m_startup = m_memory[kImageStartup];
    s.codeBase = kImageHeaderWords;
    s.codeCount = m_memory[kImageCodeCount];

    // Each section: a count word, then count x `stride` words, all inside the image.
    uint64_t at = uint64_t{s.codeBase} + s.codeCount;
    auto section = [&](uint32_t* start, uint32_t* count, uint64_t stride) {
        if (at >= s.imageWords) return false;
        *start = static_cast<uint32_t>(at);
        *count = m_memory[*start];
        const uint64_t end = at + 1 + stride * *count;
        if (end > s.imageWords) return false;
        at = end;
        return true;
    };
    if (at > s.imageWords) return kErrImageFormat;
    if (!section(&s.lineMap, &s.lineCount, 2) || !section(&s.events, &s.eventCount, 1) ||
        !section(&s.priorities, &s.priorityCount, 1))
        return kErrImageFormat;
    if (at >= s.imageWords) return kErrImageFormat;
    if (m_memory[at] > m_parameters.maxTasks) return kErrTooManyTasks;
    if (!section(&s.tasks, &s.taskCount, 1)) return kErrImageFormat;
    // Module data: records of 2k + 1 words.
    if (at >= s.imageWords) return kErrImageFormat;
    s.modules = static_cast<uint32_t>(at);
    s.moduleCount = m_memory[at];
    ++at;
    for (uint32_t r = 0; r < s.moduleCount; ++r) {
        if (at >= s.imageWords) return kErrImageFormat;
        at += 1 + 2 * uint64_t{m_memory[at] & kOperandMask};
        if (at > s.imageWords) return kErrImageFormat;
    }
    if (!section(&s.dataTables, &s.dataCount, 1) || !section(&s.constants, &s.constantCount, 1) ||
        !section(&s.watch, &s.watchCount, 1))
        return kErrImageFormat;
    s.end = static_cast<uint32_t>(at);

    // Every index the machine will follow points into the code or the tables.
    auto inCode = [&](uint32_t index) { return index < s.codeCount; };
    for (uint32_t i = 0; i < s.lineCount; ++i)
        if (m_memory[s.lineMap + 2 + 2 * i] > s.codeCount) return kErrImageFormat;
    for (uint32_t i = 0; i < s.eventCount; ++i) {
        const uint32_t e = m_memory[s.events + 1 + i];
        if ((e >> 24) >= kEventTypeCount) return kErrImageFormat;
        if ((e & kOperandMask) != kNoHandler && !inCode(e & kOperandMask)) return kErrImageFormat;
    }
    // A program has at least its main task.
    if (s.taskCount == 0) return kErrImageFormat;
    for (uint32_t i = 0; i < s.taskCount; ++i)
        if (!inCode(m_memory[s.tasks + 1 + i])) return kErrImageFormat;
    if ((m_startup & kStartupPresent) != 0 && !inCode(m_startup & kOperandMask)) return kErrImageFormat;
    for (uint32_t r = 0, p = s.modules + 1; r < s.moduleCount; ++r) {
        const uint32_t pairs = m_memory[p] & kOperandMask;
        for (uint32_t k = 0; k < pairs; ++k)
            if ((m_memory[p + 2 + 2 * k] & kOperandMask) >= s.dataCount) return kErrImageFormat;
        p += 1 + 2 * pairs;
    }

    m_sections = s;
    m_taskCount = s.taskCount;
    return 0;
}

void VirtualMachine::vm_prepare_events() {
    m_firstHandler.fill(-1);
    m_handlerCount.fill(0);
    m_registered.fill(false);
    m_priorityPosition.fill(-1);
    m_interruptMask.fill(kHostCommandBit);
    m_eventContexts = 0;
    // Only the first block of consecutive entries of a type counts.
    int previous = -1;
    bool firstBlock = false;
    for (uint32_t i = 0; i < m_sections.eventCount; ++i) {
        const int type = static_cast<int>(m_memory[m_sections.events + 1 + i] >> 24);
        const auto t = static_cast<size_t>(type);
        if (type != previous) {
            firstBlock = m_firstHandler[t] < 0;
            if (firstBlock) {
                m_firstHandler[t] = static_cast<int32_t>(i);
                m_handlerCount[t] = 1;
                m_registered[t] = true;
                ++m_eventContexts;
            }
        } else if (firstBlock) {
            ++m_handlerCount[t];
        }
        previous = type;
    }
    // Read first = highest priority: a type may be interrupted by every type listed before it.
    uint32_t higher = 0;
    for (uint32_t pos = 0; pos < m_sections.priorityCount; ++pos) {
        const uint32_t mask = m_memory[m_sections.priorities + 1 + pos];
        higher |= mask;
        if (mask == 0 || (mask & (mask - 1)) != 0) continue;
        const auto t = static_cast<size_t>(__builtin_ctz(mask));
        m_priorityPosition[t] = static_cast<int32_t>(pos);
        m_interruptMask[t] |= higher;
    }
}

}  // namespace vm::vvm
