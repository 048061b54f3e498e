// The compiled program file: header, code and the tables the virtual machine starts tasks and
// events, initialises data and maps lines with. The words are gathered in memory, then the
// length and CRC are filled in and the program goes to the stream, whose every write is checked.
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/InstructionKinds.h"
#include "VornCompiler/ObjectWriter.h"
#include "VornCompiler/ProgramTree.h"
#include "common/vm/Crc32.h"
#include "platform/sys/Files.h"

namespace vm::compiler {

namespace {

constexpr uint32_t kStartupPresent = 0x80000000u;
constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint32_t kNoHandler = 0xFFFFFF;
constexpr uint32_t kTaskLikeRecord = 1u << 24;
// The CRC leaves out words 0 and 1.
constexpr size_t kCrcFromWord = 2;
// The settled units' words are read back this many at a time.
constexpr uint64_t kStretchWords = uint64_t{1} << 16;

// A name as the watch window reads it: its characters and a NUL, four to a word, the first in
// the lowest byte.
void PushPackedText(std::vector<uint32_t>& words, const std::string& text) {
  for (size_t i = 0; i <= text.size(); i += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4 && i + b < text.size(); ++b) {
      word |= static_cast<uint32_t>(static_cast<unsigned char>(text[i + b])) << (8 * b);
    }
    words.push_back(word);
  }
}

// The variables of a module in source order, those of its statement blocks included, those of
// modules declared inside it not.
void CollectVariables(const CNode* first, std::vector<const CDataSymbol*>& variables) {
  for (const CNode* n = first; n != nullptr; n = n->Next()) {
    const int32_t k = n->Kind();
    if (k == kind::Variable) {
      variables.push_back(static_cast<const CDataSymbol*>(n));
    } else if (!IsModule(k) && IsBlock(k) && k != kind::Assembler && n->Body() != nullptr) {
      CollectVariables(n->Body()->Head(), variables);
    }
  }
}

void StoreLittleEndian(uint8_t* bytes, uint32_t word) {
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>((word >> (8 * b)) & 0xFF);
}

}  // namespace

uint32_t CObjectWriter::RuntimeFlags() const {
  uint32_t flags = static_cast<uint32_t>(compiler_->Option(opt::CharacterCase)) & 0x03;
  if (compiler_->Option(opt::ZeroPad) != 0) flags |= 0x04;
  if (compiler_->Option(opt::InKeyMode) != 0) flags |= 0x08;
  if (compiler_->Program().HasAuto()) flags |= 0x10;
  if (compiler_->Option(opt::ErrorFatal) != 0) flags |= 0x20;
  const int32_t registers = compiler_->Option(opt::ErrorRegisters);
  if (registers == 1) flags |= 0x40;
  if (registers == 2) flags |= 0x80;
  return flags;
}

uint32_t CObjectWriter::LabelAddressOf(int32_t labelNumber, const std::string& owner) {
  if (labelNumber < 0 || static_cast<size_t>(labelNumber) >= labelAddresses_.size() ||
      labelAddresses_[static_cast<size_t>(labelNumber)] < 0) {
    AssemblyError("The entry label of '" + owner + "' is missing from the code");
    return 0;
  }
  return static_cast<uint32_t>(labelAddresses_[static_cast<size_t>(labelNumber)]);
}

void CObjectWriter::Write() {
  const CDataTransform& transform = compiler_->DataTransform();
  CProgram& program = compiler_->Program();
  // The head words; words 0 and 1 are filled in at the end.
  std::vector<uint32_t> words(2, 0);
  const auto put = [&](uint32_t word) { words.push_back(transform.IntOut(word)); };

  put((static_cast<uint32_t>(compiler_->Platform()) << 16) + static_cast<uint32_t>(kTargetFormat));
  const std::string_view source = compiler_->SourceStream() != nullptr ? compiler_->SourceStream()->Text() : "";
  put(vm::vvm::Crc32Of({reinterpret_cast<const uint8_t*>(source.data()), source.size()}));
  put(static_cast<uint32_t>(source.size()));
  put(RuntimeFlags());
  put(static_cast<uint32_t>(program.GlobalDataSize()));

  // Units assembled one at a time are settled already: their words are the code.
  const int32_t count = settled_ ? settledWords_ : Assemble(false, releaseInstructions_);
  if (compiler_->Diagnostics().HasError()) return;
  uint32_t startup = 0;
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  for (const CModule* module : generator.Modules()) {
    if (module == nullptr || module->Kind() != kind::Startup) continue;
    startup = kStartupPresent | LabelAddressOf(generator.LabelNumber(module), module->Name());
    break;
  }
  put(startup);
  put(static_cast<uint32_t>(count));
  if (!settled_) {
    code_.reserve(static_cast<size_t>(count));
    // A writer that releases the instructions gives back their records as the emitting pass
    // leaves them behind, so the code words take their place: nothing after the pass reads them.
    Assemble(true, releaseInstructions_);
  }
  if (releaseInstructions_) program.DropInstructions();

  // The sections after the code, each a count and its plain words. The code stays in code_ (the
  // listing reads it): a large program's code is megabytes, so the head, the code and the sections
  // go to the stream one after the other, never copied into one array, the sections' words
  // transformed as they go. Settled units left the line map's words in their store, before those
  // in lineMap_.
  struct Section {
    std::vector<uint32_t> words;
    size_t items;
    std::span<const uint32_t> view;
    uint64_t stored = 0;
    uint64_t storedWords = 0;
  };
  std::vector<Section> made;
  const auto make = [&made](std::vector<uint32_t> words, std::optional<size_t> items = std::nullopt) {
    const size_t count = items.value_or(words.size());
    made.push_back({std::move(words), count, {}});
  };
  {
    const size_t pairs = static_cast<size_t>((lineMapStoredWords_ + lineMap_.size()) / 2);
    make(std::move(lineMap_), pairs);
    made.back().stored = lineMapStored_;
    made.back().storedWords = lineMapStoredWords_;
    lineMap_ = {};
  }
  {
    std::vector<uint32_t> events, priorities;
    EventSections(events, priorities);
    make(std::move(events));
    make(std::move(priorities));
  }
  make(TaskTable());
  size_t records = 0;
  std::vector<uint32_t> modules = ModuleData(records);
  make(std::move(modules), records);
  make(DataTables());
  const std::span<const uint32_t> pool = compiler_->ConstantPool().Words();
  made.push_back({{}, pool.size(), pool});
  make(WatchSymbols());
  if (compiler_->Diagnostics().HasError()) return;
  size_t sectionWords = 0;
  for (Section& part : made) {
    if (part.view.empty()) part.view = part.words;
    sectionWords += 1 + part.storedWords + part.view.size();
  }

  // The code is code_, or the words each settled unit keeps, read back from the unit store a
  // stretch at a time. The bytes go through a buffer twice: once for the CRC of everything after
  // the first two words, then to the stream behind the finished head; a store in memory lets each
  // unit's words go once they are on the stream.
  size_t total = words.size() + (settled_ ? static_cast<size_t>(settledWords_) : code_.size()) + sectionWords;
  std::array<uint8_t, 4 * 4096> chunk{};
  std::vector<uint32_t> stretch;
  bool unreadable = false;
  const auto inChunks = [&](size_t skip, const auto& each, bool letGo) {
    const auto run = [&](std::span<const uint32_t> run, bool plain = false) {
      const std::span<const uint32_t> rest = run.subspan(std::min(skip, run.size()));
      skip -= run.size() - rest.size();
      for (size_t from = 0; from < rest.size(); from += chunk.size() / 4) {
        const size_t n = std::min(chunk.size() / 4, rest.size() - from);
        for (size_t i = 0; i < n; ++i) {
          StoreLittleEndian(&chunk[4 * i], plain ? transform.IntOut(rest[from + i]) : rest[from + i]);
        }
        if (!each(std::span<const uint8_t>(chunk.data(), 4 * n))) return false;
      }
      return true;
    };
    // The store's words [at, end) a stretch at a time.
    const auto stored = [&](uint64_t at, uint64_t end, bool plain) {
      for (; at < end; at += stretch.size()) {
        stretch.resize(static_cast<size_t>(std::min<uint64_t>(end - at, kStretchWords)));
        unreadable = !unitStore_.Read(at, stretch);
        if (unreadable || !run(stretch, plain)) return false;
      }
      return true;
    };
    if (!run(words)) return false;
    if (!settled_ && !run(code_)) return false;
    uint64_t at = 0;  // the unit's block in the store, after those before it
    for (size_t u = 0; settled_ && u < units_.size(); ++u) {
      const CAssembledUnit& unit = units_[u];
      if (!stored(at + unit.KeptFrom(), at + unit.wordCount, false)) return false;
      at += unit.BlockWords();
      if (letGo && u + 1 < units_.size()) unitStore_.ReleaseBefore(at);
    }
    for (const Section& part : made) {
      const uint32_t count = transform.IntOut(static_cast<uint32_t>(part.items));
      if (!run({&count, 1}) || !stored(part.stored, part.stored + part.storedWords, true) || !run(part.view, true)) {
        return false;
      }
    }
    return true;
  };
  vm::vvm::Crc32 crc;
  const bool summed = inChunks(
      kCrcFromWord,
      [&crc](std::span<const uint8_t> bytes) {
        crc.Update(bytes);
        return true;
      },
      false);
  words[0] = transform.IntOut(static_cast<uint32_t>(4 * total));
  words[1] = transform.IntOut(crc.Value());

  const bool written = summed && output_ != nullptr &&
                       inChunks(
                           0,
                           [this](std::span<const uint8_t> bytes) {
                             return static_cast<bool>(output_->write(reinterpret_cast<const char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size())));
                           },
                           true);
  // Nothing reads the units' words again.
  unitStore_.Clear();
  if (unreadable) {
    Report(std::make_unique<CGeneral>(kDiagInternal, "The compiled program's code could not be read back"));
  } else if (!written) {
    Report(std::make_unique<CGeneral>(kDiagInternal, "The compiled program could not be written"));
  }
}

void CObjectWriter::EventSections(std::vector<uint32_t>& events, std::vector<uint32_t>& priorities) {
  CProgram& program = compiler_->Program();
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  CSemantic& semantic = compiler_->Semantic();

  // The controller's events, as the symbol table listed them; the enumeration is the event's
  // task number.
  std::vector<const CEvent*> predefined;
  int32_t size = 0;
  for (const CNode* n = program.Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() != kind::Event) continue;
    const auto* event = static_cast<const CEvent*>(n);
    predefined.push_back(event);
    size = std::max(size, event->TaskNumber() + 1);
  }
  std::vector<int32_t> handlers(static_cast<size_t>(size)), written(static_cast<size_t>(size));
  std::vector<int32_t> group(static_cast<size_t>(size)), priority(static_cast<size_t>(size));
  const auto note = [&](const CEvent& event) {
    const int32_t e = event.TaskNumber();
    if (e < 0 || e >= size) return;
    ++handlers[static_cast<size_t>(e)];
    group[static_cast<size_t>(e)] = event.EventValue();
    priority[static_cast<size_t>(e)] = event.Priority();
  };
  for (const CModule* module : generator.Modules()) {
    if (module != nullptr && module->Kind() == kind::Event) note(static_cast<const CEvent&>(*module));
  }
  for (const CSemantic::Handler& handler : semantic.Handlers()) note(*handler.event);

  for (const CEvent* event : predefined) {
    const int32_t e = event->TaskNumber();
    if (e < 0) continue;
    const auto at = static_cast<size_t>(e);
    if (handlers[at] == 0 || written[at] >= handlers[at] || group[at] != event->EventValue()) continue;
    uint32_t address = kNoHandler;
    const CModule* module = nullptr;
    for (const CModule* m : generator.Modules()) {
      if (m != nullptr && m->Kind() == kind::Event && vm::sys::EqualsNoCase(m->Name(), event->Name())) {
        module = m;
        break;
      }
    }
    if (module != nullptr) {
      address = LabelAddressOf(generator.LabelNumber(module), module->Name());
      ++written[at];
    } else {
      for (const CSemantic::Handler& handler : semantic.Handlers()) {
        if (handler.event != event) continue;
        address = LabelAddressOf(generator.LabelNumber(handler.label), handler.label->Name());
        ++written[at];
        break;
      }
    }
    events.push_back((static_cast<uint32_t>(e) << 24) | (address & kAddressMask));
  }

  // Without an EventPriority statement: ascending priority number (a lower number is a higher
  // priority), equal priorities by enumeration. A mask has one bit per enumeration, so only
  // enumerations below 32 can be listed.
  CGrowArray<int32_t>& list = semantic.EventPriorities();
  if (list.Empty()) {
    std::vector<int32_t> order;
    for (int32_t e = 0; e < size && e < 32; ++e) {
      if (priority[static_cast<size_t>(e)] != 0) order.push_back(e);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return priority[static_cast<size_t>(a)] < priority[static_cast<size_t>(b)];
    });
    for (const int32_t e : order) list.Add(static_cast<int32_t>(1u << e));
  }
  for (const int32_t mask : list) priorities.push_back(static_cast<uint32_t>(mask));
}

std::vector<uint32_t> CObjectWriter::TaskTable() {
  std::vector<uint32_t> entries{0};
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  const CPtrList<CModule>& modules = generator.Modules();
  for (int32_t i = 1; i < modules.Count(); ++i) {
    const CModule* module = modules[i];
    if (module != nullptr && module->Kind() == kind::Task) entries.push_back(LabelAddressOf(generator.LabelNumber(module), module->Name()));
  }
  return entries;
}

std::vector<uint32_t> CObjectWriter::ModuleData(size_t& records) const {
  // The count is of records; init.l finds a module's record by its word offset in this section.
  std::vector<uint32_t> words;
  records = 0;
  // A long program has a record for each of tens of thousands of Subs: the words are counted
  // first and taken at once, where a growing list held its last two sizes together.
  const CCodeGenerator& generator = compiler_->CodeGenerator();
  const std::deque<uint32_t>& forgotten = generator.ForgottenRecords();
  size_t count = forgotten.size();
  for (const CModule* module : generator.Modules()) {
    const auto pairs = static_cast<size_t>(module != nullptr ? module->DataPairCount() : 0);
    count += pairs == 0 ? 0 : 1 + 2 * pairs;
  }
  words.reserve(count);
  // A routine let go left its record, which is a Sub's or a Function's, never a task-like one.
  size_t next = 0;
  for (const CModule* module : generator.Modules()) {
    if (module == nullptr) {
      if (next >= forgotten.size()) continue;
      const size_t end = next + 1 + 2 * size_t{forgotten[next]};
      ++records;
      words.insert(words.end(), forgotten.begin() + static_cast<std::ptrdiff_t>(next),
                   forgotten.begin() + static_cast<std::ptrdiff_t>(std::min(end, forgotten.size())));
      next = end;
      continue;
    }
    const int32_t pairs = module->DataPairCount();
    if (pairs == 0) continue;
    ++records;
    words.push_back(static_cast<uint32_t>(pairs) | (IsTaskLike(module->Kind()) ? kTaskLikeRecord : 0));
    for (int32_t i = 0; i < pairs; ++i) {
      int32_t offset = 0, value = 0;
      module->DataPair(i, offset, value);
      words.push_back(static_cast<uint32_t>(offset));
      words.push_back(static_cast<uint32_t>(value));
    }
  }
  return words;
}

std::vector<uint32_t> CObjectWriter::DataTables() const {
  const CDataTableList& tables = compiler_->DataTables();
  std::vector<uint32_t> words;
  words.reserve(static_cast<size_t>(tables.WordCount()));
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const std::vector<uint32_t>& table = tables.Table(i);
    words.insert(words.end(), table.begin(), table.end());
  }
  return words;
}

std::vector<uint32_t> CObjectWriter::WatchSymbols() const {
  std::vector<uint32_t> words;
  if (compiler_->Option(opt::WatchWindow) == 0) return words;
  const CTask* main = compiler_->Program().OutermostTask();
  const auto entry = [&](const CModule& module, bool always) {
    std::vector<const CDataSymbol*> variables;
    CollectVariables(module.Head(), variables);
    if (!always && variables.empty()) return;
    PushPackedText(words, module.Name());
    words.push_back(static_cast<uint32_t>(variables.size()));
    for (const CDataSymbol* variable : variables) {
      words.push_back(static_cast<uint32_t>(variable->Address()));
      PushPackedText(words, variable->Name());
    }
  };
  entry(*main, true);
  for (const CNode* n = main->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::Task) entry(static_cast<const CModule&>(*n), true);
  }
  for (const CNode* n = main->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::Event || n->Kind() == kind::Startup) entry(static_cast<const CModule&>(*n), false);
  }
  return words;
}

}  // namespace vm::compiler
