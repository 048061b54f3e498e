// Production records of the controller's circuit boards and option cards, and the parameter table in
// blocks.
#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace product_data_detail {

// Translates between separate caller variables and packed byte records for boards and option
// cards, and sends blocks of the parameter table. Both board record forms share UnpackPCB and
// PackPCB, with a PCBLayout giving the offsets that differ. Setters put the board or card number
// in a leading word and the record behind it, so record offsets are the same for reading and
// writing. The board getters and the table info store their outputs whatever the code, whereas the
// option card getter stores them only on success.
constexpr KeywordId kKeywordOldPCBRecord = 368;
constexpr KeywordId kKeywordPCBRecord = 693;
constexpr KeywordId kKeywordParameterTableInfo = 708;
constexpr KeywordId kKeywordParameterTableValues = 710;
constexpr KeywordId kKeywordOptionCardRecord = 1139;

// Larger than the fields need: the last byte used is 44 here and 42 in the old form, and the bytes
// after it are neither unpacked nor filled in.
constexpr uint16_t kPCBRecordBytes = 68;
constexpr uint16_t kOldPCBRecordBytes = 48;
constexpr std::size_t kPCBWriteBytes = 72;  // both forms: the board word and the record, zero-filled
constexpr uint16_t kOptionCardRecordBytes = 100;

// Where the fields of the two board record forms lie.
struct PCBLayout {
    // Byte offsets from the start of the record, without the board word that precedes it in a
    // write. The serial takes 13 bytes, each device name 11 and each revision 1.
    int serial, device1, device1Revision, device2, device2Revision;
    // True when the modification state takes four bytes, false when it takes two.
    bool wideModState;
};
// The offsets follow from the field sizes: 8 + 13 = 21, 21 + 11 = 32, 32 + 1 = 33, 33 + 11 = 44.
// In the old form the modification state is two bytes shorter, so each offset is two less.
constexpr PCBLayout kPCB{8, 21, 32, 33, 44, true};
constexpr PCBLayout kOldPCB{6, 19, 30, 31, 42, false};

// Copies the full field width and adds no terminator. The output needs room for size bytes, and a
// text that fills its field arrives without a closing zero.
void CopyField(const uint8_t* record, int offset, std::size_t size, char* out) {
    if (out) std::memcpy(out, record + offset, size);
}
// Copies the text up to its terminator or the field width, whichever comes first, and writes no
// terminator. The record must be zero-filled beforehand: that pads a short text, and it leaves the
// field blank when text is null.
void PutField(uint8_t* record, int offset, std::size_t size, const char* text) {
    if (text) std::memcpy(record + offset, text, strnlen(text, size));
}

void UnpackPCB(const uint8_t* r, const PCBLayout& at, uint8_t* type, uint8_t* artwork, uint8_t* functional,
               uint8_t* manufacturer, uint32_t* modState, char* serial, char* device1, uint8_t* device1Rev,
               char* device2, uint8_t* device2Rev) {
    if (type) *type = r[0];
    if (artwork) *artwork = r[1];
    if (functional) *functional = r[2];
    if (manufacturer) *manufacturer = r[3];
    // The old form holds the low byte first: bytes 0x34 0x12 give 0x1234, with the upper 16 bits
    // zero.
    if (modState) *modState = at.wideModState ? GetWordLE(r + 4) : static_cast<uint32_t>(r[4] | (r[5] << 8));
    // The widths 13 and 11 must agree with those in PackPCB and with the gaps between the layout's
    // offsets.
    CopyField(r, at.serial, 13, serial);
    CopyField(r, at.device1, 11, device1);
    if (device1Rev) *device1Rev = r[at.device1Revision];
    CopyField(r, at.device2, 11, device2);
    if (device2Rev) *device2Rev = r[at.device2Revision];
}

void PackPCB(uint8_t* r, const PCBLayout& at, uint8_t type, uint8_t artwork, uint8_t functional, uint8_t manufacturer,
             uint32_t modState, const char* serial, const char* device1, uint8_t device1Rev, const char* device2,
             uint8_t device2Rev) {
    r[0] = type;
    r[1] = artwork;
    r[2] = functional;
    r[3] = manufacturer;
    if (at.wideModState) {
        PutWordLE(r + 4, modState);
    } else {
        // Only the low 16 bits fit the old record: 0x12345678 is stored as 0x78 0x56 and the upper
        // half is dropped.
        r[4] = static_cast<uint8_t>(modState & 0xFF);
        r[5] = static_cast<uint8_t>((modState >> 8) & 0xFF);
    }
    PutField(r, at.serial, 13, serial);
    PutField(r, at.device1, 11, device1);
    r[at.device1Revision] = device1Rev;
    PutField(r, at.device2, 11, device2);
    r[at.device2Revision] = device2Rev;
}

}  // namespace product_data_detail

using namespace product_data_detail;

int16_t CICMFrontSequencer::GetPCBProductionData(int16_t board, uint8_t* type, uint8_t* artwork, uint8_t* functional,
                                                 uint8_t* manufacturer, uint32_t* modState, char* serial, char* device1,
                                                 uint8_t* device1Rev, char* device2, uint8_t* device2Rev) {
    uint8_t r[kPCBRecordBytes] = {};
    // The reply has no board word in front, so the record starts at byte 0, while in the write it
    // starts at byte 4.
    const int16_t code = GetBuffer(kKeywordPCBRecord, board, r, sizeof r);
    // Unpacked even after an error; the zero-filled buffer then gives zeros wherever no reply was
    // stored.
    UnpackPCB(r, kPCB, type, artwork, functional, manufacturer, modState, serial, device1, device1Rev, device2,
              device2Rev);
    return code;
}

int16_t CICMFrontSequencer::GetPCBProductionDataOld(int16_t board, uint8_t* type, uint8_t* artwork,
                                                    uint8_t* functional, uint8_t* manufacturer, uint32_t* modState,
                                                    char* serial, char* device1, uint8_t* device1Rev, char* device2,
                                                    uint8_t* device2Rev) {
    uint8_t r[kOldPCBRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordOldPCBRecord, board, r, sizeof r);
    // The keyword, the buffer size and the layout belong together. Reading this record with kPCB
    // would take the first two serial characters as part of the modification state.
    UnpackPCB(r, kOldPCB, type, artwork, functional, manufacturer, modState, serial, device1, device1Rev, device2,
              device2Rev);
    return code;
}

int16_t CICMFrontSequencer::SetPCBProductionData(int16_t board, uint8_t type, uint8_t artwork, uint8_t functional,
                                                 uint8_t manufacturer, uint32_t modState, const char* serial,
                                                 const char* device1, uint8_t device1Rev, const char* device2,
                                                 uint8_t device2Rev) {
    uint8_t request[kPCBWriteBytes] = {};
    PutWordLE(request, static_cast<uint32_t>(static_cast<int32_t>(board)));
    // The record area is the 68 bytes behind the board word, 4 + 68 = 72.
    PackPCB(request + 4, kPCB, type, artwork, functional, manufacturer, modState, serial, device1, device1Rev, device2,
            device2Rev);
    return SendRecord(kKeywordPCBRecord, request);
}

int16_t CICMFrontSequencer::SetPCBProductionDataOld(int16_t board, uint8_t type, uint8_t artwork, uint8_t functional,
                                                    uint8_t manufacturer, uint32_t modState, const char* serial,
                                                    const char* device1, uint8_t device1Rev, const char* device2,
                                                    uint8_t device2Rev) {
    uint8_t request[kPCBWriteBytes] = {};
    PutWordLE(request, static_cast<uint32_t>(static_cast<int32_t>(board)));
    // Old-form fields end at record byte 42, so the rest of the 72-byte request stays zero.
    PackPCB(request + 4, kOldPCB, type, artwork, functional, manufacturer, modState, serial, device1, device1Rev,
            device2, device2Rev);
    return SendRecord(kKeywordOldPCBRecord, request);
}

int16_t CICMFrontSequencer::GetOptionCardProdInfo(int16_t card, int16_t* type, int16_t* version, char* version1,
                                                  char* serial1, char* version2, char* serial2, int16_t* axes) {
    uint8_t r[kOptionCardRecordBytes] = {};
    const int16_t code = GetBuffer(kKeywordOptionCardRecord, card, r, sizeof r);
    // Returns before any output is written, so the caller's variables and text buffers keep their
    // content on failure.
    if (code != 0) return code;
    if (type) *type = static_cast<int16_t>(GetWordLE(r));
    if (version) *version = static_cast<int16_t>(GetWordLE(r + 4));
    // The fields follow one another without gaps: 8 + 32 = 40, 40 + 12 = 52, 52 + 32 = 84, 84 + 12
    // = 96, and the axes word ends the record at byte 100. The text buffers need 32 and 12 bytes.
    CopyField(r, 8, 32, version1);
    CopyField(r, 40, 12, serial1);
    CopyField(r, 52, 32, version2);
    CopyField(r, 84, 12, serial2);
    if (axes) *axes = static_cast<int16_t>(GetWordLE(r + 96));
    return code;
}

int16_t CICMFrontSequencer::SetOptionCardProdInfo(int16_t card, int16_t type, int16_t version, const char* version1,
                                                  const char* serial1, const char* version2, const char* serial2,
                                                  int16_t axes) {
    uint8_t request[4 + kOptionCardRecordBytes] = {};
    PutWordLE(request, static_cast<uint32_t>(static_cast<int32_t>(card)));
    // From here on the offsets are those used by GetOptionCardProdInfo, so a change to one method
    // must be made in the other.
    uint8_t* r = request + 4;
    PutWordLE(r, static_cast<uint32_t>(static_cast<int32_t>(type)));
    PutWordLE(r + 4, static_cast<uint32_t>(static_cast<int32_t>(version)));
    PutField(r, 8, 32, version1);
    PutField(r, 40, 12, serial1);
    PutField(r, 52, 32, version2);
    PutField(r, 84, 12, serial2);
    // The 16-bit numbers are sign-extended to fill their word; the getter takes the low half back.
    PutWordLE(r + 96, static_cast<uint32_t>(static_cast<int32_t>(axes)));
    return SendRecord(kKeywordOptionCardRecord, request);
}

int16_t CICMFrontSequencer::GetParameterTableInfo(int32_t version, int16_t* first, int16_t* second) {
    // Two words, of which the low 16 bits are returned. The version is passed as the index and may
    // use all 32 bits.
    uint8_t reply[8] = {};
    const int16_t code = GetBuffer(kKeywordParameterTableInfo, version, reply, sizeof reply);
    if (first) *first = static_cast<int16_t>(GetWordLE(reply));
    if (second) *second = static_cast<int16_t>(GetWordLE(reply + 4));
    return code;
}

int16_t CICMFrontSequencer::SetParameterTableValues(int16_t start, int16_t count, const int32_t* values) {
    // The request {start, count, values} must fit one transaction.
    if (count < 0 || (count > 0 && !values) || (2 + static_cast<std::size_t>(count)) * 4 > 0xFFFF)
        return host::kErrArraySizeOrPointer;
    // The largest count allowed is 16381, as (2 + 16381) * 4 = 65532. A count of 0 gives a request
    // of just the two head words, and values may then be null.
    std::vector<uint8_t> request(4 * (2 + static_cast<std::size_t>(count)));
    PutWordLE(request.data(), static_cast<uint32_t>(static_cast<int32_t>(start)));
    PutWordLE(request.data() + 4, static_cast<uint32_t>(static_cast<int32_t>(count)));
    // The values start at byte 8, behind start and count.
    for (int i = 0; i < count; ++i) PutWordLE(request.data() + 8 + 4 * i, static_cast<uint32_t>(values[i]));
    return SendRecord(kKeywordParameterTableValues, request);
}

}  // namespace vm::vorn
