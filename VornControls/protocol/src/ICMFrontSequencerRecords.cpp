// Records of fixed layout that travel in one transaction: the information and motor data of an
// absolute encoder, the production data of the controller and of a drive unit, and the data of a
// Hiperface encoder. Reads clear their buffer and copy every field out whatever the code; writes lay
// the fields into a cleared request, texts cut to their field and zero-filled.
#include <algorithm>
#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn {

namespace records_detail {

constexpr KeywordId kKeywordOldDriveUnitRecord = 152;
constexpr KeywordId kKeywordControllerRecord = 538;
constexpr KeywordId kKeywordHiperfaceRecord = 559;
constexpr KeywordId kKeywordEncoderRecord = 681;
constexpr KeywordId kKeywordMotorRecord = 682;
constexpr KeywordId kKeywordDriveUnitRecord = 692;

// Full record lengths, including bytes that no method here names. The motor fields, for example,
// end at byte 92 of 132; a write sends the rest as zeros.
constexpr int16_t kEncoderRecordBytes = 168;
constexpr int16_t kMotorRecordBytes = 132;
constexpr int16_t kControllerRecordBytes = 96;
constexpr int16_t kDriveUnitRecordBytes = 80;
constexpr int16_t kOldDriveUnitRecordBytes = 68;
constexpr int16_t kHiperfaceRecordBytes = 76;

// Field readers and writers at byte offsets of a record.
int16_t RecordHalf(const uint8_t* record, int offset) {
    return static_cast<int16_t>(record[offset] | (record[offset + 1] << 8));
}
int32_t RecordLong(const uint8_t* record, int offset) { return static_cast<int32_t>(GetWordLE(record + offset)); }
float RecordReal(const uint8_t* record, int offset) { return FloatFromBits(GetWordLE(record + offset)); }
// Copies the whole field and adds no terminator. The output needs room for size characters, and a
// text that fills its field arrives without a closing zero, which the caller must provide for. A
// null output is skipped.
void RecordText(const uint8_t* record, int offset, int size, char* out) {
    if (out) std::memcpy(out, record + offset, static_cast<std::size_t>(size));
}

void PutHalf(uint8_t* record, int offset, int16_t value) {
    record[offset] = static_cast<uint8_t>(value & 0xFF);
    // The value is made unsigned before the shift, so a negative number gives its two's complement
    // bytes: -2 is stored as FE FF.
    record[offset + 1] = static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}
// A 16-bit argument is sign-extended on the way in, so -1 fills all four bytes with FF.
void PutLong(uint8_t* record, int offset, int32_t value) { PutWordLE(record + offset, static_cast<uint32_t>(value)); }
void PutReal(uint8_t* record, int offset, float value) { PutWordLE(record + offset, FloatBits(value)); }
// At most size bytes of the text; the rest of the field stays zero.
void PutText(uint8_t* record, int offset, int size, const char* text) {
    if (!text) return;
    // The length is bounded by the field, so the text need not be terminated within it. A
    // 40-character text in an 18-byte field is cut to 18 with no closing zero; a shorter one
    // relies on the record having been cleared.
    const std::size_t n = strnlen(text, static_cast<std::size_t>(size));
    std::memcpy(record + offset, text, n);
}

// T is deduced from both arguments, so the output's type must match the value's exactly. This is
// why the single bytes of the drive unit record are cast before they are stored.
template <typename T>
void StoreField(T* out, T value) {
    if (out) *out = value;
}

// The motor record's fields that both motor kinds share, after the axis word and the version.
struct MotorFields {
    // The texts are borrowed pointers, used while the record is being laid out; a null one leaves
    // its field zero.
    const char* catalog;
    const char* specNumber;
    const char* date;
    // The setters fill this struct by position. The six floats share one type, so a changed order
    // would still compile and would put values in the wrong fields.
    float rated, peak, peakDuration, flux, statorResistance, statorInductance;
};

// Offsets count from the version, behind the axis word of a request. The texts take 2 to 47 and
// the six reals 48 to 71, so the fields of one motor kind begin at 72. ReadMotorFields uses the
// same offsets; change both together.
void PutMotorFields(uint8_t* record, const MotorFields& f) {
    PutHalf(record, 0, 1);  // record version
    PutText(record, 2, 18, f.catalog);
    PutText(record, 20, 18, f.specNumber);
    PutText(record, 38, 10, f.date);
    PutReal(record, 48, f.rated);
    PutReal(record, 52, f.peak);
    PutReal(record, 56, f.peakDuration);
    PutReal(record, 60, f.flux);
    PutReal(record, 64, f.statorResistance);
    PutReal(record, 68, f.statorInductance);
}

// The shared fields out of a motor record, into whichever outputs the caller gave.
void ReadMotorFields(const uint8_t* record, char* catalog, char* specNumber, char* date, float* rated, float* peak,
                     float* peakDuration, float* flux, float* statorResistance, float* statorInductance) {
    // A reply has no axis word in front, so these offsets apply to the start of the buffer. The
    // version at byte 0 is not checked or handed out.
    RecordText(record, 2, 18, catalog);
    RecordText(record, 20, 18, specNumber);
    RecordText(record, 38, 10, date);
    StoreField(rated, RecordReal(record, 48));
    StoreField(peak, RecordReal(record, 52));
    StoreField(peakDuration, RecordReal(record, 56));
    StoreField(flux, RecordReal(record, 60));
    StoreField(statorResistance, RecordReal(record, 64));
    StoreField(statorInductance, RecordReal(record, 68));
}

}  // namespace records_detail

using namespace records_detail;

// Sends the span as it is, so an axis word must already be at its front. The length is narrowed to
// 16 bits, which limits a record to 65535 bytes. The header points into the caller's buffer, which
// must stay alive until Transact returns.
int16_t CICMFrontSequencer::SendRecord(KeywordId keywordId, std::span<const uint8_t> record) {
    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(record.size());
    if (!record.empty()) header.pRequest = record.data();
    return Transact(&header, 0);
}

// The reply buffer is not cleared here, unlike in the Get methods, so a caller that reads it after
// a failure should clear it first. It must hold replyBytes bytes.
int16_t CICMFrontSequencer::ReadRecord(KeywordId keywordId, std::span<const uint8_t> request, void* reply,
                                       uint16_t replyBytes) {
    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    if (!request.empty()) header.pRequest = request.data();
    header.nReplyBytes = replyBytes;
    if (replyBytes > 0) header.pReply = reply;
    return Transact(&header, 0);
}

// Shares its record with GetAbsEncoderRotaryInfo; each method picks the fields of its own encoder
// kind. Neither checks which kind the axis has, so the caller must choose the method that fits.
int16_t CICMFrontSequencer::GetAbsEncoderLinearInfo(int16_t nAxis, int16_t* feedbackType, char* serial, char* version,
                                                    char* partNumber, int16_t* typeNumber, int32_t* absLinearResolution,
                                                    int32_t* linearCycleLength, int32_t* maxLinearSpeed,
                                                    int16_t* absCountBits, int32_t* minLinearResolution,
                                                    int32_t* maxLinearResolution) {
    uint8_t r[kEncoderRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordEncoderRecord, nAxis, r, sizeof r);
    StoreField(feedbackType, RecordHalf(r, 2));
    // The three texts fill 32 bytes each, at 4, 36 and 68, and end right before the type number at
    // 100.
    RecordText(r, 4, 32, serial);
    RecordText(r, 36, 32, version);
    RecordText(r, 68, 32, partNumber);
    StoreField(typeNumber, RecordHalf(r, 100));
    // Offset 104 is passed over because it holds the counts per revolution, which the rotary
    // method reads.
    StoreField(absLinearResolution, RecordLong(r, 108));
    StoreField(absCountBits, RecordHalf(r, 112));
    StoreField(linearCycleLength, RecordLong(r, 116));
    StoreField(maxLinearSpeed, RecordLong(r, 124));
    // The linear limits stand behind the rotary pair at 128 and 132.
    StoreField(minLinearResolution, RecordLong(r, 136));
    StoreField(maxLinearResolution, RecordLong(r, 140));
    return code;
}

int16_t CICMFrontSequencer::GetAbsEncoderRotaryInfo(int16_t nAxis, int16_t* feedbackType, char* serial, char* version,
                                                    char* partNumber, int16_t* typeNumber, int32_t* absCountsPerRev,
                                                    int16_t* cyclesPerRev, int16_t* maxRotarySpeed,
                                                    int16_t* absCountBits, int32_t* minCountsPerRev,
                                                    int32_t* maxCountsPerRev, int16_t* turns) {
    uint8_t r[kEncoderRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordEncoderRecord, nAxis, r, sizeof r);
    StoreField(feedbackType, RecordHalf(r, 2));
    RecordText(r, 4, 32, serial);
    RecordText(r, 36, 32, version);
    RecordText(r, 68, 32, partNumber);
    StoreField(typeNumber, RecordHalf(r, 100));
    StoreField(absCountsPerRev, RecordLong(r, 104));
    StoreField(absCountBits, RecordHalf(r, 112));
    // Two 16-bit fields share the word at 112: the count bits in its first half, the cycles in its
    // second. The linear method reads just the first.
    StoreField(cyclesPerRev, RecordHalf(r, 114));
    StoreField(turns, RecordHalf(r, 120));
    // The rotary speed is a 16-bit field at 122, directly behind the turns; the linear speed is a
    // separate 32-bit field at 124.
    StoreField(maxRotarySpeed, RecordHalf(r, 122));
    StoreField(minCountsPerRev, RecordLong(r, 128));
    StoreField(maxCountsPerRev, RecordLong(r, 132));
    return code;
}

int16_t CICMFrontSequencer::GetAbsEncoderLinearMotorInfo(int16_t nAxis, char* catalog, char* specNumber, char* date,
                                                         float* rated, float* peak, float* peakDuration, float* flux,
                                                         float* statorResistance, float* statorInductance,
                                                         float* maxLinearSpeed, float* polePitch, float* inertia,
                                                         float* damping) {
    uint8_t r[kMotorRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordMotorRecord, nAxis, r, sizeof r);
    // The record is read without testing which motor kind it describes; the shared part means the
    // same for both.
    ReadMotorFields(r, catalog, specNumber, date, rated, peak, peakDuration, flux, statorResistance, statorInductance);
    // Bytes 76 to 79 are skipped: they hold the rotary speed and the poles, which a linear motor's
    // record sets to -1.
    StoreField(maxLinearSpeed, RecordReal(r, 72));
    StoreField(polePitch, RecordReal(r, 80));
    StoreField(inertia, RecordReal(r, 84));
    StoreField(damping, RecordReal(r, 88));
    return code;
}

int16_t CICMFrontSequencer::GetAbsEncoderRotaryMotorInfo(int16_t nAxis, char* catalog, char* specNumber, char* date,
                                                         float* rated, float* peak, float* peakDuration, float* flux,
                                                         float* statorResistance, float* statorInductance,
                                                         int16_t* maxRotarySpeed, int16_t* poles, float* inertia,
                                                         float* damping) {
    uint8_t r[kMotorRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordMotorRecord, nAxis, r, sizeof r);
    ReadMotorFields(r, catalog, specNumber, date, rated, peak, peakDuration, flux, statorResistance, statorInductance);
    // A rotary motor has its own fields in the two halves of the word at 76. The reals at 72 and
    // 80 are skipped, as they belong to the linear kind.
    StoreField(maxRotarySpeed, RecordHalf(r, 76));
    StoreField(poles, RecordHalf(r, 78));
    StoreField(inertia, RecordReal(r, 84));
    StoreField(damping, RecordReal(r, 88));
    return code;
}

int16_t CICMFrontSequencer::SetAbsEncoderLinearMotorInfo(int16_t nAxis, const char* catalog, const char* specNumber,
                                                         const char* date, float rated, float peak, float peakDuration,
                                                         float flux, float statorResistance, float statorInductance,
                                                         float maxLinearSpeed, float polePitch, float inertia,
                                                         float damping) {
    // The request is the record with a 32-bit axis word in front, 4 + 132 = 136 bytes. The shifted
    // pointer r lets the writer use the same offsets as the reader.
    uint8_t request[4 + kMotorRecordBytes] = {};
    PutLong(request, 0, nAxis);
    uint8_t* r = request + 4;
    PutMotorFields(r, {catalog, specNumber, date, rated, peak, peakDuration, flux, statorResistance, statorInductance});
    PutReal(r, 72, maxLinearSpeed);
    PutHalf(r, 76, -1);  // no rotary speed
    PutHalf(r, 78, -1);  // no poles
    PutReal(r, 80, polePitch);
    PutReal(r, 84, inertia);
    PutReal(r, 88, damping);
    // The whole array becomes the span, so the axis word and the zero tail are sent too.
    return SendRecord(kKeywordMotorRecord, request);
}

int16_t CICMFrontSequencer::SetAbsEncoderRotaryMotorInfo(int16_t nAxis, const char* catalog, const char* specNumber,
                                                         const char* date, float rated, float peak, float peakDuration,
                                                         float flux, float statorResistance, float statorInductance,
                                                         int16_t maxRotarySpeed, int16_t poles, float inertia,
                                                         float damping) {
    // The same request as for a linear motor, under the same keyword. The kinds differ in which
    // fields from 72 to 83 carry values and which carry -1.
    uint8_t request[4 + kMotorRecordBytes] = {};
    PutLong(request, 0, nAxis);
    uint8_t* r = request + 4;
    PutMotorFields(r, {catalog, specNumber, date, rated, peak, peakDuration, flux, statorResistance, statorInductance});
    PutReal(r, 72, -1.0f);  // no linear speed
    PutHalf(r, 76, maxRotarySpeed);
    PutHalf(r, 78, poles);
    PutReal(r, 80, -1.0f);  // no pole pitch
    PutReal(r, 84, inertia);
    PutReal(r, 88, damping);
    return SendRecord(kKeywordMotorRecord, request);
}

// Needs 32 characters each for type and version, which are not terminated here, and 13 for serial.
int16_t CICMFrontSequencer::GetControllerProdInfo(char* type, char* version, char* serial, int16_t* functionRevision,
                                                  int16_t* boardType, int32_t* powerCycles, int16_t* axes,
                                                  int16_t* expansionCards) {
    uint8_t r[kControllerRecordBytes] = {};
    const int16_t code = GetBufferNoIndex(kKeywordControllerRecord, r, sizeof r);
    RecordText(r, 0, 32, type);
    RecordText(r, 32, 32, version);
    RecordText(r, 64, 12, serial);
    // The field is 12 bytes wide, so the terminator goes into a thirteenth character of the
    // caller's buffer.
    if (serial) serial[12] = '\0';
    // The 16-bit values stand in four-byte slots, of which the low half is read. As
    // SetControllerProdInfo writes sign-extended words, the low half is enough: -2 is stored as FE
    // FF FF FF and read from FE FF as -2.
    StoreField(functionRevision, RecordHalf(r, 76));
    StoreField(boardType, RecordHalf(r, 80));
    StoreField(powerCycles, RecordLong(r, 84));
    StoreField(axes, RecordHalf(r, 88));
    StoreField(expansionCards, RecordHalf(r, 92));
    return code;
}

int16_t CICMFrontSequencer::SetControllerProdInfo(const char* type, const char* version, const char* serial,
                                                  int16_t functionRevision, int16_t boardType, int32_t powerCycles,
                                                  int16_t axes, int16_t expansionCards) {
    uint8_t r[kControllerRecordBytes] = {};
    PutText(r, 0, 32, type);
    PutText(r, 32, 32, version);
    PutText(r, 64, 12, serial);
    // The 16-bit arguments are written as full words, so the upper halves of their slots carry the
    // sign and not leftover zeros.
    PutLong(r, 76, functionRevision);
    PutLong(r, 80, boardType);
    PutLong(r, 84, powerCycles);
    PutLong(r, 88, axes);
    PutLong(r, 92, expansionCards);
    return SendRecord(kKeywordControllerRecord, r);
}

// The texts need room for 33, 13 and 10 characters. The fields follow one another without padding:
// 33 + 13 = 46 and 46 + 10 = 56, where the single bytes start.
int16_t CICMFrontSequencer::GetDriveUnitProductionData(char* catalog, char* serial, char* buildDate, uint8_t* revision,
                                                       int32_t* beta, int32_t* demonstration) {
    uint8_t r[kDriveUnitRecordBytes] = {};
    const int16_t code = GetBufferNoIndex(kKeywordDriveUnitRecord, r, sizeof r);
    RecordText(r, 0, 33, catalog);
    RecordText(r, 33, 13, serial);
    RecordText(r, 46, 10, buildDate);
    StoreField(revision, r[56]);
    // The bytes are widened without a sign, so the flags come out between 0 and 255.
    StoreField(beta, static_cast<int32_t>(r[57]));
    StoreField(demonstration, static_cast<int32_t>(r[58]));
    return code;
}

int16_t CICMFrontSequencer::SetDriveUnitProductionData(const char* catalog, const char* serial, const char* buildDate,
                                                       int16_t revision, int16_t beta, int16_t demonstration) {
    uint8_t r[kDriveUnitRecordBytes] = {};
    PutText(r, 0, 33, catalog);
    PutText(r, 33, 13, serial);
    PutText(r, 46, 10, buildDate);
    // One byte is kept of each number: 256 is sent as 0, and -1 as 255, which the reader returns
    // as 255.
    r[56] = static_cast<uint8_t>(revision & 0xFF);
    r[57] = static_cast<uint8_t>(beta & 0xFF);
    r[58] = static_cast<uint8_t>(demonstration & 0xFF);
    // All 80 bytes are sent although the last field is byte 58; the remainder is zero.
    return SendRecord(kKeywordDriveUnitRecord, r);
}

// The first 56 bytes are laid out as in GetDriveUnitProductionData. From there on this record has
// a 12-character repair date in place of the revision and the flags, which brings it to exactly 68
// bytes.
int16_t CICMFrontSequencer::GetDriveUnitProductionDataOld(char* catalog, char* serial, char* buildDate,
                                                          char* repairDate) {
    uint8_t r[kOldDriveUnitRecordBytes] = {};
    const int16_t code = GetBufferNoIndex(kKeywordOldDriveUnitRecord, r, sizeof r);
    RecordText(r, 0, 33, catalog);
    RecordText(r, 33, 13, serial);
    RecordText(r, 46, 10, buildDate);
    RecordText(r, 56, 12, repairDate);
    return code;
}

int16_t CICMFrontSequencer::SetDriveUnitProductionDataOld(const char* catalog, const char* serial,
                                                          const char* buildDate, const char* repairDate) {
    // Each text is copied up to its field's size and zero-filled, so a short text is not read past.
    uint8_t r[kOldDriveUnitRecordBytes] = {};
    // A null text is sent as a field of zeros; it is not left out of the record.
    PutText(r, 0, 33, catalog);
    PutText(r, 33, 13, serial);
    PutText(r, 46, 10, buildDate);
    PutText(r, 56, 12, repairDate);
    return SendRecord(kKeywordOldDriveUnitRecord, r);
}

// Both texts are 31 bytes wide, one less than the encoder record's, so the numbers start at 62.
// The two halves at 68 and 70 end the named fields at byte 72 of 76.
int16_t CICMFrontSequencer::GetHiperfaceInfo(int16_t nAxis, char* serial, char* version, int16_t* type,
                                             int32_t* countsPerRev, int16_t* cyclesPerRev, int16_t* turns) {
    uint8_t r[kHiperfaceRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordHiperfaceRecord, nAxis, r, sizeof r);
    RecordText(r, 0, 31, serial);
    RecordText(r, 31, 31, version);
    StoreField(type, RecordHalf(r, 62));
    StoreField(countsPerRev, RecordLong(r, 64));
    StoreField(cyclesPerRev, RecordHalf(r, 68));
    StoreField(turns, RecordHalf(r, 70));
    return code;
}

}  // namespace vm::vorn
