#pragma once
// The object writer: the compiled program (format 13) of a compilation, and its assembler.
//
// The assembler turns the instruction list into 32-bit code words, each (opcode << 24) | operand
// with opcode = kind - 257, in two passes over the list. The sizing pass gives every instruction
// its address, turns the literal pseudo-instructions into their constant-pool forms and counts
// the words; the emitting pass writes them through the target's transformations with label
// numbers replaced by addresses.
//
// The program is a sequence of 32-bit little-endian words, each through the platform's data
// transformation: length, CRC-32 of the bytes from 8 on, (platform << 16) + 13, source CRC-32 and
// byte count, run-time flags, global data size, startup entry, then code, line map, event table,
// event priorities, task table, module data, data tables, constant pool and watch symbols, each
// a count word and its words.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/TextTable.h"
#include "VornCompiler/UnitStore.h"

namespace vm::compiler {

class CInstructionList;

class CObjectWriter : public CCompilerPhase {
 public:
  explicit CObjectWriter(CCompiler* compiler = nullptr) : CCompilerPhase(compiler) {}

  // The stream Write writes to (borrowed).
  void SetOutput(std::ostream* output) { output_ = output; }
  // With `release` set, Write destroys the instruction list and the label table once it has
  // assembled them and made the sections that read them, before the program goes to the stream.
  // For a caller that only writes the program; off until set, it holds for later compilations.
  void ReleaseInstructionsOnceAssembled(bool release) { releaseInstructions_ = release; }
  bool ReleasesInstructions() const { return releaseInstructions_; }

  // A unit at a time (UnitAssembly.cpp): the list holds one unit's code (the main program's
  // first, then each module of the outer level in code order), which AssembleUnit optimises at
  // levels 0 to 3 as the whole list would be, assembles to words with relocations for what only
  // the whole program knows (addresses, labels of other units, constant-pool indices), and
  // empties. `entry` is the label that later code may call (a Sub's or Function's; -1 for a unit
  // always entered). SettleUnits then decides, from what every unit refers to, which code the
  // whole list's dead-code pass would have left, and gives the words their final values; Write
  // writes them. Both return false where the units cannot give the whole list's bytes (an error
  // of the assembly, a label referred to from another unit, options changed between units): the
  // caller takes the program whole. ResetUnits forgets them (the start of every compilation).
  void ReserveUnits(size_t count) { units_.reserve(count); }
  bool AssembleUnit(int32_t entry, std::span<const int32_t> kept = {});
  // A portion of the main part's code made while its data addresses and labels stand provisional
  // (CCodeGenerator::CutMainPortion): assembled as a unit whose provisional data addresses are
  // relocated, its labels (numbered below `labelEnd`) all its own. `initialisation`: the portion is
  // the main part's data initialisation alone, which DropMainInitialisation leaves out. `kept`:
  // the label statements' labels of the portion that only later portions may jump to, kept as the
  // whole list keeps a label referred to anywhere (SettleUnits gives the portions up where none is).
  bool AssembleMainPortion(int32_t labelEnd, bool initialisation, std::span<const int32_t> kept = {});
  void DropMainInitialisation() { dropInitialisation_ = true; }
  // The portions of the main part assembled since ResetUnits.
  bool MainPortionsAssembled() const { return mainPortions_ > 0; }
  int32_t MainPortions() const { return mainPortions_; }
  bool SettleUnits();
  // Why AssembleUnit or SettleUnits last gave the units up, in a few words.
  const char* UnitsRefusal() const { return unitsRefusal_; }
  void ResetUnits();
  bool UnitsSettled() const { return settled_; }
  // The bytes the buffers of a unit's assembly hold now (its words on their way to the store, its
  // relocations, line pairs, staged literals and labels), and the most they held at the end of
  // any unit's emitting pass since ResetUnits.
  size_t UnitBufferBytes() const;
  size_t UnitBufferPeak() const { return unitBufferPeak_; }
  // Writes the whole program for the current tree, instruction list, tables and pool. Nothing is
  // written when the assembly reports an error; a failed write is reported as an error too, so
  // the caller never keeps a short program.
  void Write();
  // Run-time flags word: character case, zero pad, InKey mode, Auto, error in error event fatal,
  // error registers (0x40 for 1, 0x80 for 2).
  uint32_t RuntimeFlags() const;

  // One pass over the instruction list; returns the number of code words. The emitting pass
  // follows a sizing pass of the same list (it reads the label addresses that pass took). An
  // instruction that cannot be assembled, an operand that does not fit its bits or a jump to a
  // label that no `label` defines is reported (error 2100) and counts its words; the writer does
  // not emit after a sizing pass that left an error.
  int32_t Assemble(bool emit) { return Assemble(emit, false); }
  // The words of the last emitting pass over the whole list (a unit's words go to the unit store
  // as they are made).
  const std::vector<uint32_t>& Code() const { return code_; }

 private:
  // The same; with `release` the sizing pass gives only labels their address, and the emitting
  // pass gives back the instructions' records behind it as it goes (the list may then only be
  // cleared).
  int32_t Assemble(bool emit, bool release);
  // The words one instruction takes, written to code_ when emitting.
  int32_t Encode(CInstructionList& list, int32_t instruction, bool emit);
  // Reports 2100 with the text, on the line of the last `line` instruction.
  void AssemblyError(const std::string& text);
  // The label's address when emitting (0 in the sizing pass), or 0 after the error for a label
  // that no instruction of the table defines.
  int32_t LabelAddress(int32_t instruction, int32_t labelNumber, bool emit);
  void Put(uint32_t word, bool emit);
  // The code address of a label number; the error for a label the list no longer has.
  uint32_t LabelAddressOf(int32_t labelNumber, const std::string& owner);
  // The line map's pair (line, address) for a `line` instruction of the emitting pass.
  void MapLine(int32_t line, int32_t address);
  // The sections after the code, as plain words (before the transformation).
  void EventSections(std::vector<uint32_t>& events, std::vector<uint32_t>& priorities);
  std::vector<uint32_t> TaskTable();
  std::vector<uint32_t> ModuleData(size_t& records) const;
  std::vector<uint32_t> DataTables() const;
  std::vector<uint32_t> WatchSymbols() const;

  // --- A unit at a time (UnitAssembly.cpp) ---------------------------------------------------
  // A relocation: its kind in the top three bits, the word's index in the unit below them. A
  // portion of the main part relocates its data addresses: kMainData's value is the provisional
  // address, kMainTemporary's the index of the temporary.
  enum Relocation : uint32_t {
    kInUnit = 0,
    kOtherUnit = 1,
    kPoolOperand = 2,
    kPoolWord = 3,
    kMainData = 4,
    kMainTemporary = 5
  };
  static constexpr unsigned kRelocationShift = 29;
  // A program of tens of thousands of Subs keeps one of these for each until it is written: six
  // words. Where a unit starts in unitStore_ is the sum of the blocks before it (its words, plain
  // where relocated: (opcode << 24) | value, or the pool word; then its relocations; then its line
  // map's (line, address in the unit) pairs).
  struct CAssembledUnit {
    // Which of its words the program keeps, once settled.
    enum Kept : uint32_t { kAll = 0, kFromCut = 1, kNone = 2 };
    uint32_t wordCount : 30 = 0;
    uint32_t kept : 2 = kAll;
    uint32_t relocationCount = 0;
    uint32_t lineCount : 31 = 0;
    uint32_t endsUnreachable : 1 = 0;
    // The entry that decides whether the words before the cut stay (-1: they always do).
    int32_t entry = -1;
    // What the dead-code pass leaves of a unit not called and entered from unreachable code: the
    // words and line pairs from the first label its code refers to (its relocations from the
    // first that falls there). A cut of -1: no such label, nothing is left; -2: the code does not
    // show where (the program goes whole).
    int32_t cutWords = -1;
    uint32_t cutLines = 0;

    uint64_t BlockWords() const { return uint64_t{wordCount} + relocationCount + lineCount; }
    // The first word the program keeps.
    uint32_t KeptFrom() const { return kept == kAll ? 0 : kept == kFromCut ? static_cast<uint32_t>(cutWords) : wordCount; }
  };
  // The value a pool call of the assembly gives: the pool's index, or a unit's staged constant.
  int32_t Constant(int32_t kind, uint32_t value, std::string_view text);
  // A word with a relocation of the kind, in the unit being emitted.
  void PutRelocated(uint32_t kind, uint32_t plain);
  // Sends the unit's words in code_ to the store behind those sent before.
  void SendUnitWords();
  // A jump's or call's word in a unit: the address in the unit, or the other unit's label.
  void PutUnitAddress(int32_t kind, int32_t label, bool emit);
  // Whether the emitting pass's instruction had its literal staged by the sizing pass.
  bool Staged(int32_t instruction);
  // The options the units' code depends on, as a word each.
  std::vector<uint32_t> UnitOptions() const;

  bool RefuseUnits(const char* reason) {
    unitsRefusal_ = reason;
    return false;
  }

  bool byUnits_ = false;
  bool settled_ = false;
  // The main part in portions: the portion being assembled relocates its data addresses, the labels
  // its unit may hold end here, how many portions were assembled, whether the next unit's code must
  // start with a line or a label (it follows a portion), and the initialisation's unit (-1: none)
  // and whether the program leaves it out.
  bool mainPortion_ = false;
  int32_t portionLabelEnd_ = 0;
  // Whether the last portion's optimised code ended where code may follow it in the next.
  bool portionEndedOpen_ = false;
  int32_t mainPortions_ = 0;
  bool portionBefore_ = false;
  int32_t initialisationUnit_ = -1;
  bool dropInitialisation_ = false;
  const char* unitsRefusal_ = "the units' assembly was given up";
  std::vector<CAssembledUnit> units_;
  CUnitStore unitStore_;
  std::vector<uint32_t> unitOptions_;
  // The unit's label addresses by label (sizing pass), its staged instructions and the emitting pass's
  // place in them, the instruction before which the cut lies.
  std::vector<std::pair<int32_t, int32_t>> unitLabels_;
  std::vector<int32_t> staged_;
  size_t stagedCursor_ = 0;
  int32_t cutInstruction_ = -1;
  // The unit's relocations before its cut, as the emitting pass met it.
  size_t cutRelocations_ = 0;
  // A unit's words wait in code_ till this many have come, then go to the store; its buffers
  // that a larger unit grew past this many entries are given back once it is stored.
  static constexpr size_t kUnitWordsHeld = 4096;
  // The unit's words sent to the store by the emitting pass, and whether the store failed one.
  uint64_t unitWordsSent_ = 0;
  bool unitWordsLost_ = false;
  size_t unitBufferPeak_ = 0;
  // What the sizing pass counted for the emitting pass: relocations, and `line` instructions.
  size_t sizedRelocations_ = 0;
  size_t sizedLines_ = 0;
  std::vector<uint32_t> relocations_;
  size_t lineFloor_ = 0;
  // A mark from 0 to 3 for each label number, four to a byte (a long program's code has hundreds
  // of thousands of labels); 0 for a label never marked.
  class CLabelMarks {
   public:
    void Mark(int32_t label, uint8_t value);
    uint8_t Of(int32_t label) const;
    // One past the highest label marked.
    size_t Size() const { return size_; }
    void Clear();

   private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
  };
  // Labels by number: referred to by some unit's code; taken as referred to (2) or not (1) by
  // the unit that holds them; the unit and address in it of a layout label.
  CLabelMarks referenced_;
  CLabelMarks assumed_;
  // The labels of portions of the main part that a jump goes on from (the next instruction after
  // them is a jump): the whole list's jump threading would take a jump from another unit on, so
  // a unit that jumps to one gives the units up.
  CLabelMarks threading_;
  bool jumpThreadedAcross_ = false;
  std::vector<std::pair<int32_t, int32_t>> exported_;
  // The constants the units' code uses, in the order first staged: kind and value (a string's
  // index in stagedTexts_), and their pool indices once settled.
  struct CStagedConstant {
    int32_t kind;
    uint32_t value;
  };
  std::vector<CStagedConstant> constants_;
  // The staged constants by kind and value, open addressing: each slot the index of one + 1, or
  // 0 where empty; never more than half full.
  std::vector<uint32_t> constantSlots_;
  // The staged index of the constant (a string's value its index in stagedTexts_), staged when new.
  int32_t StageConstant(int32_t kind, uint32_t value);
  // The slot the constant is in, or the empty one where it would go.
  size_t ConstantSlot(int32_t kind, uint32_t value) const;
  CTextTable stagedTexts_;
  int32_t settledWords_ = 0;
  // Once settled: where the line map's words start in the unit store, and how many lie there
  // (lineMap_ holds none then).
  uint64_t lineMapStored_ = 0;
  uint64_t lineMapStoredWords_ = 0;

  std::ostream* output_ = nullptr;
  bool releaseInstructions_ = false;
  std::vector<uint32_t> code_;
  // The address of each label number after the sizing pass (-1 for a number without a label), so
  // that nothing after it needs the instructions.
  std::vector<int32_t> labelAddresses_;
  // The line map the emitting pass gathers: (line, address) pairs, a line only where it changes.
  std::vector<uint32_t> lineMap_;
  size_t lineMapCapacity_ = 0;
  int32_t lastLine_ = 0;
};

}  // namespace vm::compiler
