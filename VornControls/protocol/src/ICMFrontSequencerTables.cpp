// Axis data tables (precision, spline, multi-move and cam tables), vector and arc moves,
// move-synchronised outputs and preset moves: the operations that move more than one parameter
// word in a request.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace tables_detail {

// Turns table and move calls into keyword requests made of 32-bit words. Floats travel as their
// bit patterns and 16-bit arguments are widened to full words. Nearly all of it ends in
// WriteRequest, which serialises the words and sends them once or with retry. Table calls check
// their arrays first, then size the table, send its data in blocks through SetTableData, and where
// needed finish with a command that makes the controller take the data. That order matters, and a
// failure part way leaves the earlier steps done on the controller.
constexpr KeywordId kKeywordFirmwareBuild = 0;
constexpr KeywordId kKeywordCircleA = 89;
constexpr KeywordId kKeywordCircleR = 90;
constexpr KeywordId kKeywordCamBoxData = 107;
constexpr KeywordId kKeywordCamTable = 234;
constexpr KeywordId kKeywordPrecisionTable = 235;
constexpr KeywordId kKeywordSplineTable = 236;
constexpr KeywordId kKeywordTableData = 476;
constexpr KeywordId kKeywordVectorA = 505;
constexpr KeywordId kKeywordVectorR = 506;
constexpr KeywordId kKeywordOkToLoadMove = 556;
constexpr KeywordId kKeywordHelixA = 726;
constexpr KeywordId kKeywordHelixR = 727;
constexpr KeywordId kKeywordMultipleMovesGo = 729;
constexpr KeywordId kKeywordMovePulseOutX = 737;
constexpr KeywordId kKeywordMoveOutX = 738;
constexpr KeywordId kKeywordMoveOut = 739;
constexpr KeywordId kKeywordPresetMoveA = 1031;
constexpr KeywordId kKeywordPresetMoveR = 1032;
constexpr KeywordId kKeywordPresetJog = 1033;
constexpr KeywordId kKeywordPresetHome = 1034;
constexpr KeywordId kKeywordPresetSpeedRef = 1036;
constexpr KeywordId kKeywordPresetTorqueRef = 1037;

// Values per table-data request.
constexpr int32_t kTableBlock = 240;
// Tables of an axis.
constexpr int16_t kTableCamPositions = 0;
constexpr int16_t kTableCamLengths = 1;
constexpr int16_t kTableSplinePositions = 2;
constexpr int16_t kTableSplineVelocities = 3;
constexpr int16_t kTableSplineLengths = 4;
constexpr int16_t kTableForwardPrecision = 5;
constexpr int16_t kTableReversePrecision = 6;
constexpr int16_t kTableMultipleMoves = 7;
constexpr int16_t kFirstSplineSegmentTable = 8;
constexpr int16_t kFirstCamSegmentTable = 11;
constexpr int16_t kTableCamBox = 13;
// Firmware from this build on fills the multi-move table without sizing and starting it.
constexpr int32_t kFirstBuildWithDirectMultipleMoves = 5302;
// GetOkToLoadMove sends 13 words whatever the number of axes.
constexpr int kMaxOkToLoadAxes = 12;

// Keeps the bit pattern instead of converting the number, so that float tables can pass through
// the integer interface of SetTableData: 1.0f is sent as 0x3F800000, not as 1.
std::vector<int32_t> Bits(std::span<const float> values) {
    std::vector<int32_t> bits(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) bits[i] = static_cast<int32_t>(FloatBits(values[i]));
    return bits;
}

// The number a counted array's element 0 holds, truncated; -1 when the array is missing, the
// number is negative or larger than the elements that follow.
int32_t CountOf(std::span<const float> counted) {
    // NaN and infinity are refused before the conversion to an integer, which would be undefined
    // for them.
    if (counted.empty() || !std::isfinite(counted[0])) return -1;
    const float n = std::trunc(counted[0]);
    // For an array of 5 elements the largest count is 4. A first element of 3.9 gives 3, and 5
    // gives -1. A result n of 0 or more therefore guarantees that first(n + 1) stays inside the
    // array.
    if (n < 0 || n > static_cast<float>(counted.size() - 1)) return -1;
    return static_cast<int32_t>(n);
}

}  // namespace tables_detail

// Sends request words as one write, directly or (for moves) retried while the move buffer is full.
int16_t CICMFrontSequencer::WriteRequest(KeywordId keywordId, const std::vector<uint32_t>& words, bool withRetry) {
    std::vector<uint8_t> request(4 * words.size());
    // nRequestBytes has 16 bits, so a longer request would be sent with a truncated length. A full
    // table block, 4 leading words and 240 values, takes 976 bytes.
    if (4 * words.size() > 0xFFFF) return host::kErrArraySizeOrPointer;
    for (std::size_t i = 0; i < words.size(); ++i) PutWordLE(request.data() + 4 * i, words[i]);
    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    // The header only points at the local buffer, which stays alive until the transaction below
    // returns.
    if (!request.empty()) header.pRequest = request.data();
    return withRetry ? TransactWithRetry(&header, 0) : Transact(&header, 0);
}

// Splits the values into requests of at most 240, each with its own start index and count. 500
// values from start 10 go out as 240 at 10, 240 at 250 and 20 at 490. If a block fails, the ones
// before it have already been written.
int16_t CICMFrontSequencer::SetTableData(int16_t axis, int16_t table, int32_t start, std::span<const int32_t> values) {
    if (values.size() > 0x7FFFFFFF) return host::kErrArraySizeOrPointer;
    const auto count = static_cast<int32_t>(values.size());
    int32_t done = 0;
    // The test stands at the end so that an empty span still sends one request, with a count of 0.
    do {
        const int32_t block = std::min(count - done, tables_detail::kTableBlock);
        std::vector<uint32_t> words = {SignExtend16(axis), SignExtend16(table), static_cast<uint32_t>(start),
                                       static_cast<uint32_t>(block)};
        for (int32_t i = 0; i < block; ++i) words.push_back(static_cast<uint32_t>(values[static_cast<std::size_t>(done + i)]));
        const int16_t code = WriteRequest(tables_detail::kKeywordTableData, words, false);
        if (code != host::kErrSuccess) return code;
        start += block;
        done += block;
    } while (done < count);
    return host::kErrSuccess;
}

// A counted table (its count element sent as its first value) and up to two tables of the same
// count, or sized 0 when absent; then the command that takes them.
int16_t CICMFrontSequencer::SendCountedTables(int16_t axis, int16_t firstTable, std::span<const float> counted,
                                              std::initializer_list<std::span<const float>> others,
                                              KeywordId command) {
    const int32_t n = tables_detail::CountOf(counted);
    if (n < 0) return host::kErrArraySizeOrPointer;
    // All lengths are checked before the first request, so a wrong array changes nothing on the
    // controller. A null data pointer marks a table as absent and is let through; a table that is
    // present but too short is refused.
    for (const auto& other : others)
        if (other.data() != nullptr && other.size() < static_cast<std::size_t>(n)) return host::kErrArraySizeOrPointer;
    // The first table needs one element more than the others because its count is stored at index
    // 0. With a count of 3 it is sized 4 and gets elements 0 to 3, while each other table is sized
    // 3 and starts directly with its first value.
    int16_t code = SetTableValue(axis, firstTable, n + 1);
    if (code == host::kErrSuccess) code = SetTableData(axis, firstTable, 0, tables_detail::Bits(counted.first(n + 1)));
    int16_t table = firstTable;
    for (const auto& other : others) {
        // The other tables use the numbers right after firstTable, so the order of the list must
        // match the table constants.
        ++table;
        if (code != host::kErrSuccess) return code;
        if (other.data() == nullptr) {
            code = SetTableValue(axis, table, 0);
            // The code of this step is checked at the top of the next round or after the loop.
            continue;
        }
        code = SetTableValue(axis, table, n);
        if (code == host::kErrSuccess) code = SetTableData(axis, table, 0, tables_detail::Bits(other.first(n)));
    }
    if (code != host::kErrSuccess) return code;
    // Sent last, and only when every table arrived, so the command never follows a partial
    // transfer.
    return SetParamNoIndex(command, axis);
}

// The forward array carries the count in element 0; the reverse array has values only and goes to
// table 6, right after table 5.
int16_t CICMFrontSequencer::PrecisionTable(int16_t axis, std::span<const float> forward, std::span<const float> reverse) {
    return SendCountedTables(axis, tables_detail::kTableForwardPrecision, forward, {reverse},
                             tables_detail::kKeywordPrecisionTable);
}

// Velocities and lengths must stay in this order: they land in tables 3 and 4, after the positions
// in table 2. Either may be absent, which sizes its table to 0.
int16_t CICMFrontSequencer::SplineTable(int16_t axis, std::span<const float> positions,
                                        std::span<const float> velocities, std::span<const float> lengths) {
    return SendCountedTables(axis, tables_detail::kTableSplinePositions, positions, {velocities, lengths},
                             tables_detail::kKeywordSplineTable);
}

// Positions go to table 0 with their count, lengths to table 1 without one.
int16_t CICMFrontSequencer::CamTable(int16_t axis, std::span<const float> positions, std::span<const float> lengths) {
    return SendCountedTables(axis, tables_detail::kTableCamPositions, positions, {lengths},
                             tables_detail::kKeywordCamTable);
}

// The entries after the count element, from the start segment on, into a segment table.
int16_t CICMFrontSequencer::SendSegments(int16_t axis, int16_t table, int32_t startSegment,
                                         std::span<const float> segments) {
    // The error names the third parameter, which is startSegment here and in both public callers.
    if (startSegment < 1) return host::kErrParameter3;
    const int32_t n = tables_detail::CountOf(segments);
    if (n < 0) return host::kErrArraySizeOrPointer;
    const int16_t code = SetTableValue(axis, table, n + 1);
    if (code != host::kErrSuccess) return code;
    // The count element is skipped, so for {3, a, b, c} and start segment 1 the values a, b and c
    // go to indexes 1, 2 and 3.
    return SetTableData(axis, table, startSegment, tables_detail::Bits(segments.subspan(1, static_cast<std::size_t>(n))));
}

// The table argument is relative: 0 to 2 select tables 8 to 10. From 11 on the cam segment tables
// begin.
int16_t CICMFrontSequencer::SplineSegment(int16_t axis, int16_t table, int32_t startSegment,
                                          std::span<const float> segments) {
    return SendSegments(axis, static_cast<int16_t>(table + tables_detail::kFirstSplineSegmentTable), startSegment,
                        segments);
}

// Here 0 and 1 select tables 11 and 12; table 13 is the one CamBoxData fills.
int16_t CICMFrontSequencer::CamSegment(int16_t axis, int16_t table, int32_t startSegment,
                                       std::span<const float> values) {
    return SendSegments(axis, static_cast<int16_t>(table + tables_detail::kFirstCamSegmentTable), startSegment,
                        values);
}

// The cam box number takes the place of the axis in the table requests. The table, count element
// included, is sized and filled before the request with output, source, channel and time is sent,
// and that request is skipped if either step fails.
int16_t CICMFrontSequencer::CamBoxData(int16_t camBox, int16_t output, int16_t source, int16_t channel, int16_t time,
                                       std::span<const float> values) {
    const int32_t n = tables_detail::CountOf(values);
    if (n < 0) return host::kErrArraySizeOrPointer;
    int16_t code = SetTableValue(camBox, tables_detail::kTableCamBox, n + 1);
    if (code == host::kErrSuccess)
        code = SetTableData(camBox, tables_detail::kTableCamBox, 0, tables_detail::Bits(values.first(n + 1)));
    if (code != host::kErrSuccess) return code;
    return WriteRequest(tables_detail::kKeywordCamBoxData,
                        {SignExtend16(camBox), SignExtend16(output), SignExtend16(source), SignExtend16(channel),
                         SignExtend16(time)},
                        false);
}

// The array is checked before any traffic, then the firmware build decides the sequence. The table
// always belongs to axis 0 and receives the count element together with the data.
int16_t CICMFrontSequencer::SetMultipleInterpolatedMoves(std::span<const float> data) {
    const int32_t count = tables_detail::CountOf(data);
    if (count < 0) return host::kErrArraySizeOrPointer;
    int32_t build = 0;
    int16_t code = GetParamNoIndex(tables_detail::kKeywordFirmwareBuild, CLongParam(&build));
    if (code != host::kErrSuccess) return code;
    const int32_t n = count + 1;
    const std::vector<int32_t> bits = tables_detail::Bits(data.first(static_cast<std::size_t>(n)));
    // From build 5302 on, sending the data is all that is done. Older builds need the table sized
    // first and the go command afterwards, each step only if the one before succeeded.
    if (build >= tables_detail::kFirstBuildWithDirectMultipleMoves)
        return SetTableData(0, tables_detail::kTableMultipleMoves, 0, bits);
    code = SetTableValue(0, tables_detail::kTableMultipleMoves, n);
    if (code == host::kErrSuccess) code = SetTableData(0, tables_detail::kTableMultipleMoves, 0, bits);
    if (code == host::kErrSuccess) code = SendCommand(tables_detail::kKeywordMultipleMovesGo, 0);
    return code;
}

int16_t CICMFrontSequencer::VectorA(int16_t count, const int16_t* axes, const float* positions) {
    // A negative count has to be caught before the cast to size_t below, which would turn it into
    // a huge length. With a count of 0 the pointers may be null.
    if (count < 0 || (count > 0 && (axes == nullptr || positions == nullptr))) return host::kErrArraySizeOrPointer;
    const auto bits = tables_detail::Bits(std::span<const float>(positions, static_cast<std::size_t>(count)));
    return TransactAxisValues(tables_detail::kKeywordVectorA, count, axes, bits.data());
}

// Same checks and conversion as VectorA; only the keyword differs.
int16_t CICMFrontSequencer::VectorR(int16_t count, const int16_t* axes, const float* positions) {
    if (count < 0 || (count > 0 && (axes == nullptr || positions == nullptr))) return host::kErrArraySizeOrPointer;
    const auto bits = tables_detail::Bits(std::span<const float>(positions, static_cast<std::size_t>(count)));
    return TransactAxisValues(tables_detail::kKeywordVectorR, count, axes, bits.data());
}

// Uses the retry, so a full move buffer delays the request instead of failing it at once.
int16_t CICMFrontSequencer::SetMovePulseOutX(int16_t nAxis, int16_t nChannel, int32_t value) {
    return WriteRequest(tables_detail::kKeywordMovePulseOutX,
                        {SignExtend16(nAxis), SignExtend16(nChannel), static_cast<uint32_t>(value)}, true);
}

// The BOOL goes out as a whole word with the value the caller gave; it is not reduced to 0 or 1.
int16_t CICMFrontSequencer::SetMoveOutX(int16_t nAxis, int16_t nChannel, BOOL value) {
    return WriteRequest(tables_detail::kKeywordMoveOutX,
                        {SignExtend16(nAxis), SignExtend16(nChannel), static_cast<uint32_t>(value)}, true);
}

// Addresses an output bank where SetMoveOutX takes a channel; the value is sent unchanged as one
// word.
int16_t CICMFrontSequencer::SetMoveOut(int16_t nAxis, int16_t nOutputBank, int32_t value) {
    return WriteRequest(tables_detail::kKeywordMoveOut,
                        {SignExtend16(nAxis), SignExtend16(nOutputBank), static_cast<uint32_t>(value)}, true);
}

// The answer is the return code itself, as no reply data is read. There is no retry, so a refusal
// comes straight back to the caller.
int16_t CICMFrontSequencer::GetOkToLoadMove(std::span<const int16_t> axes) {
    if (axes.size() > static_cast<std::size_t>(tables_detail::kMaxOkToLoadAxes)) return host::kErrArraySizeOrPointer;
    // Unused places stay 0. Axes {0, 2} give the words 2, 0, 2 and then ten zeros, and the leading
    // count tells axis 0 from an unused place.
    std::vector<uint32_t> words(tables_detail::kMaxOkToLoadAxes + 1, 0);
    words[0] = static_cast<uint32_t>(axes.size());
    for (std::size_t i = 0; i < axes.size(); ++i) words[1 + i] = SignExtend16(axes[i]);
    return WriteRequest(tables_detail::kKeywordOkToLoadMove, words, false);
}

// The preset calls are sent once, without the retry used for circles and helixes. The words must
// keep the order axis, preset, move, speed, acceleration, deceleration.
int16_t CICMFrontSequencer::PresetMoveA(int16_t nAxis, int16_t nPreset, float fMove, float fSpeed, float fAccel,
                                        float fDecel) {
    return WriteRequest(tables_detail::kKeywordPresetMoveA,
                        {SignExtend16(nAxis), SignExtend16(nPreset), FloatBits(fMove), FloatBits(fSpeed),
                         FloatBits(fAccel), FloatBits(fDecel)},
                        false);
}

// Same word layout as PresetMoveA under another keyword.
int16_t CICMFrontSequencer::PresetMoveR(int16_t nAxis, int16_t nPreset, float fMove, float fSpeed, float fAccel,
                                        float fDecel) {
    return WriteRequest(tables_detail::kKeywordPresetMoveR,
                        {SignExtend16(nAxis), SignExtend16(nPreset), FloatBits(fMove), FloatBits(fSpeed),
                         FloatBits(fAccel), FloatBits(fDecel)},
                        false);
}

// One word shorter than the preset moves, since there is no move value.
int16_t CICMFrontSequencer::PresetJog(int16_t nAxis, int16_t nPreset, float fSpeed, float fAccel, float fDecel) {
    return WriteRequest(tables_detail::kKeywordPresetJog,
                        {SignExtend16(nAxis), SignExtend16(nPreset), FloatBits(fSpeed), FloatBits(fAccel),
                         FloatBits(fDecel)},
                        false);
}

// The mode is an integer and is widened like the axis; only the three values after it are float
// bits.
int16_t CICMFrontSequencer::PresetHome(int16_t nAxis, int16_t nPreset, int16_t nMode, float fSpeed, float fAccel,
                                       float fDecel) {
    return WriteRequest(tables_detail::kKeywordPresetHome,
                        {SignExtend16(nAxis), SignExtend16(nPreset), SignExtend16(nMode), FloatBits(fSpeed),
                         FloatBits(fAccel), FloatBits(fDecel)},
                        false);
}

int16_t CICMFrontSequencer::PresetSpeedRef(int16_t nAxis, int16_t nPreset, float fSpeed, float fAccel, float fDecel) {
    return WriteRequest(tables_detail::kKeywordPresetSpeedRef,
                        {SignExtend16(nAxis), SignExtend16(nPreset), FloatBits(fSpeed), FloatBits(fAccel),
                         FloatBits(fDecel)},
                        false);
}

// Same layout as PresetSpeedRef, with the torque in the place of the speed.
int16_t CICMFrontSequencer::PresetTorqueRef(int16_t nAxis, int16_t nPreset, float fTorque, float fAccel,
                                            float fDecel) {
    return WriteRequest(tables_detail::kKeywordPresetTorqueRef,
                        {SignExtend16(nAxis), SignExtend16(nPreset), FloatBits(fTorque), FloatBits(fAccel),
                         FloatBits(fDecel)},
                        false);
}

// Sent with retry, so the call may wait while the move buffer is full. Both axis numbers come
// before the float words.
int16_t CICMFrontSequencer::CircleA(int16_t nXAxis, int16_t nYAxis, float fXCentre, float fYCentre, float fAngle) {
    return WriteRequest(tables_detail::kKeywordCircleA,
                        {SignExtend16(nXAxis), SignExtend16(nYAxis), FloatBits(fXCentre), FloatBits(fYCentre),
                         FloatBits(fAngle)},
                        true);
}

int16_t CICMFrontSequencer::CircleR(int16_t nXAxis, int16_t nYAxis, float fXCentre, float fYCentre, float fAngle) {
    return WriteRequest(tables_detail::kKeywordCircleR,
                        {SignExtend16(nXAxis), SignExtend16(nYAxis), FloatBits(fXCentre), FloatBits(fYCentre),
                         FloatBits(fAngle)},
                        true);
}

// Extends the circle layout: the third axis follows the other two, and its position is the last
// word, after the angle.
int16_t CICMFrontSequencer::HelixA(int16_t nXAxis, int16_t nYAxis, int16_t nZAxis, float fXCentre, float fYCentre,
                                   float fAngle, float fZPos) {
    return WriteRequest(tables_detail::kKeywordHelixA,
                        {SignExtend16(nXAxis), SignExtend16(nYAxis), SignExtend16(nZAxis), FloatBits(fXCentre),
                         FloatBits(fYCentre), FloatBits(fAngle), FloatBits(fZPos)},
                        true);
}

// Same seven words as HelixA under the keyword of the R form.
int16_t CICMFrontSequencer::HelixR(int16_t nXAxis, int16_t nYAxis, int16_t nZAxis, float fXCentre, float fYCentre,
                                   float fAngle, float fZPos) {
    return WriteRequest(tables_detail::kKeywordHelixR,
                        {SignExtend16(nXAxis), SignExtend16(nYAxis), SignExtend16(nZAxis), FloatBits(fXCentre),
                         FloatBits(fYCentre), FloatBits(fAngle), FloatBits(fZPos)},
                        true);
}

}  // namespace vm::vorn
