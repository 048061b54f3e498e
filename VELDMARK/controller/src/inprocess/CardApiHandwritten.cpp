// The members of the card API family that do more than one plain request: retried moves, axis
// lists, tables, records, texts, two-step parameter access, ranges and fallbacks.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "VELDMARK/controller/inprocess/CController.h"
#include "VELDMARK/controller/inprocess/TVXSync.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace host = vm::host;

namespace {

constexpr uint16_t kCancelledByUser = 1053;
constexpr uint16_t kParameterBusy = 92;
constexpr uint16_t kNotEnoughMemory = host::kErrNotEnoughMemory;
constexpr int kTextWords = 20;
// Api411 sends the text plus two more words, so 16381 characters make 16383 words or 65532 bytes,
// the most whole words a 16-bit byte count can hold.
constexpr size_t kMaxTextChars = 16381;
// This gives 16383 words; one more would be 65536 bytes, which wraps to 0 in the 16-bit reply byte
// count.
constexpr int16_t kMaxReplyWords = 0xFFFF / 4;

// A table's announced number of entries: element 0 truncated toward zero.
int32_t Entries(std::span<const float> table) { return static_cast<int32_t>(std::trunc(table[0])); }
// The element count a table sent whole declares in its request word: element 0 + 1.0 truncated.
uint32_t WholeCountWord(std::span<const float> table) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(table[0] + 1.0f)));
}

// Whether a table holds the `extra` + n elements it is to send (n announced by element 0).
bool Holds(std::span<const float> table, int32_t extra) {
  if (table.empty()) return false;
  // The sum is taken in 64 bits so that adding extra to a huge announced number can't overflow.
  // With element 0 at 5.0 and extra 1, the table must have at least 6 elements.
  const int64_t needed = int64_t{Entries(table)} + extra;
  return needed <= 0 || static_cast<size_t>(needed) <= table.size();
}

void Segment(TVXRequest& r, int i, std::span<const float> values, int32_t length) {
  r.segments[i] = values;
  r.segmentLengths[i] = static_cast<int16_t>(length);
}

// The record keeps views of words and reply, so both arrays must outlive the Transact call. The
// byte counts come from the word counts: four words declare 16 bytes.
TVXRequest Record(uint16_t code, std::span<const uint32_t> words, std::span<uint32_t> reply = {}) {
  TVXRequest r;
  r.function = MakeCardFnCode(code);
  r.requestBytes = static_cast<uint16_t>(words.size() * 4);
  r.request = words;
  r.replyBytes = static_cast<uint16_t>(reply.size() * 4);
  r.reply = reply;
  return r;
}

// Holds a lock's ICM channel for its whole scope.
class HoldRequests {
 public:
  // A null lock is accepted and makes the whole scope a no-op.
  explicit HoldRequests(CSynchronisation* sync) : m_sync(sync) {
    if (m_sync) m_sync->LockICM();
  }
  ~HoldRequests() {
    if (m_sync) m_sync->UnlockICM();
  }
  HoldRequests(const HoldRequests&) = delete;
  HoldRequests& operator=(const HoldRequests&) = delete;

 private:
  CSynchronisation* m_sync;
};

}  // namespace

uint16_t CController::PlainTransact(uint16_t code, std::span<const uint32_t> words, std::span<uint32_t> reply,
                                    int32_t flag) {
  return static_cast<uint16_t>(Transact(Record(code, words, reply), flag));
}

// No bound on the attempts, as the card drains its buffer at its own pace; a short pause between
// them leaves the processor to others, and the abort callback is the way out.
uint16_t CController::Retrying(const TVXRequest& request) {
  // The abort callback is asked before each attempt, the first included, so a cancelled move may
  // not reach the card at all. Any result other than a full buffer, success or failure, ends the
  // loop.
  for (bool first = true;; first = false) {
    if (!first) vm::sys::SleepMs(1);
    if (m_abortCallback && (AskAbort() & 0xFFFF) != 0) return kCancelledByUser;
    const uint16_t result = static_cast<uint16_t>(Transact(request, 0));
    if (result != host::kErrMoveBufferFull) return result;
  }
}

// The request is the count followed by axis and value pairs: for axes 1 and 3, words[1] and
// words[2] hold axis 1 and its value, words[3] and words[4] axis 3 and its value. The array is
// sent at full length whatever the count, with zeros in the unused pairs.
uint16_t CController::TransactAxisValues(uint16_t code, int16_t count, std::span<const int16_t> axes,
                                         std::span<const float> values) {
  if (count > kMaxAxes || (count > 0 && (axes.size() < static_cast<size_t>(count) ||
                                         values.size() < static_cast<size_t>(count))))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  uint32_t words[1 + 2 * kMaxAxes] = {WordH(count)};
  for (int i = 0; i < count; ++i) {
    words[1 + 2 * i] = WordH(axes[static_cast<size_t>(i)]);
    words[2 + 2 * i] = WordF(values[static_cast<size_t>(i)]);
  }
  return Retrying(Record(code, words));
}

uint16_t CController::Api420(int16_t count, std::span<const int16_t> axes, std::span<const float> values) {
  return TransactAxisValues(420, count, axes, values);
}

uint16_t CController::Api421(int16_t count, std::span<const int16_t> axes, std::span<const float> values) {
  return TransactAxisValues(421, count, axes, values);
}

// Like the other fixed-argument requests down to Api628, this goes through Retrying, so the call
// blocks while the buffer is full and can end with kCancelledByUser instead of a card result.
uint16_t CController::Api69(int16_t a, int16_t b, float x, float y, float z) {
  const uint32_t words[] = {WordH(a), WordH(b), WordF(x), WordF(y), WordF(z)};
  return Retrying(Record(69, words));
}

uint16_t CController::Api70(int16_t a, int16_t b, float x, float y, float z) {
  const uint32_t words[] = {WordH(a), WordH(b), WordF(x), WordF(y), WordF(z)};
  return Retrying(Record(70, words));
}

uint16_t CController::Api155(int16_t a, float value) {
  const uint32_t words[] = {WordH(a), WordF(value)};
  return Retrying(Record(155, words));
}

uint16_t CController::Api157(int16_t a, float value) {
  const uint32_t words[] = {WordH(a), WordF(value)};
  return Retrying(Record(157, words));
}

uint16_t CController::Api268(int16_t a, float value) {
  const uint32_t words[] = {WordH(a), WordF(value)};
  return Retrying(Record(268, words));
}

uint16_t CController::Api276(int16_t a, float value) {
  const uint32_t words[] = {WordH(a), WordF(value)};
  return Retrying(Record(276, words));
}

uint16_t CController::Api627(int16_t a, int16_t b, int16_t c, float w, float x, float y, float z) {
  const uint32_t words[] = {WordH(a), WordH(b), WordH(c), WordF(w), WordF(x), WordF(y), WordF(z)};
  return Retrying(Record(627, words));
}

uint16_t CController::Api628(int16_t a, int16_t b, int16_t c, float w, float x, float y, float z) {
  const uint32_t words[] = {WordH(a), WordH(b), WordH(c), WordF(w), WordF(x), WordF(y), WordF(z)};
  return Retrying(Record(628, words));
}

// ---- Written only on success ----

uint16_t CController::Api278(int16_t* value) {
  uint32_t reply[1] = {};
  const uint16_t result = PlainTransact(278, {}, reply, 0);
  if (result == 0) StoreS(value, reply[0]);
  return result;
}

uint16_t CController::Api300(int32_t* value) {
  uint32_t reply[1] = {};
  const uint16_t result = PlainTransact(300, {}, reply, 0);
  if (result == 0) StoreL(value, reply[0]);
  return result;
}

uint16_t CController::Api457(int16_t* length) {
  uint32_t reply[1] = {};
  const uint16_t result = PlainTransact(457, {}, reply, 0);
  if (result == 0) StoreS(length, reply[0]);
  return result;
}

// ---- Axis lists ----

uint16_t CController::Api168(int16_t count, std::span<const int16_t> axes) {
  if (count > kMaxAxes || (count > 0 && axes.size() < static_cast<size_t>(count)))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  uint32_t words[1 + kMaxAxes] = {WordH(count)};
  for (int i = 0; i < count; ++i) words[1 + i] = WordH(axes[static_cast<size_t>(i)]);
  return PlainTransact(168, words, {}, 0);
}

uint16_t CController::Api291(int32_t* free, int16_t count, std::span<const int16_t> axes) {
  if (count > kMaxAxes || (count > 0 && axes.size() < static_cast<size_t>(count)))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  uint32_t words[1 + kMaxAxes] = {WordH(count)};
  for (int i = 0; i < count; ++i) words[1 + i] = WordH(axes[static_cast<size_t>(i)]);
  uint32_t reply[1] = {};
  const uint16_t result = PlainTransact(291, words, reply, 0);
  // Unlike the three readers above, this stores the reply word whatever the result; the word
  // starts at 0, so check the result before using free.
  StoreX(free, reply[0]);
  return result;
}

// ---- Tables ----

uint16_t CController::Api49(int16_t a, int16_t b, int16_t c, std::span<const float> table) {
  if (!Holds(table, 1)) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const uint32_t words[] = {WordH(a), WordH(b), WordH(c), WholeCountWord(table)};
  TVXRequest r = Record(49, words);
  r.segmentCount = 1;
  Segment(r, 0, table, Entries(table) + 1);
  return static_cast<uint16_t>(Transact(r, 0));
}

uint16_t CController::Api388(int16_t a, int16_t b, int16_t c, std::span<const float> table) {
  if (!Holds(table, 1)) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const uint32_t words[] = {WordH(a), WordH(b), WordH(c), WholeCountWord(table)};
  TVXRequest r = Record(388, words);
  r.segmentCount = 1;
  Segment(r, 0, table, Entries(table) + 1);
  return static_cast<uint16_t>(Transact(r, 0));
}

// The second table is optional: an empty one, or one whose first element is negative, is left out
// and the request has one segment. It carries no count of its own and borrows n from the first
// table, so for n = 3 the segments are 4 and 3 floats long.
uint16_t CController::Api52(int16_t a, std::span<const float> table, std::span<const float> second) {
  if (!Holds(table, 1)) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const int32_t n = Entries(table);
  const bool withSecond = !second.empty() && second[0] >= 0.0f;
  if (withSecond && n > 0 && second.size() < static_cast<size_t>(n))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const uint32_t words[] = {WordH(a)};
  TVXRequest r = Record(52, words);
  r.segmentCount = withSecond ? 2 : 1;
  Segment(r, 0, table, n + 1);
  if (withSecond) Segment(r, 1, second, n);
  return static_cast<uint16_t>(Transact(r, 0));
}

// Here a non-empty second table is sent even if its first element is negative, and the third
// request word tells the card whether it follows.
uint16_t CController::Api317(int16_t a, std::span<const float> table, std::span<const float> second) {
  if (!Holds(table, 1)) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const int32_t n = Entries(table);
  const bool withSecond = !second.empty();
  if (withSecond && n > 0 && second.size() < static_cast<size_t>(n))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const uint32_t words[] = {WordH(a), WholeCountWord(table), withSecond ? 1u : 0u};
  TVXRequest r = Record(317, words);
  r.segmentCount = withSecond ? 2 : 1;
  Segment(r, 0, table, n + 1);
  if (withSecond) Segment(r, 1, second, n);
  return static_cast<uint16_t>(Transact(r, 0));
}

uint16_t CController::Api393(int16_t a, std::span<const float> table, std::span<const float> second,
                             std::span<const float> third) {
  if (!Holds(table, 1)) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const int32_t n = Entries(table);
  const bool withThird = !third.empty() && third[0] >= 0.0f;
  if ((!second.empty() && n > 0 && second.size() < static_cast<size_t>(n)) ||
      (withThird && n > 0 && third.size() < static_cast<size_t>(n)))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const uint32_t words[] = {WordH(a)};
  TVXRequest r = Record(393, words);
  // Three segments are declared in every case; a missing table becomes one of length 0, so the
  // others keep their positions. The second counts as missing when empty, the third also when its
  // first element is negative.
  r.segmentCount = 3;
  Segment(r, 0, table, n + 1);
  Segment(r, 1, second, second.empty() ? 0 : n);
  Segment(r, 2, third, withThird ? n : 0);
  return static_cast<uint16_t>(Transact(r, 0));
}

uint16_t CController::Api633(std::span<const float> table) {
  // Element 0 is counted in the announced number here: 6.0 sends six floats, itself among them,
  // hence extra 0 rather than 1.
  if (!Holds(table, 0)) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  TVXRequest r = Record(633, {});
  r.segmentCount = 1;
  Segment(r, 0, table, Entries(table));
  return static_cast<uint16_t>(Transact(r, 0));
}

// ---- Records ----

uint16_t CController::Api15(Record26& record) { return PlainTransact(15, {}, record, 0); }

uint16_t CController::Api16(const Record26& record) {
  const Record26 words = record;
  return PlainTransact(16, words, {}, 0);
}

// The 26 reply words pack into 35 bytes: three words as 4 little-endian bytes each, 12 in all,
// then the low byte of each of the other 23, the last at index 34. The record is overwritten even
// when the request fails.
uint16_t CController::Api359(int16_t a, Record35& record) {
  const uint32_t words[] = {WordH(a)};
  uint32_t reply[26] = {};
  const uint16_t result = PlainTransact(359, words, reply, 0);
  for (size_t i = 0; i < 3; ++i) host::PutWordLE(&record[4 * i], reply[i]);
  for (size_t i = 3; i < 26; ++i) record[12 + (i - 3)] = static_cast<uint8_t>(reply[i] & 0xFF);
  return result;
}

uint16_t CController::Api601(int16_t a, int16_t b, std::array<int16_t, 8>& values) {
  const uint32_t words[] = {WordH(a), WordH(b)};
  uint32_t reply[8] = {};
  const uint16_t result = PlainTransact(601, words, reply, 0);
  for (size_t i = 0; i < 8; ++i) StoreS(&values[i], reply[i]);
  return result;
}

// ---- Parameters ----

uint16_t CController::ReadParameter(int16_t parameter, float selector, float* value) {
  // Request 501 names the parameter and 500 collects its value, so the channel is held across
  // both; otherwise another request through the same lock could come between the two steps.
  HoldRequests hold(RequestSync());
  // The 1 marks a read, where WriteParameter sends 0. The selector goes as its plain IEEE bit
  // pattern, since request words are not converted the way segment floats are.
  const uint32_t words[] = {WordH(parameter), 1, std::bit_cast<uint32_t>(selector), 0};
  uint16_t result = PlainTransact(501, words, {}, 0);
  if (result != 0) return result;
  // Request 500 is repeated while the card answers busy. The caller's value is written on each
  // pass, so it counts only once the result is 0.
  do {
    uint32_t reply[1] = {};
    result = PlainTransact(500, {}, reply, 0);
    if (value) *value = std::bit_cast<float>(reply[0]);
  } while (result == kParameterBusy);
  return result;
}

// The value travels in the fourth word of 501; 500 is then repeated to learn the outcome, and its
// reply word is dropped.
uint16_t CController::WriteParameter(int16_t parameter, float selector, float value) {
  HoldRequests hold(RequestSync());
  const uint32_t words[] = {WordH(parameter), 0, std::bit_cast<uint32_t>(selector), std::bit_cast<uint32_t>(value)};
  uint16_t result = PlainTransact(501, words, {}, 0);
  if (result != 0) return result;
  do {
    uint32_t reply[1] = {};
    result = PlainTransact(500, {}, reply, 0);
  } while (result == kParameterBusy);
  return result;
}

uint16_t CController::ReadParameterAsShort(int16_t parameter, int16_t* value) {
  float f = 0;
  const uint16_t result = ReadParameter(parameter, 0.0f, &f);
  // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (result == 0 && value) *value = static_cast<int16_t>(std::trunc(f));
  return result;
}

uint16_t CController::WriteParameterFromShort(int16_t parameter, int16_t value) {
  // The number travels as the selector, with 0 as the value; Api604 writes parameter 75 in the
  // same form.
  return WriteParameter(parameter, static_cast<float>(value), 0.0f);
}

uint16_t CController::ReadParameter61(int16_t a, float* value) {
  return ReadParameter(61, static_cast<float>(a), value);
}

uint16_t CController::WriteParameter61(int16_t a, float value) {
  return WriteParameter(61, static_cast<float>(a), value);
}

// ---- Texts ----

uint16_t CController::Api507(std::span<char> text) {
  if (text.size() < static_cast<size_t>(kTextWords)) return static_cast<uint16_t>(host::kErrStringNotTerminated);
  std::vector<uint32_t> buffer;
  try {
    buffer.assign(kTextWords, 0);
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  const uint16_t result = PlainTransact(507, {}, buffer, 0);
  size_t n = 0;
  // Stopping after 19 characters leaves room for the terminator even when the card fills all
  // twenty words. The text is written after a failure too.
  while (n < kTextWords - 1 && buffer[n] != 0) {
    text[n] = static_cast<char>(buffer[n] & 0xFF);
    ++n;
  }
  text[n] = '\0';
  return result;
}

uint16_t CController::Api508(std::string_view text) {
  std::vector<uint32_t> buffer;
  try {
    buffer.assign(kTextWords, 0);
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  // Longer text is cut to 19 characters without an error, and the last word stays 0 as the
  // terminator.
  const size_t n = std::min<size_t>(text.size(), kTextWords - 1);
  // Characters are sign-extended to 32 bits: byte 0xE9 goes out as 0xFFFFFFE9.
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  return PlainTransact(508, buffer, {}, 0);
}

uint16_t CController::Api411(int16_t a, int16_t* value, std::string_view text) {
  if (text.size() > kMaxTextChars) return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  std::vector<uint32_t> buffer;
  try {
    buffer.assign(text.size() + 2, 0);
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  buffer[0] = WordH(a);
  for (size_t i = 0; i < text.size(); ++i)
    buffer[1 + i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  uint32_t reply[1] = {};
  const uint16_t result = PlainTransact(411, buffer, reply, 0);
  StoreS(value, reply[0]);
  return result;
}

// ---- Length and table, range, fallbacks ----

uint16_t CController::Api456(int16_t a, std::span<int32_t> out) {
  int16_t n = 0;
  if (const uint16_t result = Api457(&n)) return result;
  // The reply byte count is a 16-bit number: a longer table could not be asked for whole.
  if (n < 0 || n > kMaxReplyWords || out.size() < static_cast<size_t>(n))
    return static_cast<uint16_t>(host::kErrArraySizeOrPointer);
  const uint32_t words[] = {WordH(a), WordH(n)};
  // The reply goes straight into the caller's storage; the language allows int32_t objects to be
  // accessed as uint32_t. After a failure part of out may already be overwritten.
  std::span<uint32_t> reply(reinterpret_cast<uint32_t*>(out.data()), static_cast<size_t>(n));
  return PlainTransact(456, words, reply, 0);
}

uint16_t CController::Api281(int16_t a, int16_t b) {
  if (b != 0) {
    const uint32_t words[] = {WordH(a), WordH(b)};
    return PlainTransact(281, words, {}, 0);
  }
  // A b of 0 stands for a whole range, sent one request at a time: 2 to 126 when a is 1, otherwise
  // 1 to 63. The first failure ends the run, and the requests before it stay carried out.
  const int first = a == 1 ? 2 : 1, last = a == 1 ? 126 : 63;
  for (int i = first; i <= last; ++i) {
    const uint32_t words[] = {WordH(a), static_cast<uint32_t>(i)};
    if (const uint16_t result = PlainTransact(281, words, {}, 0)) return result;
  }
  return 0;
}

uint16_t CController::Api603(int16_t a, int32_t* value) {
  const uint32_t words[] = {0};
  uint32_t reply[1] = {};
  const uint16_t result = PlainTransact(603, words, reply, 0);
  // The result is put together from two sources: parameter 75 gives the bits from 5 up and the
  // reply the low ones. With 3.0 and a reply of 7, (3 << 5) | 7 is 103.
  if (result == 0) {
    float f = 0;
    const uint16_t read = ReadParameter(75, 0.0f, &f);
    if (read == 0 && value) *value = (static_cast<int32_t>(std::trunc(f)) << 5) | static_cast<int32_t>(reply[0]);
    return read;
  }
  // Any non-zero result of 603 leads here, and the caller then gets the result of 292 instead. The
  // argument a is used on this path alone.
  const uint32_t fallback[] = {WordH(a)};
  uint32_t answer[1] = {};
  const uint16_t again = PlainTransact(292, fallback, answer, 0);
  StoreL(value, answer[0]);
  return again;
}

uint16_t CController::Api604(int16_t a, int32_t value) {
  const uint32_t words[] = {0, WordW(value)};
  const uint16_t result = PlainTransact(604, words, {}, 0);
  // Bits 5 to 8 are written separately as parameter 75, the reverse of Api603: for 103, (103 >> 5)
  // & 15 is 3. A failure here is returned although 604 itself has already succeeded.
  if (result == 0) return WriteParameter(75, static_cast<float>((value >> 5) & 15), 0.0f);
  const uint32_t fallback[] = {WordH(a), WordW(value)};
  return PlainTransact(293, fallback, {}, 0);
}

uint16_t CController::Wait(int32_t ms) {
  // A negative number would turn into a huge unsigned one: -1 would sleep for 4294967295 ms, about
  // 49 days.
  if (ms < 0) return static_cast<uint16_t>(host::kErrParameterNegative);
  vm::sys::SleepMs(static_cast<uint32_t>(ms));
  return 0;
}

}  // namespace veld
