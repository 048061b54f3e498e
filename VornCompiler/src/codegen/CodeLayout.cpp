// The layout pass: data offsets of every variable, parameter, return variable, temporary and
// structure member, the label numbers of label statements and modules, the module list, and the
// static-data pairs with the data tables that give variables their initial values.
#include <bit>
#include <string>
#include <vector>

#include "CodeSupport.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Semantic.h"

namespace vm::compiler {

using namespace semantic_detail;
using namespace codegen_detail;

namespace {

// Tags of a data table's first word.
constexpr uint32_t kTagInteger = 0x01000000;
constexpr uint32_t kTagFloat = 0x02000000;
constexpr uint32_t kTagString = 0x03000000;
constexpr uint32_t kTagTime = 0x04000000;
constexpr uint32_t kTagArray = 0x05000000;
constexpr uint32_t kTagStructure = 0x06000000;
constexpr uint32_t kInitialise = 1u << 24;
constexpr int32_t kIndexLimit = 1 << 24;

// The one value a scalar's initialiser holds (a list of one is unwrapped).
const CExpression* ScalarValue(const CExpression* initialiser) {
  while (const COperation* list = InitialiserList(initialiser)) {
    if (list->OperandCount() != 1) break;
    initialiser = list->Operand(0);
  }
  return initialiser;
}

// Storage the machine can only use once its headers are written: a String (its capacity), an
// array (its bounds), or a structure holding either.
bool NeedsLayout(const CDataSymbol& data, int depth = 0) {
  if (data.IsString() || data.IsArray()) return true;
  const CStructure* structure = StructureOf(data);
  if (structure == nullptr || depth > 32) return false;
  for (const CNode* n = structure->Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() == kind::Member && NeedsLayout(*static_cast<const CDataSymbol*>(n), depth + 1)) return true;
  }
  return false;
}

}  // namespace

void CCodeGenerator::Reset() {
  modules_.Clear();
  std::deque<uint32_t>().swap(forgottenRecords_);
  numbers_.Clear();
  laidOut_.clear();
  dataRecordsEnd_ = 1;
  recordsNumbered_ = 0;
  mainOffset_ = 0;
  unitsToLayOut_ = 0;
  mainEnded_ = false;
  firstCodeLabel_ = 0;
  mainStreamed_ = false;
  provisionalLabels_ = false;
  provisionalLabelCount_ = 0;
  mainInitialisation_ = -1;
  streamedData_.clear();
  provisionalTemporaries_.clear();
  mainRest_ = nullptr;
  portionsBegun_ = false;
  portionsBlocked_ = false;
  portionLayoutLabels_.clear();
  layoutLabelsCut_.clear();
  BeginPortion();
  mainShift_ = 0;
  unitsFrom_ = -1;
  unitsEnd_ = -1;
  labelCounter_ = 0;
  lastLine_ = 0;
  statement_ = nullptr;
  line_ = 0;
  multitasking_ = false;
}

void CCodeGenerator::SetLabel(const CNode* node, int32_t label) {
  if (node->Kind() == kind::Label) {
    static_cast<CLabel*>(const_cast<CNode*>(node))->SetNumber(label);
  } else {
    numbers_.At(node).label = label;
  }
}

int32_t CCodeGenerator::LabelOf(const CNode* node) const {
  const int32_t label = LabelNumber(node);
  if (label < 0) Inconsistent("a label or module without a label number");
  return label;
}

int32_t CCodeGenerator::LabelNumber(const CNode* node) const {
  if (node != nullptr && node->Kind() == kind::Label) return static_cast<const CLabel*>(node)->Number();
  const CNodeTable::CNumbers* numbers = numbers_.Find(node);
  return numbers != nullptr ? numbers->label : -1;
}

int32_t CCodeGenerator::LayoutLabels(const CNode* node) {
  // Counts as Layout numbers: label statements, each module after what its list holds, and the
  // blocks' lists except an Assembler block's.
  const int32_t k = node->Kind();
  const auto inner = [](const CNode* first) {
    int32_t count = 0;
    for (const CNode* n = first; n != nullptr; n = n->Next()) count += LayoutLabels(n);
    return count;
  };
  switch (k) {
    case kind::Label: return 1;
    case kind::Task:
    case kind::Event:
    case kind::Startup:
    case kind::Subroutine:
    case kind::Function: return inner(static_cast<const CModule*>(node)->Head()) + 1;
    default:
      if (IsBlock(k) && k != kind::Assembler) return inner(const_cast<CNode*>(node)->Body()->Head());
      return 0;
  }
}

void CCodeGenerator::CheckLaidOut(const CDataSymbol& data) const {
  if (unitsToLayOut_ == 0) return;
  for (const CNode* p = data.Parent(); p != nullptr; p = p->Parent()) {
    const CNodeTable::CNumbers* numbers = numbers_.Find(p);
    if (numbers != nullptr && numbers->pending) Inconsistent("the data of a module laid out after its use");
  }
}

bool CCodeGenerator::ForgetRoutine(const CModule* routine) {
  // A routine with a record is listed as its unit's layout meets it, after everything before: it
  // is the last module listed. Anywhere else it is kept.
  const int32_t pairs = routine->DataPairCount();
  if (pairs > 0) {
    const int32_t last = modules_.Count() - 1;
    if (last < 1 || modules_[last] != routine || recordsNumbered_ != modules_.Count()) return false;
    forgottenRecords_.push_back(static_cast<uint32_t>(pairs));
    for (int32_t p = 0; p < pairs; ++p) {
      int32_t offset = 0, value = 0;
      routine->DataPair(p, offset, value);
      forgottenRecords_.push_back(static_cast<uint32_t>(offset));
      forgottenRecords_.push_back(static_cast<uint32_t>(value));
    }
    modules_[last] = nullptr;
  }
  numbers_.Forget(routine);
  return true;
}

void CCodeGenerator::NumberRecords() {
  // A module's record follows the section's count word and the records of the modules before it.
  for (; recordsNumbered_ < modules_.Count(); ++recordsNumbered_) {
    const CModule* m = modules_[recordsNumbered_];
    int32_t& record = numbers_.At(m).record;
    if (record < 0) record = dataRecordsEnd_;
    if (m->DataPairCount() > 0) dataRecordsEnd_ += 2 * m->DataPairCount() + 1;
  }
}

void CCodeGenerator::Layout(CNode* first, CModule* module, int32_t& offset, const CNode* stop) {
  for (CNode* n = first; n != stop; n = n->Next()) {
    const int32_t k = n->Kind();
    switch (k) {
      case kind::Variable:
      case kind::Parameter:
      case kind::ReturnVariable: LayoutData(static_cast<CDataSymbol*>(n), module, offset); break;
      case kind::Temporary:
        // While the main part's statements come one at a time its temporaries wait for the last.
        if (!mainStreamed_) LayoutData(static_cast<CDataSymbol*>(n), module, offset);
        break;
      case kind::Structure: LayoutStructure(static_cast<CStructure*>(n)); break;
      case kind::Label: SetLabel(n, NewLabel()); break;
      case kind::Task:
      case kind::Event:
      case kind::Startup: {
        auto* task = static_cast<CModule*>(n);
        Layout(task->Head(), task, offset);
        SetLabel(n, NewLabel());
        modules_.Add(task);
        multitasking_ = true;
        break;
      }
      case kind::Subroutine:
      case kind::Function: {
        auto* routine = static_cast<CModule*>(n);
        int32_t local = 0;
        Layout(routine->Head(), routine, local);
        SetLabel(n, NewLabel());
        // Its Strings and arrays are laid out in its frame on every call, from its record.
        if (routine->DataPairCount() > 0) modules_.Add(routine);
        break;
      }
      default:
        if (IsBlock(k) && k != kind::Assembler) Layout(n->Body()->Head(), module, offset);
        break;
    }
  }
}

void CCodeGenerator::LayoutData(CDataSymbol* data, CModule* module, int32_t& offset) {
  // Data is addressed in words that 32 bits count: what would lie beyond them has no address.
  if (offset + data->StorageWords() > INT32_MAX) {
    CRangeDiagnostic beyond(2322, data->Name(), "");
    beyond.SetLine(data->Line());
    throw beyond;
  }
  data->SetAddress(offset);
  offset += data->SizeInWords();
  if (mainStreamed_) streamedData_.push_back(data);
  module->AddData(*data, compiler_->Program());
  if (CStructure* structure = StructureOf(*data); structure != nullptr) LayoutStructure(structure);
  AddStaticData(data, module);
}

void CCodeGenerator::LayoutStructure(CStructure* structure) {
  // Members get their offsets once per compilation (the analysis only sized the structure); the
  // structures members are made of follow from a list, however long the chain of them.
  std::vector<CStructure*> pending{structure};
  while (!pending.empty()) {
    CStructure* next = pending.back();
    pending.pop_back();
    if (!laidOut_.insert(next).second) continue;
    int32_t offset = 0;
    for (CNode* n = next->Head(); n != nullptr; n = n->Next()) {
      if (n->Kind() != kind::Member) continue;
      auto* member = static_cast<CDataSymbol*>(n);
      member->SetAddress(offset);
      offset += member->SizeInWords();
      if (CStructure* inner = StructureOf(*member); inner != nullptr) pending.push_back(inner);
    }
  }
}

void CCodeGenerator::AddStaticData(CDataSymbol* data, CModule* module) {
  const int32_t k = data->Kind();
  // A String temporary (a Select's selector) needs its header as much as a variable does.
  const bool temporary = k == kind::Temporary && NeedsLayout(*data);
  if (k != kind::Variable && k != kind::ReturnVariable && !temporary) return;
  if (IsSubOrFunction(module->Kind())) {
    // A frame holds whatever the stack held before: every call writes the headers again (its
    // own, so recursion and repeated calls each have theirs); initial values are code.
    if (NeedsLayout(*data)) module->AddDataPair(data->Address(), DataTable(*data, nullptr));
    return;
  }
  if (!IsTaskLike(module->Kind())) return;
  const bool zeroLocals = compiler_->Option(opt::ZeroLocals) != 0;
  // A constant initialiser directly in the module goes to the data tables; any other is code.
  const bool direct = data->Parent() == module && data->Initialiser() != nullptr &&
                      IsConstantInitialiser(data->Initialiser());
  // Without its headers a String or array would be unusable: it is laid out, values or not.
  if (!zeroLocals && !direct && !HasMark(data, nodemark::MarkedForInitialisation) && !NeedsLayout(*data)) return;
  const int32_t table = DataTable(*data, direct ? data->Initialiser() : nullptr);
  module->AddDataPair(data->Address(), table | static_cast<int32_t>(zeroLocals || direct ? kInitialise : 0));
}

int32_t CCodeGenerator::ScalarTable(int32_t typeCode, int32_t stringSize, const CExpression* value) {
  CConstantPool& pool = compiler_->ConstantPool();
  const CLeaf* literal = AsConstant(ScalarValue(value));
  const double number = literal != nullptr && literal->TokenId() != tok::StringLiteral ? literal->Value() : 0.0;
  std::vector<uint32_t> table;
  int32_t index = 0;
  uint32_t tag = kTagInteger;
  switch (typeCode) {
    case type::Float:
      tag = kTagFloat;
      index = pool.AddFloat(std::bit_cast<uint32_t>(static_cast<float>(number)));
      break;
    case type::String:
    case type::SizedString:
      tag = kTagString;
      index = pool.AddString(literal != nullptr && literal->TokenId() == tok::StringLiteral ? literal->Text() : "");
      break;
    case type::Time:
      tag = kTagTime;
      index = pool.AddInteger(static_cast<int32_t>(static_cast<int64_t>(number)));
      break;
    default: index = pool.AddInteger(static_cast<int32_t>(static_cast<int64_t>(number))); break;
  }
  if (index >= kIndexLimit) Inconsistent("a constant-pool index beyond 24 bits");
  table.push_back(tag | static_cast<uint32_t>(index));
  if (tag == kTagString) table.push_back(static_cast<uint32_t>(stringSize));
  return compiler_->DataTables().Intern(std::move(table));
}

int32_t CCodeGenerator::StructureTable(const CStructure& structure, const CExpression* initialiser) {
  const COperation* list = InitialiserList(initialiser);
  std::vector<uint32_t> table{kTagStructure};
  int32_t members = 0;
  for (CNode* n = structure.Head(); n != nullptr; n = n->Next()) {
    if (n->Kind() != kind::Member) continue;
    const auto* member = static_cast<const CDataSymbol*>(n);
    const CExpression* value =
        list != nullptr && members < list->OperandCount() ? list->Operand(members) : member->Initialiser();
    table.push_back(static_cast<uint32_t>(DataTable(*member, value)));
    ++members;
  }
  table[0] |= static_cast<uint32_t>(members);
  return compiler_->DataTables().Intern(std::move(table));
}

int32_t CCodeGenerator::DataTable(const CDataSymbol& declaration, const CExpression* initialiser) {
  const CStructure* structure = StructureOf(declaration);
  const bool array = declaration.IsArray() && declaration.DimensionCount() > 0;
  const auto element = [&](const CExpression* value) {
    return structure != nullptr ? StructureTable(*structure, value)
                                : ScalarTable(declaration.TypeCode(), declaration.ElementSize(), value);
  };
  if (!array) return element(initialiser);
  std::vector<uint32_t> table{kTagArray | static_cast<uint32_t>(declaration.DimensionCount())};
  const int32_t base = compiler_->Option(opt::ArrayBase);
  for (int32_t i = 0; i < declaration.DimensionCount(); ++i) {
    const CRange& dimension = declaration.Dimension(i);
    const int32_t low = dimension.Lower() != nullptr && IsConstant(dimension.Lower())
                            ? static_cast<int32_t>(LiteralNumber(dimension.Lower()))
                            : base;
    const int32_t high =
        IsConstant(dimension.Upper()) ? static_cast<int32_t>(LiteralNumber(dimension.Upper())) : low;
    table.push_back(static_cast<uint32_t>(low));
    table.push_back(static_cast<uint32_t>(high));
  }
  const COperation* list = InitialiserList(initialiser);
  if (list != nullptr && list->OperandCount() == 1 && InitialiserList(list->Operand(0)) != nullptr) list = InitialiserList(list->Operand(0));
  if (list == nullptr) {
    table.push_back(structure != nullptr ? 0x01000001u : 0x02000001u);
    table.push_back(static_cast<uint32_t>(element(nullptr)));
  } else {
    const bool fill = HasMark(list, exprmark::OpenList);
    const uint32_t code = structure != nullptr ? (fill ? 1u : 0u) : (fill ? 5u : 4u);
    table.push_back((code << 24) | static_cast<uint32_t>(list->OperandCount()));
    for (int32_t i = 0; i < list->OperandCount(); ++i) table.push_back(static_cast<uint32_t>(element(list->Operand(i))));
  }
  return compiler_->DataTables().Intern(std::move(table));
}

}  // namespace vm::compiler
