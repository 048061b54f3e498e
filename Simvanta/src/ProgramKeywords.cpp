// The program-control keywords: host commands and status items of the program virtual machine,
// through the hooks it installs (66 before it has).
#include <algorithm>
#include <array>
#include <string>

#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"
#include "common/vm/VirtualMachine.h"

namespace vm::simvanta::handlers {

namespace {

constexpr int32_t kCommandLoad = 8;

}  // namespace

// (command, count, values): the command's values; a load's count is its name's length in bytes
// (with the NUL) and its values are the name's words.
uint16_t WriteVornCommand(const uint32_t* args, int16_t* argsUsed) {
    const int available = *argsUsed;
    if (available < 2) return 3;
    const auto code = static_cast<int32_t>(args[0]);
    const auto count = static_cast<int32_t>(args[1]);
    // In 64 bits: a name length near 2^31 must not wrap to a few words.
    const int64_t words = count < 0 ? 0 : code == kCommandLoad ? (int64_t{count} + 3) / 4 : count;
    if (2 + words > available) return 3;
    *argsUsed = static_cast<int16_t>(2 + words);
    CSimvanta& c = Controller();
    // A run right after a system start is for the program that start loads: the start is taken
    // now if the tick has not taken it yet, or has reached the machine once the tick has (the run
    // waits for the machine's load).
    if (code == vvm::kCommandRun || (code == vvm::kCommandRunTask && count == 1 && args[2] == 0))
        c.TakeSystemStartBeforeRun();
    return c.programHooks().callCommand(code, count, reinterpret_cast<const int32_t*>(args + 2));
}

uint16_t ReadVornStatus(const uint32_t* args, uint32_t* reply) {
    int32_t word = 0;
    if (const uint16_t e = Controller().programHooks().callStatus(static_cast<int32_t>(args[0]), &word)) return e;
    reply[0] = static_cast<uint32_t>(word);
    return 0;
}

}  // namespace vm::simvanta::handlers

namespace vm::simvanta::handlers {

namespace {

// Words `need` of the request are there, else 3.
bool Has(const int16_t* argsUsed, int64_t need) { return need >= 0 && *argsUsed >= need; }

uint16_t ReplyWords(const std::vector<uint32_t>& words, uint32_t* reply, int16_t* replyWords) {
    const int room = *replyWords;
    if (static_cast<int64_t>(words.size()) > room) {
        *replyWords = 0;
        return kErrTelegramTooLong;
    }
    std::copy(words.begin(), words.end(), reply);
    *replyWords = static_cast<int16_t>(words.size());
    return 0;
}

}  // namespace

uint16_t ReadCountStatics(const uint32_t*, uint32_t* reply) { return ReadVornStatus(std::array<uint32_t, 1>{9}.data(), reply); }

// (item, count n, n values): one word.
uint16_t ReadVornExtendedStatus(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    const int room = *replyWords;
    *replyWords = 0;
    if (!Has(argsUsed, 2) || room < 1) return 3;
    const auto count = static_cast<int32_t>(args[1]);
    if (!Has(argsUsed, 2 + int64_t{count})) return 3;
    *argsUsed = static_cast<int16_t>(2 + count);
    VmStatusExHook* hook = Controller().programHooks().statusEx.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    int32_t word = 0;
    if (const uint16_t e = hook(static_cast<int32_t>(args[0]), count, reinterpret_cast<const int32_t*>(args + 2), &word))
        return e;
    reply[0] = static_cast<uint32_t>(word);
    *replyWords = 1;
    return 0;
}

// (name word count n, n words of the name): the handle.
uint16_t ReadStaticHandle(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    const int room = *replyWords;
    *replyWords = 0;
    if (!Has(argsUsed, 1) || room < 1) return 3;
    const auto count = static_cast<int32_t>(args[0]);
    if (!Has(argsUsed, 1 + int64_t{count})) return 3;
    *argsUsed = static_cast<int16_t>(1 + count);
    VmWatchFindHook* hook = Controller().programHooks().watchFind.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    const std::string name = text_unpack(args + 1, 4 * count);
    int32_t handle = -1;
    const uint16_t e = hook(name, &handle);
    reply[0] = static_cast<uint32_t>(handle);
    *replyWords = 1;
    return e;
}

// (handle): type, element count, data offset, array header words, name word count.
uint16_t ReadStaticInformation(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    const int room = *replyWords;
    *replyWords = 0;
    if (!Has(argsUsed, 1) || room < 5) return 3;
    *argsUsed = 1;
    VmWatchInfoHook* hook = Controller().programHooks().watchInfo.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    uint32_t info[5] = {};
    if (const uint16_t e = hook(static_cast<int32_t>(args[0]), info)) return e;
    std::copy(info, info + 5, reply);
    *replyWords = 5;
    return 0;
}

uint16_t ReadStaticNames(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (!Has(argsUsed, 1)) return 3;
    *argsUsed = 1;
    VmWatchNamesHook* hook = Controller().programHooks().watchNames.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    std::vector<uint32_t> words;
    if (const uint16_t e = hook(static_cast<int32_t>(args[0]), &words)) return e;
    return ReplyWords(words, reply, replyWords);
}

uint16_t ReadModuleName(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (!Has(argsUsed, 1)) return 3;
    *argsUsed = 1;
    VmWatchNamesHook* hook = Controller().programHooks().watchModule.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    std::vector<uint32_t> words;
    if (const uint16_t e = hook(static_cast<int32_t>(args[0]), &words)) return e;
    return ReplyWords(words, reply, replyWords);
}

// (offset, type, chunk, total): count c, then c words.
uint16_t ReadVariableData(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    const int room = *replyWords;
    *replyWords = 0;
    if (!Has(argsUsed, 4) || room < 1) return 3;
    *argsUsed = 4;
    VmWatchReadHook* hook = Controller().programHooks().watchRead.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    std::vector<uint32_t> words;
    if (const uint16_t e = hook(args[0], args[1], args[2], args[3], &words)) return e;
    words.insert(words.begin(), static_cast<uint32_t>(words.size()));
    *replyWords = static_cast<int16_t>(room);
    return ReplyWords(words, reply, replyWords);
}

// (offset, type, chunk, total, count c, c words).
uint16_t WriteVariableData(const uint32_t* args, int16_t* argsUsed) {
    if (!Has(argsUsed, 5)) return 3;
    const uint32_t count = args[4];
    if (!Has(argsUsed, 5 + int64_t{count})) return 3;
    *argsUsed = static_cast<int16_t>(5 + count);
    VmWatchWriteHook* hook = Controller().programHooks().watchWrite.load();
    if (hook == nullptr) return kErrFunctionNotAvailable;
    return hook(args[0], args[1], args[2], args[3], std::span<const uint32_t>(args + 5, count));
}

uint16_t ReadKeyword1166(const uint32_t*, uint32_t*, int16_t* argsUsed, int16_t* replyWords) {
    *replyWords = 0;
    VmKeyword1166Hook* hook = Controller().programHooks().keyword1166.load();
    if (hook == nullptr) {
        // Nothing to run: success without a reply.
        *argsUsed = 0;
        return 0;
    }
    return hook();
}

}  // namespace vm::simvanta::handlers
