// The instruction list's records: chunks that never move, operands in place or out of line, and
// the compaction that closes the gaps removals leave.
#include "VornCompiler/InstructionList.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <new>
#include <type_traits>

#include "VornCompiler/Containers.h"
#include "VornCompiler/Modules.h"
#include "platform/sys/BulkMemory.h"

namespace vm::compiler {

namespace {

// A record's operand code is the operand kind less this (1 to 4), so it fits a byte.
constexpr int32_t kCodeBase = operandkind::Identifier - 1;

// Slots of these two kinds hold an index into texts_ in their value, while the other kinds hold
// the bits of the number itself.
bool IsText(int32_t operandKind) { return operandKind == operandkind::String || operandKind == operandkind::Identifier; }

}  // namespace

// The deleter of a chunk: the length must equal the one NewChunk mapped, or part of the mapping
// would stay behind.
void CInstructionList::ChunkUnmap::operator()(Record* chunk) const { munmap(chunk, kChunkSize * sizeof(Record)); }

CInstructionList::Chunk CInstructionList::NewChunk() {
  // The records are written before they are read: fresh pages hold them as they are.
  static_assert(std::is_trivial_v<Record>);
  // No constructor runs on the mapped records, which the assertion above allows. mmap reports
  // failure as MAP_FAILED, not null, hence the test that follows.
  void* mapped = mmap(nullptr, kChunkSize * sizeof(Record), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  return Chunk(static_cast<Record*>(mapped));
}

CInstructionList::CInstructionList() = default;
CInstructionList::~CInstructionList() = default;

// The kind is stored in 16 bits, so a value outside 0 to 0xFFFF throws before anything changes.
// The returned index stays good until Compact moves the record or the list is emptied.
int32_t CInstructionList::Append(int32_t kind) {
  if (kind < 0 || kind > 0xFFFF) ThrowInternal("Instruction kind out of range");
  // A chunk is added only at a chunk boundary that has none yet. With size_ at kChunkSize and one
  // chunk, the shift gives 1 and a second is mapped; after Restart kept the first chunk, it gives
  // 0 against a count of 1 and that chunk is filled again.
  if ((size_ & (kChunkSize - 1)) == 0 && static_cast<size_t>(size_ >> kChunkBits) == chunks_.size()) {
    chunks_.push_back(NewChunk());
    if (chunks_.size() > 1) vm::sys::PrepareBulkWrite(chunks_.back().get(), kChunkSize * sizeof(Record));
  }
  const int32_t index = size_++;
  At(index) = Record{static_cast<uint16_t>(kind), kNone, 0, 0};
  // A high-water mark of the records written in the first chunk. Restart lets it outlive the unit,
  // because pages touched by an earlier, longer unit are still held.
  if (size_ > firstChunkFilled_ && size_ <= kChunkSize) firstChunkFilled_ = size_;
  return index;
}

void CInstructionList::SetAddress(int32_t index, int32_t address) {
  // Addresses are kept apart from the records and grow only when one is set; the records between
  // that have none read -1. The index must be below size_, the length grown to.
  if (static_cast<size_t>(index) >= addresses_.size()) addresses_.resize(static_cast<size_t>(size_), -1);
  addresses_[static_cast<size_t>(index)] = address;
}

int32_t CInstructionList::Append(const CInstruction& instruction) {
  const int32_t index = Append(instruction.InstructionKind());
  for (int32_t i = 0; i < instruction.OperandCount(); ++i) AddOperand(index, *instruction.Operand(i));
  return index;
}

// Starts after the index given, so -1 finds the first record that is not removed.
int32_t CInstructionList::Next(int32_t index) const {
  for (++index; index < size_; ++index) {
    if ((At(index).flags & kRemoved) == 0) return index;
  }
  return kNoInstruction;
}

// The mirror of Next: passing the list's size finds the last record that is not removed.
int32_t CInstructionList::Previous(int32_t index) const {
  for (--index; index >= 0; --index) {
    if ((At(index).flags & kRemoved) == 0) return index;
  }
  return kNoInstruction;
}

void CInstructionList::SetKind(int32_t index, int32_t kind) {
  if (kind < 0 || kind > 0xFFFF) ThrowInternal("Instruction kind out of range");
  At(index).kind = static_cast<uint16_t>(kind);
}

int32_t CInstructionList::OperandCount(int32_t index) const {
  const Record& record = At(index);
  if (record.operand == kNone) return 0;
  if (record.operand == kIntegerPair) return 2;
  if (record.operand != kOutOfLine) return 1;
  // The slot that heads an out-of-line run holds the operand count in its kind field; the operands
  // follow it.
  return outOfLine_[record.value].kind;
}

// The one place that decodes the storage forms for reading; the typed readers below go through it.
// An operand that is not there gives {0, 0} instead of an error.
CInstructionList::Slot CInstructionList::OperandSlot(int32_t index, int32_t operand) const {
  const Record& record = At(index);
  if (record.operand == kNone || operand < 0) return {0, 0};
  if (record.operand == kIntegerPair) {
    if (operand > 1) return {0, 0};
    // A pair packs as first + second * kPairFirstLimit, so 5 and 3 are read back as the remainder
    // 5 and the quotient 3.
    return {operandkind::Integer, operand == 0 ? record.value % kPairFirstLimit : record.value / kPairFirstLimit};
  }
  if (record.operand != kOutOfLine) return operand == 0 ? Slot{record.operand + kCodeBase, record.value} : Slot{0, 0};
  if (operand >= outOfLine_[record.value].kind) return {0, 0};
  return outOfLine_[record.value + 1 + static_cast<uint32_t>(operand)];
}

int32_t CInstructionList::OperandKind(int32_t index, int32_t operand) const { return OperandSlot(index, operand).kind; }

// A missing operand and one of another kind both give 0, the same as a stored zero; OperandKind
// tells them apart.
int32_t CInstructionList::IntOperand(int32_t index, int32_t operand) const {
  const Slot slot = OperandSlot(index, operand);
  return slot.kind == operandkind::Integer ? static_cast<int32_t>(slot.value) : 0;
}

float CInstructionList::FloatOperand(int32_t index, int32_t operand) const {
  const Slot slot = OperandSlot(index, operand);
  return slot.kind == operandkind::Float ? std::bit_cast<float>(slot.value) : 0.0f;
}

// The view is into texts_, which Clear and Restart empty, so it must not be kept past either.
std::string_view CInstructionList::TextOperand(int32_t index, int32_t operand) const {
  const Slot slot = OperandSlot(index, operand);
  return IsText(slot.kind) ? texts_.At(slot.value) : std::string_view();
}

COperand CInstructionList::Operand(int32_t index, int32_t operand) const {
  const Slot slot = OperandSlot(index, operand);
  switch (slot.kind) {
    case operandkind::Integer: return COperand::Integer(static_cast<int32_t>(slot.value));
    case operandkind::Float: return COperand::Float(std::bit_cast<float>(slot.value));
    case operandkind::String:
    case operandkind::Identifier: return COperand(slot.kind, std::string(texts_.At(slot.value)));
    default: return COperand();
  }
}

// Only an integer pair is unpacked here; a record in any other form is left as it is. The new run
// is the last one, so a following PushOperand can extend it in place.
void CInstructionList::MoveOutOfLine(Record& record) {
  if (record.operand != kIntegerPair) return;
  const uint32_t value = record.value;
  record.operand = kOutOfLine;
  record.value = static_cast<uint32_t>(outOfLine_.size());
  outOfLine_.push_back({2, 0});
  outOfLine_.push_back({operandkind::Integer, value % kPairFirstLimit});
  outOfLine_.push_back({operandkind::Integer, value / kPairFirstLimit});
}

// A record goes from no operand to one in place, then to a packed pair or an out-of-line run.
// Adding 5, 3 and 9 stores 5 in place, then 5 + 3 * kPairFirstLimit, then a run with count 3. The
// record reference holds throughout, since growing outOfLine_ does not move the chunks.
void CInstructionList::PushOperand(int32_t index, Slot slot) {
  Record& record = At(index);
  if (record.operand == kNone) {
    record.operand = static_cast<uint8_t>(slot.kind - kCodeBase);
    record.value = slot.value;
    return;
  }
  if (record.operand == kIntegerPair) MoveOutOfLine(record);
  // The limits are compared unsigned: -1 arrives as 0xFFFFFFFF, fails the test and goes out of
  // line, so a pair never has to restore a sign.
  if (record.operand == operandkind::Integer - kCodeBase && slot.kind == operandkind::Integer &&
      record.value < kPairFirstLimit && slot.value < kPairSecondLimit) {
    record.operand = kIntegerPair;
    record.value += slot.value * kPairFirstLimit;
    return;
  }
  if (record.operand != kOutOfLine) {
    // The second operand: the first moves out of line with it.
    const Slot first{record.operand + kCodeBase, record.value};
    record.operand = kOutOfLine;
    record.value = static_cast<uint32_t>(outOfLine_.size());
    outOfLine_.push_back({2, 0});
    outOfLine_.push_back(first);
    outOfLine_.push_back(slot);
    return;
  }
  const uint32_t run = record.value;
  const auto count = static_cast<uint32_t>(outOfLine_[run].kind);
  // The test also fails for a last run that lost an operand. A run at 0 with count 3 ends at slot
  // 4; after a removal 0 + 1 + 2 is 3, not 4, so the next operand copies the run to the end.
  if (run + 1 + count == outOfLine_.size()) {
    // The run is the last one (the instruction being built): it grows in place.
    outOfLine_.push_back(slot);
  } else {
    // A run in the middle moves to the end; its old slots stay unused.
    record.value = static_cast<uint32_t>(outOfLine_.size());
    // The old count is written here, because the increment after both branches adds the new
    // operand through record.value.
    outOfLine_.push_back({static_cast<int32_t>(count), 0});
    for (uint32_t i = 0; i < count; ++i) outOfLine_.push_back(outOfLine_[run + 1 + i]);
    outOfLine_.push_back(slot);
  }
  ++outOfLine_[record.value].kind;
}

// Replaces an existing operand, whose kind may change; it cannot add one, and an index outside the
// count throws.
void CInstructionList::SetOperand(int32_t index, int32_t operand, Slot slot) {
  Record& record = At(index);
  if (operand < 0 || operand >= OperandCount(index)) ThrowInternal(containers_detail::kStackIndex);
  if (record.operand == kIntegerPair) {
    const uint32_t limit = operand == 0 ? kPairFirstLimit : kPairSecondLimit;
    // A new value that still fits its half is repacked with the other half unchanged. Anything
    // else unpacks the pair first, and the write then lands in the new run.
    if (slot.kind == operandkind::Integer && slot.value < limit) {
      const uint32_t first = operand == 0 ? slot.value : record.value % kPairFirstLimit;
      const uint32_t second = operand == 1 ? slot.value : record.value / kPairFirstLimit;
      record.value = first + second * kPairFirstLimit;
      return;
    }
    MoveOutOfLine(record);
  }
  if (record.operand != kOutOfLine) {
    record.operand = static_cast<uint8_t>(slot.kind - kCodeBase);
    record.value = slot.value;
  } else {
    outOfLine_[record.value + 1 + static_cast<uint32_t>(operand)] = slot;
  }
}

void CInstructionList::AddOperand(int32_t index, const COperand& operand) {
  const int32_t kind = operand.OperandKind();
  if (IsText(kind)) {
    PushOperand(index, {kind, texts_.Add(operand.TextValue())});
  } else if (kind == operandkind::Float) {
    PushOperand(index, {kind, std::bit_cast<uint32_t>(operand.FloatValue())});
  } else if (kind == operandkind::Integer) {
    PushOperand(index, {kind, static_cast<uint32_t>(operand.IntValue())});
  } else {
    // Only the four known kinds can be stored, since the in-place code is computed from the kind.
    ThrowInternal("Operand kind unknown");
  }
}

void CInstructionList::AddIntOperand(int32_t index, int32_t value) {
  PushOperand(index, {operandkind::Integer, static_cast<uint32_t>(value)});
}

void CInstructionList::AddFloatOperand(int32_t index, float value) {
  PushOperand(index, {operandkind::Float, std::bit_cast<uint32_t>(value)});
}

void CInstructionList::AddStringOperand(int32_t index, std::string_view text) {
  PushOperand(index, {operandkind::String, texts_.Add(text)});
}

void CInstructionList::SetIntOperand(int32_t index, int32_t operand, int32_t value) {
  SetOperand(index, operand, {operandkind::Integer, static_cast<uint32_t>(value)});
}

void CInstructionList::SetFloatOperand(int32_t index, int32_t operand, float value) {
  SetOperand(index, operand, {operandkind::Float, std::bit_cast<uint32_t>(value)});
}

// Later operands move down by one, so a caller removing several should go from the last to the
// first or allow for the shift.
void CInstructionList::RemoveOperand(int32_t index, int32_t operand) {
  Record& record = At(index);
  const int32_t count = OperandCount(index);
  if (operand < 0 || operand >= count) ThrowInternal(containers_detail::kStackIndex);
  if (record.operand == kIntegerPair) {
    // The other stays, alone in place.
    record.value = operand == 0 ? record.value / kPairFirstLimit : record.value % kPairFirstLimit;
    record.operand = static_cast<uint8_t>(operandkind::Integer - kCodeBase);
    return;
  }
  if (record.operand != kOutOfLine) {
    record.operand = kNone;
    record.value = 0;
    return;
  }
  const uint32_t run = record.value;
  // Removing operand 1 of a, b, c copies c over b and lowers the count to 2. The slot at the end
  // stays unused, and the run stays out of line even when its count reaches 0.
  for (int32_t i = operand; i + 1 < count; ++i) {
    outOfLine_[run + 1 + static_cast<uint32_t>(i)] = outOfLine_[run + 2 + static_cast<uint32_t>(i)];
  }
  --outOfLine_[run].kind;
}

// The record is only flagged, so other indices hold until Compact. A second call returns early and
// keeps removed_ equal to the number of flagged records.
void CInstructionList::Remove(int32_t index) {
  Record& record = At(index);
  if ((record.flags & kRemoved) != 0) return;
  record.flags |= kRemoved;
  ++removed_;
}

// Slides the remaining records down in their order. With 1 and 3 of five removed, 2 becomes 1, 4
// becomes 2, and size_ ends at 3. It reads from record 0, so it must not follow a ReleaseBefore
// that gave chunks back.
void CInstructionList::Compact(const std::function<void(int32_t, int32_t)>& moved, int32_t movedKind) {
  if (removed_ == 0) return;
  int32_t kept = 0;
  for (int32_t i = 0; i < size_; ++i) {
    if ((At(i).flags & kRemoved) != 0) continue;
    if (kept != i) {
      // kept is below i here, so the record overwritten was removed or has already moved.
      // Out-of-line operands stay where they are, as the copied value still points to their run.
      At(kept) = At(i);
      if (static_cast<size_t>(kept) < addresses_.size()) addresses_[static_cast<size_t>(kept)] = Address(i);
      // The callback gets the old and new index only of records that moved, in ascending order,
      // and a negative movedKind admits all kinds. It runs while size_ still has its old value, so
      // it must not append.
      if (moved && (movedKind < 0 || At(kept).kind == movedKind)) moved(i, kept);
    }
    ++kept;
  }
  size_ = kept;
  if (addresses_.size() > static_cast<size_t>(kept)) addresses_.resize(static_cast<size_t>(kept));
  removed_ = 0;
  // The chunks beyond the last record go back.
  chunks_.resize(static_cast<size_t>((size_ + kChunkSize - 1) >> kChunkBits));
  // With no first chunk its mark starts over; otherwise the mark stays, since the pages above the
  // kept records were still written.
  if (chunks_.empty()) firstChunkFilled_ = 0;
}

// Only chunks wholly below the index are unmapped; the one holding it stays. Their entries remain
// as null pointers so later indices still find their chunk, and the records in them must not be
// read again.
void CInstructionList::ReleaseBefore(int32_t index) {
  const size_t whole = std::min(static_cast<size_t>(index >> kChunkBits), chunks_.size());
  for (; released_ < whole; ++released_) chunks_[released_].reset();
}

void CInstructionList::Clear() {
  // Swapping with an empty vector frees the capacity too, which clear() would keep; Restart is the
  // variant that keeps memory for reuse.
  std::vector<Chunk>().swap(chunks_);
  std::vector<Slot>().swap(outOfLine_);
  std::vector<int32_t>().swap(addresses_);
  texts_.Clear();
  size_ = 0;
  removed_ = 0;
  released_ = 0;
  firstChunkFilled_ = 0;
}

size_t CInstructionList::HeldBytes() const {
  constexpr size_t kPage = 4096;
  size_t bytes = outOfLine_.capacity() * sizeof(Slot) + addresses_.capacity() * sizeof(int32_t);
  for (size_t c = 0; c < chunks_.size(); ++c) {
    if (!chunks_[c]) continue;
    // Later chunks count whole, the first only by the pages its mark reaches, rounded up: one byte
    // past 4096 counts as 8192.
    bytes += c > 0 ? kChunkSize * sizeof(Record)
                   : (static_cast<size_t>(firstChunkFilled_) * sizeof(Record) + kPage - 1) / kPage * kPage;
  }
  return bytes;
}

void CInstructionList::Restart() {
  // A release always starts with chunk 0, so once anything was released there is no first chunk to
  // keep and the whole list goes.
  if (released_ > 0 || chunks_.size() > 1) chunks_.resize(released_ > 0 ? 0 : 1);
  // A unit far larger than those after it (a long main part) leaves none of its memory to them:
  // the first chunk's pages past the first few it filled go back to the system, and its operands'
  // list goes. The pages are given back lazily: the system takes them when it needs them, and
  // those the next unit writes first stay (a long main part's portions, each about as large as the
  // last, fill them again without a fault per page). Records are written before they are read,
  // so a page taken back, read as fresh, holds nothing that is read.
  const size_t filled = static_cast<size_t>(firstChunkFilled_) * sizeof(Record);
  constexpr size_t kKeptBytes = size_t{64} << 10;
  if (chunks_.empty()) {
    firstChunkFilled_ = 0;
  } else if (filled > kKeptBytes) {
    // madvise needs a page-aligned start: the mapping begins on a page, and 64 KiB is a whole
    // number of 4096-byte pages.
    std::byte* const past = reinterpret_cast<std::byte*>(chunks_.front().get()) + kKeptBytes;
    // Where the system refuses MADV_FREE, MADV_DONTNEED drops the pages at once instead.
    if (madvise(past, filled - kKeptBytes, MADV_FREE) != 0) madvise(past, filled - kKeptBytes, MADV_DONTNEED);
    firstChunkFilled_ = static_cast<int32_t>(kKeptBytes / sizeof(Record));
  }
  if (outOfLine_.capacity() * sizeof(Slot) > kKeptBytes) {
    std::vector<Slot>().swap(outOfLine_);
  } else {
    outOfLine_.clear();
  }
  // Emptied, not just left over, so that the next SetAddress fills with -1 and no address of the
  // last unit shows through.
  addresses_.clear();
  texts_.Clear();
  size_ = 0;
  removed_ = 0;
  released_ = 0;
}

}  // namespace vm::compiler
