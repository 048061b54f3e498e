// The production data over the production image's byte access (FileStore.cpp): the image holds
// the bytes, this module the values loaded from it. Keyword handlers and the constructor's step
// run on different threads; one lock guards the loaded values.
#include "Simvanta/ProductionData.h"

#include <array>
#include <cstring>
#include <mutex>
#include <span>

#include "Simvanta/Errors.h"
#include "Simvanta/FileStore.h"
#include "Simvanta/PackedText.h"
#include "Simvanta/SystemState.h"
#include "common/host/ByteOrder.h"

namespace vm::simvanta::production {

namespace {

// Offsets in the image.
constexpr uint32_t kLengthAt = 1;
// The fields from here follow one another without gaps: word A in bytes 2 to 5, word B in 6 to 9,
// the serial in 10 to 21 and the axes in 22 to 25.
constexpr uint32_t kWordAAt = 2;
constexpr uint32_t kWordBAt = 6;
constexpr uint32_t kSerialAt = 10;
constexpr uint32_t kSerialBytes = 12;
constexpr uint32_t kAxesAt = 22;
// Lies beyond bytes 0 to 25, the checked part, so Load can store a new count without sealing
// again.
constexpr uint32_t kStartCounterAt = 240;
constexpr uint8_t kCheckedLength = 24;
constexpr int32_t kImageChecksumError = 30002;
// Padded with spaces to exactly kSerialBytes characters, because WriteDefaults copies that many
// from the pointer whatever the string's length.
constexpr const char* kDefaultSerial = "VC001       ";
constexpr int kIdentityBytes = 32;

// Every field but diagnosticFloat mirrors something read by Load; diagnosticFloat lives in memory
// alone and is never written to the image here.
struct Loaded {
    std::mutex lock;
    std::array<uint8_t, kIdentityBytes> identity1{};
    std::array<uint8_t, kIdentityBytes> identity2{};
    std::array<uint8_t, kSerialBytes> serial{};
    uint32_t wordA = 0, wordB = 0, startCounter = 0;
    int32_t axes = 0;
    float diagnosticFloat = 0.0f;
};

Loaded& Values() {
    static Loaded values;
    return values;
}

uint32_t ImageWord(uint32_t at) {
    uint8_t bytes[4];
    Read(at, 4, bytes);
    return host::GetWordLE(bytes);
}

void PutImageWord(uint32_t at, uint32_t value) {
    uint8_t bytes[4];
    host::PutWordLE(bytes, value);
    Write(at, bytes, true);
}

// Bytes 0 to 25 after a write of the checked part: the length byte 24 and the checksum.
void SealCheckedPart() {
    const uint8_t length = kCheckedLength;
    Write(kLengthAt, std::span<const uint8_t>(&length, 1), true);
    WriteChecksum();
}

// Four characters a word, the first in the low byte.
void PackBytes(const uint8_t* bytes, int count, uint32_t* words) {
    // The word count is rounded up, and a short last word keeps zeros in its high bytes. The
    // characters "VC00" become 0x30304356.
    for (int w = 0; w < (count + 3) / 4; ++w) {
        words[w] = 0;
        for (int i = 0; i < 4 && 4 * w + i < count; ++i) words[w] |= uint32_t{bytes[4 * w + i]} << (8 * i);
    }
}

}  // namespace

// Changes the image only; the loaded values stay as they are until Load runs. The seal comes last
// so that the checksum covers the new bytes.
void WriteDefaults() {
    PutImageWord(kWordAAt, 0);
    PutImageWord(kWordBAt, 0);
    Write(kSerialAt, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kDefaultSerial), kSerialBytes), true);
    PutImageWord(kAxesAt, static_cast<uint32_t>(kDefaultControllableAxes));
    PutImageWord(kStartCounterAt, 0);
    SealCheckedPart();
}

// On a bad checksum the error is raised and nothing else changes: neither the start counter nor
// the loaded values.
bool Load() {
    if (!CheckChecksum()) {
        errors::RaiseControllerError(kImageChecksumError);
        return false;
    }
    // Each successful Load counts as one start, and the raised count goes back to the image at
    // once. After 0xFFFFFFFF it wraps to 0.
    const uint32_t counter = ImageWord(kStartCounterAt) + 1;
    PutImageWord(kStartCounterAt, counter);
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    FillIdentityText(v.identity1.data(), true);
    FillIdentityText(v.identity2.data(), false);
    Read(kSerialAt, kSerialBytes, v.serial.data());
    v.wordA = ImageWord(kWordAAt);
    v.wordB = ImageWord(kWordBAt);
    v.startCounter = counter;
    v.axes = static_cast<int32_t>(ImageWord(kAxesAt));
    // Called with the lock held, so it must not call back into a function here that takes the
    // lock.
    system::SetAxisTypeLimit(v.axes);
    return true;
}

// Clears the values in memory; the image keeps its bytes and a later Load brings them back.
void Reset() {
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    v.identity1.fill(0);
    v.identity2.fill(0);
    v.serial.fill(0);
    v.wordA = v.wordB = v.startCounter = 0;
    v.axes = 0;
    v.diagnosticFloat = 0.0f;
}

float DiagnosticFloat() {
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    return v.diagnosticFloat;
}

void SetDiagnosticFloat(float value) {
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    v.diagnosticFloat = value;
}

// Always twelve characters, padding included; before Load or after Reset they are NUL characters,
// not an empty string.
std::string SerialText() {
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    return std::string(v.serial.begin(), v.serial.end());
}

uint32_t StartCounter() {
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    return v.startCounter;
}

// Eight words for each identity text, three for the serial, then four numbers and a closing zero:
// out must have room for 24 words.
void Words(uint32_t out[kProductionWords]) {
    Loaded& v = Values();
    std::lock_guard<std::mutex> hold(v.lock);
    PackBytes(v.identity1.data(), kIdentityBytes, out);
    PackBytes(v.identity2.data(), kIdentityBytes, out + 8);
    PackBytes(v.serial.data(), kSerialBytes, out + 16);
    out[19] = v.wordA;
    out[20] = v.wordB;
    out[21] = v.startCounter;
    out[22] = static_cast<uint32_t>(v.axes);
    out[23] = 0;
}

void TakeWords(const uint32_t words[kWrittenWords]) {
    std::array<uint8_t, kSerialBytes> serial{};
    // The reverse of PackBytes: character 5 comes from words[1], shifted right by 8.
    for (uint32_t i = 0; i < kSerialBytes; ++i) serial[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    Write(kSerialAt, serial, true);
    PutImageWord(kWordAAt, words[3]);
    PutImageWord(kWordBAt, words[4]);
    PutImageWord(kStartCounterAt, words[5]);
    PutImageWord(kAxesAt, words[6]);
    // Needed after the serial, words A and B and the axes have all been written; otherwise the
    // next Load would check them against the old checksum.
    SealCheckedPart();
    Loaded& v = Values();
    // Taken only now, so readers see the old values while the image is being written and then the
    // new set as a whole.
    std::lock_guard<std::mutex> hold(v.lock);
    v.serial = serial;
    v.wordA = words[3];
    v.wordB = words[4];
    v.startCounter = words[5];
    v.axes = static_cast<int32_t>(words[6]);
    system::SetAxisTypeLimit(v.axes);
}

}  // namespace vm::simvanta::production

namespace vm::simvanta::handlers {

uint16_t ReadProductionData(const uint32_t*, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*replyWords < production::kProductionWords) return 3;
    *argsUsed = 0;
    production::Words(reply);
    *replyWords = production::kProductionWords;
    return 0;
}

uint16_t WriteProductionData(const uint32_t* args, int16_t* argsUsed) {
    constexpr int kNeeded = production::kFirstWrittenWord + production::kWrittenWords;
    if (*argsUsed < kNeeded) return 3;
    *argsUsed = static_cast<int16_t>(*argsUsed < production::kProductionWords ? kNeeded : production::kProductionWords);
    // Words before kFirstWrittenWord are skipped and not stored.
    production::TakeWords(args + production::kFirstWrittenWord);
    return 0;
}

}  // namespace vm::simvanta::handlers
