// The file keywords 860 to 866 over the store's file system.
#include <string>
#include <vector>

#include "Simvanta/FileStore.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::handlers {

namespace {

// Twenty words hold one length word, up to 16 name words, and the key, mode and size. NameOf
// derives its length limit from this: 4 * (20 - 4) = 64.
constexpr int kOpenArgumentWords = 20;

// (name length, name words): the name, or false when the words are not in the request.
bool NameOf(const uint32_t* args, int available, std::string* name, int32_t* lengthWord, int* words) {
    // The length word is checked to exist before it is read, since a request may carry no words at
    // all.
    if (available < 1) return false;
    *lengthWord = static_cast<int32_t>(args[0]);
    // The range check comes before the rounding below, so a huge or negative length from the
    // request never reaches the arithmetic or text_unpack.
    if (*lengthWord < 1 || *lengthWord > 4 * (kOpenArgumentWords - 4)) return false;
    *words = (*lengthWord + 3) / 4;
    // The store later requires the length word to be one more than the name's size, so a
    // five-character name sends 6, which rounds up to two words.
    if (1 + *words > available) return false;
    *name = text_unpack(args + 1, *lengthWord);
    return true;
}

}  // namespace

// (name length, name, key, mode, size), counted as 20 words: the handle.
uint16_t ReadFileOpen(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    std::string name;
    int32_t length = 0;
    int words = 0;
    const int available = *argsUsed;
    *replyWords = 0;
    // The key, mode and size follow the words the name really takes, not a fixed position: with
    // length 6 the name fills args[1] and args[2], the key is args[3], the mode args[4] and the
    // size args[5].
    if (!NameOf(args, available, &name, &length, &words) || 1 + words + 3 > available) return 3;
    *argsUsed = static_cast<int16_t>(available < kOpenArgumentWords ? available : kOpenArgumentWords);
    // The key keeps its low 16 bits, the width the directory entry stores.
    const auto key = static_cast<int16_t>(args[1 + words]);
    int32_t handle = -1;
    const uint16_t e = filestore::Open(name, length, key, static_cast<int32_t>(args[2 + words]),
                                       static_cast<int32_t>(args[3 + words]), &handle);
    if (e != 0) return e;
    reply[0] = static_cast<uint32_t>(handle);
    *replyWords = 1;
    return 0;
}

uint16_t WriteFileClose(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 1) return 3;
    *argsUsed = 1;
    return filestore::Close(static_cast<int32_t>(args[0]));
}

// (handle, count): the bytes read, then the data; at most what the reply holds.
uint16_t ReadFileData(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    // replyWords comes in as the room in the reply and goes out as the words written. The room is
    // saved first because the count is zeroed for the error returns.
    const int room = *replyWords;
    *replyWords = 0;
    if (*argsUsed < 2 || room < 1) return 3;
    *argsUsed = 2;
    std::vector<uint8_t> bytes;
    // One reply word is kept for the byte count, so a room of 10 words lets the store return at
    // most 36 bytes.
    const uint16_t e = filestore::Read(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]),
                                       static_cast<uint32_t>(4 * (room - 1)), &bytes);
    if (e != 0) return e;
    reply[0] = static_cast<uint32_t>(bytes.size());
    // The data words are cleared first because the next loop ORs bytes into them; the unused bytes
    // of the last word therefore read as 0.
    for (size_t i = 0; i < (bytes.size() + 3) / 4; ++i) reply[1 + i] = 0;
    // The lowest byte of a word comes first: byte 5 goes to bits 8 to 15 of reply[2]. At the end
    // of the file no bytes come back and the reply is the single count word 0.
    for (size_t i = 0; i < bytes.size(); ++i) reply[1 + i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
    *replyWords = static_cast<int16_t>(1 + (bytes.size() + 3) / 4);
    return 0;
}

// (handle, count, data): count bytes, four a word; a count beyond the request's data gives 3.
uint16_t WriteFileData(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 2) return 3;
    const int32_t count = static_cast<int32_t>(args[1]);
    if (count < 1 || count > 0x3FFFF) return 3;
    // Five bytes take two words, so the request must hold at least four words with the handle and
    // the count.
    const int words = (count + 3) / 4;
    if (words > *argsUsed - 2) return 3;
    *argsUsed = static_cast<int16_t>(2 + words);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    // This unpacks in the same byte order that ReadFileData packs, so data written and read back
    // through the keywords is unchanged.
    for (int32_t i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(args[2 + i / 4] >> (8 * (i % 4)));
    return filestore::Write(static_cast<int32_t>(args[0]), bytes);
}

uint16_t WriteFileDelete(const uint32_t* args, int16_t* argsUsed) {
    std::string name;
    int32_t length = 0;
    int words = 0;
    if (!NameOf(args, *argsUsed, &name, &length, &words)) return 3;
    *argsUsed = static_cast<int16_t>(1 + words);
    return filestore::Delete(name, length);
}

uint16_t ReadFileSystem(const uint32_t*, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*replyWords < 4) return 3;
    *argsUsed = 0;
    reply[0] = 0;
    // The count covers committed files, while the used bytes also include sectors of files still
    // being written, so the used bytes can grow before the count does.
    reply[1] = static_cast<uint32_t>(filestore::FileCount());
    reply[2] = kFileCapacity;
    reply[3] = filestore::UsedBytes();
    *replyWords = 4;
    return 0;
}

// (n): the n-th file's name packed, its key and its size.
uint16_t ReadFileEntry(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    const int room = *replyWords;
    *replyWords = 0;
    if (*argsUsed < 1) return 3;
    *argsUsed = 1;
    std::string name;
    int16_t key = 0;
    int32_t size = 0;
    // The number counts entries in use from 0, in directory order, so deleting a file can shift
    // the numbers of those after it.
    if (const uint16_t e = filestore::Nth(static_cast<int32_t>(args[0]), &name, &key, &size)) return e;
    const int words = text_words(name);
    // The packed name has a varying length, so the room is checked for it and the two words behind
    // it before anything is written to the reply.
    if (words + 2 > room) return 223;
    text_pack(name, reply, 0);
    // The key is widened with its sign: a key of -1 is returned as 0xFFFFFFFF.
    reply[words] = static_cast<uint32_t>(static_cast<int32_t>(key));
    reply[words + 1] = static_cast<uint32_t>(size);
    *replyWords = static_cast<int16_t>(words + 2);
    return 0;
}

uint16_t ReadFileSize(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 1 || *replyWords < 1) return 3;
    *argsUsed = 1;
    int32_t size = 0;
    if (const uint16_t e = filestore::Size(static_cast<int32_t>(args[0]), &size)) {
        *replyWords = 0;
        return e;
    }
    reply[0] = static_cast<uint32_t>(size);
    *replyWords = 1;
    return 0;
}

}  // namespace vm::simvanta::handlers
