// Assembly: the operand encoding of every instruction kind, the constant-pool forms of the literal
// pseudo-instructions, labels replaced by addresses, and the checks that keep a bad instruction
// from corrupting the words after it.
#include "VornCompiler/ObjectWriter.h"

#include <algorithm>
#include <bit>
#include <string>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ConstantPool.h"
#include "VornCompiler/InstructionKinds.h"
#include "VornCompiler/Listing.h"
#include "VornCompiler/ProgramTree.h"

namespace vm::compiler {

namespace {


constexpr int32_t kOperandBits = 24;
constexpr int64_t kOperandLimit = int64_t{1} << kOperandBits;  // unsigned 24 bits
constexpr int64_t kSignedLow = -(int64_t{1} << (kOperandBits - 1));
// memfill's count shares the operand with its flag in bit 23.
constexpr int64_t kFillLimit = int64_t{1} << 23;

bool In(int32_t k, int32_t low, int32_t high) { return k >= low && k <= high; }

// Kinds whose operand is their first operand's integer value.
bool TakesValue(int32_t k) {
  return In(k, 265, 270) || k == 272 || k == 280 || k == 287 || In(k, 291, 294) || In(k, 299, 306) ||
         In(k, 311, 317) || In(k, 323, 329) || k == 411 || k == 413 || In(k, 447, 449) || In(k, 482, 486) ||
         k == 488 || k == 489;
}

bool Unassemblable(int32_t k) {
  return k == 297 || k == 298 || k == 320 || k == 321 || In(k, 432, 444) || In(k, 474, 477);
}

uint32_t Opcode(int32_t k) { return static_cast<uint32_t>((k - 1) & 0xFF) << kOperandBits; }

std::string Printed(int32_t instruction, CCompiler& compiler) {
  return InstructionText(compiler.Program().Instructions(), instruction, compiler);
}

}  // namespace

void CObjectWriter::AssemblyError(const std::string& text) {
  auto diagnostic = std::make_unique<CGeneral>(kDiagInternal, text);
  diagnostic->SetLine(lastLine_);
  Report(std::move(diagnostic));
}

void CObjectWriter::Put(uint32_t word, bool emit) {
  if (!emit) return;
  code_.push_back(word);
  if (byUnits_ && code_.size() >= kUnitWordsHeld) SendUnitWords();
}

int32_t CObjectWriter::Constant(int32_t kind, uint32_t value, std::string_view text) {
  if (!byUnits_) {
    CConstantPool& pool = compiler_->ConstantPool();
    if (kind == operandkind::String) return pool.AddString(text);
    return kind == operandkind::Float ? pool.AddFloat(value) : pool.AddInteger(static_cast<int32_t>(value));
  }
  // The pool's indices follow the order the whole list meets its constants in, which only the
  // settled units give: a unit's code holds the constant's place in the staged ones till then.
  return StageConstant(kind, kind == operandkind::String ? stagedTexts_.Add(text) : value);
}

size_t CObjectWriter::ConstantSlot(int32_t kind, uint32_t value) const {
  const size_t mask = constantSlots_.size() - 1;
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32) | value;
  size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  for (; constantSlots_[slot] != 0; slot = (slot + 1) & mask) {
    const CStagedConstant& constant = constants_[constantSlots_[slot] - 1];
    if (constant.kind == kind && constant.value == value) break;
  }
  return slot;
}

int32_t CObjectWriter::StageConstant(int32_t kind, uint32_t value) {
  if (2 * (constants_.size() + 1) > constantSlots_.size()) {
    std::vector<uint32_t>(std::max<size_t>(64, 2 * constantSlots_.size()), 0).swap(constantSlots_);
    for (size_t staged = 0; staged < constants_.size(); ++staged) {
      constantSlots_[ConstantSlot(constants_[staged].kind, constants_[staged].value)] = static_cast<uint32_t>(staged + 1);
    }
  }
  const size_t slot = ConstantSlot(kind, value);
  if (constantSlots_[slot] != 0) return static_cast<int32_t>(constantSlots_[slot] - 1);
  constants_.push_back(CStagedConstant{kind, value});
  constantSlots_[slot] = static_cast<uint32_t>(constants_.size());
  return static_cast<int32_t>(constants_.size() - 1);
}

int32_t CObjectWriter::LabelAddress(int32_t instruction, int32_t labelNumber, bool emit) {
  // Both passes check the number (the sizing pass must stop a bad jump before anything is
  // written); only the emitting pass knows every address.
  const bool known = emit ? labelNumber >= 0 && static_cast<size_t>(labelNumber) < labelAddresses_.size() &&
                                labelAddresses_[static_cast<size_t>(labelNumber)] >= 0
                          : compiler_->Program().LabelInstruction(labelNumber) != kNoInstruction;
  if (!known) {
    AssemblyError("Label " + std::to_string(labelNumber) + " of '" + Printed(instruction, *compiler_) +
                  "' is not defined");
    return 0;
  }
  return emit ? labelAddresses_[static_cast<size_t>(labelNumber)] : 0;
}

void CObjectWriter::MapLine(int32_t line, int32_t address) {
  if (lineMap_.size() > lineFloor_ && lineMap_[lineMap_.size() - 2] == static_cast<uint32_t>(line)) return;
  lineMap_.push_back(static_cast<uint32_t>(line));
  lineMap_.push_back(static_cast<uint32_t>(address));
}

int32_t CObjectWriter::Assemble(bool emit, bool release) {
  code_.clear();
  lastLine_ = 0;
  int32_t count = 0;
  int32_t lines = 0;
  CProgram& program = compiler_->Program();
  CInstructionList& list = program.Instructions();
  const bool mapLines = emit && compiler_->Option(opt::LineTracking) == 1;
  lineFloor_ = 0;
  if (byUnits_) {
    // A unit's addresses count from its start; its line pairs and relocations are its own.
    if (emit) {
      lineMap_.clear();
      relocations_.clear();
      // The sizing pass counted them: a large unit (a long main part) takes its relocations and
      // line pairs in one allocation, where growing in steps held the last two sizes together.
      relocations_.reserve(sizedRelocations_);
      if (mapLines) lineMap_.reserve(2 * sizedLines_);
      stagedCursor_ = 0;
      unitWordsSent_ = 0;
    } else {
      unitLabels_.clear();
      staged_.clear();
      sizedRelocations_ = 0;
    }
  } else if (emit) {
    std::vector<uint32_t>().swap(lineMap_);
    if (mapLines) lineMap_.reserve(lineMapCapacity_);
  } else {
    labelAddresses_.assign(static_cast<size_t>(program.LabelCount()), -1);
  }
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
    if (!emit) {
      // A writer that releases the list needs only the labels' addresses: the others would be a
      // word for each instruction beside it.
      if (!release && !byUnits_) list.SetAddress(n, count);
      const int32_t k = list.Kind(n);
      if (k == ins::Line) ++lines;
      if (k == ins::Label) {
        const int32_t label = list.IntOperand(n, 0);
        if (program.LabelInstruction(label) == n) {
          if (byUnits_) {
            unitLabels_.emplace_back(label, count);
          } else {
            labelAddresses_[static_cast<size_t>(label)] = count;
          }
        }
      }
    } else {
      if (byUnits_ && n == cutInstruction_) {
        // What a unit not called keeps starts here: its line pairs do not join those before.
        CAssembledUnit& unit = units_.back();
        unit.cutWords = count;
        unit.cutLines = static_cast<uint32_t>(lineMap_.size());
        cutRelocations_ = relocations_.size();
        lineFloor_ = lineMap_.size();
      }
      if (release) list.ReleaseBefore(n);
      if (mapLines && list.Kind(n) == ins::Line) MapLine(list.IntOperand(n, 0), count);
    }
    count += Encode(list, n, emit);
  }
  // The line map has at most a pair a line.
  if (!emit && !byUnits_) lineMapCapacity_ = 2 * static_cast<size_t>(lines);
  if (!emit && byUnits_) {
    std::sort(unitLabels_.begin(), unitLabels_.end());
    sizedLines_ = static_cast<size_t>(lines);
  }
  return count;
}

int32_t CObjectWriter::Encode(CInstructionList& list, int32_t instruction, bool emit) {
  const CDataTransform& transform = compiler_->DataTransform();
  int32_t k = list.Kind(instruction);
  const auto word = [&](uint32_t operand) { Put(transform.IntOut(Opcode(k) | operand), emit); };
  // The operand's low 24 bits, after the error for a value that does not fit them.
  const auto fitted = [&](int64_t value) -> uint32_t {
    if (value < kSignedLow || value >= kOperandLimit) {
      AssemblyError("Operand " + std::to_string(value) + " of '" + Printed(instruction, *compiler_) +
                    "' does not fit in 24 bits");
    }
    return static_cast<uint32_t>(value) & 0xFFFFFF;
  };

  if (k == ins::Label) {
    // A label the table could not take (its number outside it, or another label of the same
    // number in its place) would leave the jumps to it pointing elsewhere.
    if (!emit && compiler_->Program().LabelInstruction(list.IntOperand(instruction, 0)) != instruction) {
      AssemblyError("Label " + std::to_string(list.IntOperand(instruction, 0)) + " is outside the label table");
    }
    return 0;
  }
  if (k == ins::Line) {
    lastLine_ = list.IntOperand(instruction, 0);
    if (compiler_->Option(opt::LineTracking) != 0) return 0;
    word(fitted(lastLine_));
    return 1;
  }
  if (Unassemblable(k) || k < ins::Label || k > 495) {
    AssemblyError("Instruction '" + Printed(instruction, *compiler_) + "' not recognised during assembly");
    Put(0, emit);
    return 1;
  }
  // Whether the sizing pass staged this instruction's literal: its word is relocated.
  bool stagedNow = false;
  if (k == ins::Pushv || k == ins::Pusha || k == ins::Directmove) {
    // Resolved in the sizing pass; an identifier cannot be a constant.
    const int32_t literal = list.OperandKind(instruction, 0);
    if (literal == 0 || literal == operandkind::Identifier) {
      AssemblyError("Instruction '" + Printed(instruction, *compiler_) + "' not recognised during assembly");
      Put(0, emit);
      return 1;
    }
    int32_t index = 0;
    const bool text = literal == operandkind::String;
    if (text) index = Constant(operandkind::String, 0, list.TextOperand(instruction, 0));
    else if (literal == operandkind::Float) index = Constant(operandkind::Float, std::bit_cast<uint32_t>(list.FloatOperand(instruction, 0)), {});
    else index = Constant(operandkind::Integer, static_cast<uint32_t>(list.IntOperand(instruction, 0)), {});
    if (byUnits_) {
      staged_.push_back(instruction);
      stagedNow = true;
    }
    k = k == ins::Pusha ? ins::PushaV : k == ins::Pushv ? (text ? ins::PushsV : ins::PushvV) : (text ? ins::DmoveS : ins::Dmove);
    list.SetKind(instruction, k);
    list.SetIntOperand(instruction, 0, index);
  }
  if (mainPortion_ && (k == ins::PushvG || k == ins::PushaG || k == ins::PushsG)) {
    // A portion of the main part: the address is provisional till the main part is laid out.
    const int32_t address = list.IntOperand(instruction, 0);
    if (!emit) ++sizedRelocations_;
    if (emit && address < 0) PutRelocated(kMainTemporary, Opcode(k) | fitted(-int64_t{address} - 1));
    if (emit && address >= 0) PutRelocated(kMainData, Opcode(k) | fitted(address));
    return 1;
  }
  if (TakesValue(k)) {
    if (!emit && stagedNow) ++sizedRelocations_;
    const uint32_t value = fitted(list.IntOperand(instruction, 0));
    if (emit && byUnits_ && Staged(instruction)) {
      PutRelocated(kPoolOperand, Opcode(k) | value);
    } else {
      word(value);
    }
    return 1;
  }
  // A label's address: in a unit, its place there or the label of another unit.
  const auto address = [&](int32_t label) {
    if (byUnits_) {
      if (!emit) ++sizedRelocations_;
      PutUnitAddress(k, label, emit);
    } else {
      word(fitted(LabelAddress(instruction, label, emit)));
    }
  };
  if (In(k, ins::Jump, ins::ForincI)) {
    address(list.IntOperand(instruction, 0));
    return 1;
  }
  if (k == ins::Memfill || k == ins::MemfillT || k == ins::MemfillS) {
    const int32_t n = list.IntOperand(instruction, 0);
    const int32_t flag = list.IntOperand(instruction, 1) != 0 ? 1 : 0;
    if (n < 0 || n >= kFillLimit || n + 2 > list.OperandCount(instruction)) {
      AssemblyError("Count " + std::to_string(n) + " of '" + Printed(instruction, *compiler_) + "' does not fit");
      Put(0, emit);
      return 1;
    }
    word(static_cast<uint32_t>(n) | (static_cast<uint32_t>(flag) << 23));
    const bool floats = list.OperandKind(instruction, 2) == operandkind::Float;
    for (int32_t i = 0; i < n; ++i) {
      if (k == ins::MemfillS) {
        const auto index = static_cast<uint32_t>(Constant(operandkind::String, 0, list.TextOperand(instruction, 2 + i)));
        if (byUnits_ && !emit) ++sizedRelocations_;
        if (byUnits_ && emit) {
          PutRelocated(kPoolWord, index);
        } else {
          Put(transform.IntOut(index), emit);
        }
      } else if (floats) {
        Put(transform.FloatOut(std::bit_cast<uint32_t>(list.FloatOperand(instruction, 2 + i))), emit);
      } else {
        Put(transform.IntOut(static_cast<uint32_t>(list.IntOperand(instruction, 2 + i))), emit);
      }
    }
    return 1 + n;
  }
  if (k == ins::Call) {
    word(fitted(list.IntOperand(instruction, 1)));
    address(list.IntOperand(instruction, 0));
    return 2;
  }
  if (k == ins::Callvml) {
    const int32_t keyword = list.IntOperand(instruction, 0);
    const int32_t defaultKind = list.IntOperand(instruction, 1);
    const int32_t redirections = list.IntOperand(instruction, 2);
    const int32_t values = list.IntOperand(instruction, 3);
    const int32_t second = list.IntOperand(instruction, 4);
    const int32_t flags = list.IntOperand(instruction, 5);
    const int32_t extra = list.IntOperand(instruction, 6);
    if (keyword < 0 || keyword > 0xFFFF || defaultKind < 0 || defaultKind > 0xF || redirections < 0 ||
        redirections > 0xF || values < 0 || values > 0xFF || second < 0 || second > 0xFF || flags < 0 ||
        flags > 0xFF || extra < 0 || extra > 0xFF) {
      AssemblyError("A field of '" + Printed(instruction, *compiler_) + "' does not fit its bits");
    }
    word((static_cast<uint32_t>(redirections & 0xF) << 20) | (static_cast<uint32_t>(defaultKind & 0xF) << 16) |
         static_cast<uint32_t>(keyword & 0xFFFF));
    const uint32_t extraByte = (flags & 0x04) != 0 ? static_cast<uint32_t>(extra & 0xFF) : 0;
    Put(transform.IntOut((static_cast<uint32_t>(values & 0xFF) << 24) | (static_cast<uint32_t>(second & 0xFF) << 16) |
                         (static_cast<uint32_t>(flags & 0xFF) << 8) | extraByte),
        emit);
    if ((flags & 0x08) == 0) return 2;
    Put(transform.IntOut(static_cast<uint32_t>(list.IntOperand(instruction, 7))), emit);
    return 3;
  }
  if (k == ins::Ioctl || k == ins::GetC) {
    word(fitted((static_cast<int64_t>(list.IntOperand(instruction, 0)) << 8) | (list.IntOperand(instruction, 1) & 0xFF)));
    return 1;
  }
  if (k == ins::Set) {
    const int32_t first = list.IntOperand(instruction, 0);
    word(fitted(first == 10 ? (static_cast<int64_t>(list.IntOperand(instruction, 1)) << 8) + 10 : first));
    return 1;
  }
  word(0);
  return 1;
}

}  // namespace vm::compiler
