// The controller's symbol table: a text of words read into the predefined part of the program
// tree, the engine's own built-in names added after it, and the optional check of the result.
//
// The controllers write their line ends differently (CR LF, LF CR, CR LF CR) and some end the text
// with a NUL, so CR, LF and NUL all separate words; a NUL also ends the text. Line ends only
// matter for skipping the rest of a record that cannot be read.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ProgramTree.h"
#include "platform/sys/Files.h"

namespace vm::compiler {

namespace {

constexpr int32_t kDiagSymbolFile = 2105;
constexpr int32_t kDiagSymbolCheck = 2106;

// Symbol classes the reader acts on.
constexpr int32_t kClassConstant = 2;
constexpr int32_t kClassEvent = 7;
constexpr int32_t kClassDefine = 9;
constexpr int32_t kClassVml = 10;

// The marks every entry of the file carries; constants are also written (their value is known).
constexpr uint32_t kFromFile = nodeflag::System;
constexpr uint32_t kWritten = nodemark::Written;
constexpr uint32_t kBuiltIn = nodeflag::System | nodeflag::KeywordMark;

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The text split into words, each with the number of the line it stands on.
class CWordReader {
 public:
  explicit CWordReader(std::string_view text) {
    int32_t line = 0;
    size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
      const char c = text[i];
      if (c == '\r' || c == '\n') {
        ++line;
        ++i;
      } else if (IsWordBreak(c)) {
        ++i;
      } else {
        const size_t start = i;
        while (i < text.size() && text[i] != '\0' && !IsWordBreak(text[i])) ++i;
        words_.push_back({text.substr(start, i - start), line});
      }
    }
  }

  bool AtEnd() const { return next_ >= words_.size(); }
  int32_t WordsLeft() const { return static_cast<int32_t>(words_.size() - next_); }
  std::optional<std::string_view> Word() {
    if (AtEnd()) return std::nullopt;
    last_ = words_[next_].line;
    return words_[next_++].text;
  }
  std::optional<int64_t> Integer() {
    const std::optional<std::string_view> word = Word();
    if (!word) return std::nullopt;
    int64_t value = 0;
    std::string_view digits = *word;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
  }
  // Skips the words on the line of the last word read.
  void SkipLine() {
    while (!AtEnd() && words_[next_].line == last_) ++next_;
  }

 private:
  struct Word_ {
    std::string_view text;
    int32_t line;
  };
  std::vector<Word_> words_;
  size_t next_ = 0;
  int32_t last_ = -1;
};

// The index of a word in one of the name tables (the table size when none matches).
int32_t NameIndex(std::string_view word, std::istream& (*read)(std::istream&, int32_t&), int32_t count) {
  // Words longer than a class or type word match nothing rather than being split.
  if (word.size() > 15) return count;
  std::istringstream in{std::string(word)};
  int32_t index = count;
  read(in, index);
  return index;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

bool IsNameStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsLexicallyCorrect(std::string_view name) {
  if (name.empty() || !IsNameStart(name.front())) return false;
  for (const char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// A literal leaf for a constant's value text, or null for a type with no literal kind.
std::unique_ptr<CExpression> LiteralOf(std::string text, int32_t typeCode) {
  int32_t token = 0;
  switch (typeCode) {
    case type::Integer: token = tok::IntegerLiteral; break;
    case type::Float: token = tok::FloatLiteral; break;
    case type::String: token = tok::StringLiteral; break;
    default: return nullptr;
  }
  // The same shape as the value of a parsed "Const" statement.
  return std::make_unique<COperation>(op::ValueList, std::make_unique<CLeaf>(std::move(text), token, typeCode));
}

// Reads the records of a text into the predefined task (events into the root).
class CSymbolTableReader {
 public:
  using Report = std::function<void(int32_t code, std::string text)>;
  CSymbolTableReader(CCompiler& compiler, std::string_view text, std::string path, Report report)
      : compiler_(compiler), in_(text), path_(std::move(path)), report_(std::move(report)) {}

  void Run() {
    while (!in_.AtEnd()) ReadRecord();
  }

 private:
  void BadRecord(std::string_view name) {
    report_(kDiagSymbolFile, "Badly formed record " + Quoted(name) + " in file " + Quoted(path_));
    in_.SkipLine();
  }
  // A count from the file that sizes a list: at most the words left, or -1 (any number, one type
  // word follows) where that is allowed.
  bool IsCount(const std::optional<int64_t>& n, bool anyAllowed) const {
    return n && ((*n == -1 && anyAllowed) || (*n >= 0 && *n <= in_.WordsLeft()));
  }
  template <class T>
  void Enter(CScope& scope, std::unique_ptr<T> node) {
    T* raw = node.get();
    scope.Append(std::move(node));
    scope.Insert(raw, compiler_);
  }

  void ReadRecord() {
    const std::string name(*in_.Word());
    const std::optional<std::string_view> classWord = in_.Word();
    if (!classWord) return BadRecord(name);
    const int32_t symbolClass = NameIndex(*classWord, ReadSymbolClass, kSymbolClassCount);
    int32_t typeCode = type::Void;
    if (symbolClass != kClassVml) {
      const std::optional<std::string_view> typeWord = in_.Word();
      if (!typeWord) return BadRecord(name);
      typeCode = NameIndex(*typeWord, ReadType, kTypeCount);
    }
    if (!in_.Integer()) return BadRecord(name);  // read and not used

    CProgram& root = compiler_.Program();
    CTask& predefined = *root.PredefinedTask();
    switch (symbolClass) {
      case kClassConstant: {
        const std::optional<std::string_view> value = in_.Word();
        if (!value) return BadRecord(name);
        auto constant = std::make_unique<CConstant>(&predefined, 0, name);
        constant->SetTypeCode(typeCode);
        constant->SetInitialiser(LiteralOf(std::string(*value), typeCode));
        constant->SetFlags(kFromFile | kWritten);
        return Enter(predefined, std::move(constant));
      }
      case kClassEvent: {
        const std::optional<int64_t> value = in_.Integer();
        const std::optional<int64_t> group = in_.Integer();
        if (!value || !group) return BadRecord(name);
        // The file writes the event's name after a prefix character ("#TIMER").
        auto event = std::make_unique<CEvent>(&root, 0, name.size() > 1 ? name.substr(1) : std::string());
        event->SetTaskNumber(static_cast<int32_t>(*value >> 8));
        event->SetPriority(static_cast<int32_t>(*value & 0xFF));
        event->SetEventValue(static_cast<int32_t>(*group));
        event->SetFlags(kFromFile);
        return Enter(root, std::move(event));
      }
      case kClassDefine: {
        const std::optional<int64_t> count = in_.Integer();
        if (!IsCount(count, false)) return BadRecord(name);
        for (int64_t i = 0; i < *count; ++i) in_.Word();
        return;
      }
      case kClassVml:
        return ReadCommand(name);
      default: {
        std::ostringstream className;
        WriteSymbolClass(className, symbolClass);
        report_(kDiagSymbolFile, "Unexpected symbol class " + Quoted(className.str()) + " in file " + Quoted(path_));
        in_.SkipLine();
        return;
      }
    }
  }

  // alias, parameter count, minimum, value count, flags, keyword number, default-parameter kind,
  // then the parameter and value type words.
  void ReadCommand(const std::string& name) {
    const std::optional<std::string_view> alias = in_.Word();
    const std::optional<int64_t> parameters = in_.Integer();
    const std::optional<int64_t> minimum = in_.Integer();
    const std::optional<int64_t> results = in_.Integer();
    const std::optional<int64_t> flags = in_.Integer();
    const std::optional<int64_t> keyword = in_.Integer();
    const std::optional<int64_t> group = in_.Integer();
    if (!alias || !minimum || !flags || !keyword || !group || !IsCount(parameters, true) || !IsCount(results, true)) {
      return BadRecord(name);
    }
    const int64_t parameterWords = *parameters == -1 ? 1 : *parameters;
    const int64_t resultWords = *results == -1 ? 1 : *results;
    if (parameterWords + resultWords > in_.WordsLeft()) return BadRecord(name);

    CTask& predefined = *compiler_.Program().PredefinedTask();
    auto command = std::make_unique<CVmlApi>(&predefined, 0, name);
    command->SetCounts(static_cast<int32_t>(*minimum), static_cast<int32_t>(*parameters),
                       static_cast<int32_t>(*results));
    command->SetCommandFlags(static_cast<uint32_t>(*flags));
    command->SetIdentifier(static_cast<int32_t>(*keyword));
    command->SetCallGroup(static_cast<int32_t>(*group));
    for (int64_t i = 0; i < parameterWords; ++i) {
      const std::optional<int64_t> bits = in_.Integer();
      if (!bits) return BadRecord(name);
      command->SetParameterFlags(static_cast<int32_t>(i), static_cast<uint32_t>(*bits));
    }
    for (int64_t i = 0; i < resultWords; ++i) {
      const std::optional<int64_t> bits = in_.Integer();
      if (!bits) return BadRecord(name);
      command->SetResultFlags(static_cast<int32_t>(i), static_cast<uint32_t>(*bits));
    }
    command->SetFlags(kFromFile);
    std::unique_ptr<CVmlApi> second;
    if (*alias != "-") {
      // The alias follows its command directly, which is how the lookup finds the command for it.
      second = std::make_unique<CVmlApi>(*command);
      second->SetName(std::string(*alias));
      second->SetAbbreviation(true);
    }
    Enter(predefined, std::move(command));
    if (second != nullptr) Enter(predefined, std::move(second));
  }

  CCompiler& compiler_;
  CWordReader in_;
  std::string path_;
  Report report_;
};

}  // namespace

void CCompiler::ReportSymbolTable(int32_t code, std::string text) {
  // Forced: every error of a load counts, and each one stands for every compilation after it.
  diagnostics_.Add(std::make_unique<CGeneral>(code, std::move(text)), true);
  ++symbolTableDiagnostics_;
}

bool CCompiler::LoadSymbolTable(const std::string& path) {
  diagnostics_.Truncate(0);
  symbolTableDiagnostics_ = 0;
  platformConstant_ = nullptr;
  program_->SetUp(*this);

  const std::optional<std::string> text = vm::sys::ReadFileContent(path);
  if (!text) {
    ReportSymbolTable(kDiagSymbolFile, "Symbol table file " + Quoted(path) + " would not open");
  } else {
    CSymbolTableReader reader(*this, *text, path,
                              [this](int32_t code, std::string message) { ReportSymbolTable(code, std::move(message)); });
    reader.Run();
  }
  AddBuiltInSymbols();
  if (Option(opt::ValidateSymbolTable) != 0) ValidateSymbolTable();
  return symbolTableDiagnostics_ == 0;
}

void CCompiler::AddBuiltInSymbols() {
  CTask& predefined = *program_->PredefinedTask();
  const auto enter = [&](std::unique_ptr<CSymbol> symbol) {
    CSymbol* raw = symbol.get();
    raw->SetFlags(kBuiltIn);
    predefined.Append(std::move(symbol));
    predefined.Insert(raw, *this);
    return raw;
  };
  const auto constant = [&](const char* name, int32_t typeCode, std::string value) {
    auto node = std::make_unique<CConstant>(&predefined, 0, name);
    node->SetTypeCode(typeCode);
    node->SetInitialiser(LiteralOf(std::move(value), typeCode));
    return static_cast<CConstant*>(enter(std::move(node)));
  };
  const auto unlessDefined = [&](const char* name, int32_t typeCode, std::string value) {
    if (predefined.Find(name) == nullptr) constant(name, typeCode, std::move(value));
  };

  static constexpr std::pair<const char*, const char*> kIntegers[] = {
      {"_true", "1"},          {"_false", "0"},         {"_minInt", "-2147483648"}, {"_maxInt", "2147483647"},
      {"_tskTerminated", "0"}, {"_tskRunning", "1"},    {"_tskSuspended", "2"},     {"_tskWaiting", "4"},
      {"Null", "0"},
  };
  for (const auto& [name, value] : kIntegers) unlessDefined(name, type::Integer, value);
  char pi[32];
  std::snprintf(pi, sizeof pi, "%.16g", 4.0 * std::atan(1.0));
  unlessDefined("_pi", type::Float, pi);
  unlessDefined("_ver", type::String, "Version " + std::to_string(kTargetFormat) + "." + std::to_string(kCompilerVersion));

  platformConstant_ = constant("_platform", type::Integer, std::to_string(platform_));
  auto controller = std::make_unique<CStructure>(&predefined, 0, "Controller");
  controller->SetRedirectionTarget(true);
  for (const char* memberName : {"nBus", "nNode"}) {
    auto member = std::make_unique<CMember>(controller.get(), 0, memberName);
    member->SetTypeCode(type::Integer);
    member->SetAddress(controller->SymbolCount());
    CMember* raw = member.get();
    controller->Append(std::move(member));
    controller->Insert(raw, *this);
  }
  enter(std::move(controller));
}

void CCompiler::UpdatePlatformConstant() {
  if (platformConstant_ == nullptr) return;
  platformConstant_->SetInitialiser(LiteralOf(std::to_string(platform_), type::Integer));
}

void CCompiler::ValidateSymbolTable() {
  const auto check = [this](const CScope& scope) {
    for (const CNode* n = scope.Head(); n != nullptr; n = n->Next()) {
      if (!n->IsDeclaration() || n->Kind() == kind::Option) continue;
      const auto& symbol = static_cast<const CSymbol&>(*n);
      const std::string& name = symbol.Name();
      if (!name.empty() && !IsLexicallyCorrect(name)) {
        ReportSymbolTable(kDiagSymbolCheck, "Predefined symbol " + Quoted(name) + " is lexically incorrect");
      }
      for (const CNode* e = scope.Head(); e != n; e = e->Next()) {
        if (e->IsDeclaration() && e->Kind() != kind::Option && !name.empty() &&
            SameName(static_cast<const CSymbol*>(e)->Name(), name)) {
          ReportSymbolTable(kDiagSymbolCheck, "Predefined symbol " + Quoted(name) + " multiply declared");
        }
      }
      const int32_t keyword = CLexer::LookupKeyword(name);
      if (!name.empty() && keyword >= 1 && keyword <= 240) {
        ReportSymbolTable(kDiagSymbolCheck, "Predefined symbol " + Quoted(name) + " shares name with a reserved word");
      }
      if (n->Kind() == kind::VmlApi) {
        const auto& command = static_cast<const CVmlApi&>(*n);
        if (!command.IsAlias() && !command.IsAbbreviation()) {
          const bool optional = command.MinimumParameterCount() < command.ParameterCount();
          if (optional && command.CallGroup() == 0) {
            ReportSymbolTable(kDiagSymbolCheck,
                              "Predefined VML symbol " + Quoted(name) + " has an optional parameter but no call group");
          } else if (command.MinimumParameterCount() == command.ParameterCount() && command.CallGroup() != 0) {
            ReportSymbolTable(kDiagSymbolCheck,
                              "Predefined VML symbol " + Quoted(name) + " has a call group but no optional parameter");
          }
        }
      }
      if (n->Kind() == kind::Event) {
        const auto& event = static_cast<const CEvent&>(*n);
        if (event.TaskNumber() == 0 || event.Priority() == 0) {
          ReportSymbolTable(kDiagSymbolFile,
                            "Event " + Quoted(name) + " does not have an enumeration and a priority defined");
        }
      }
    }
  };
  check(*program_->PredefinedTask());
  check(*program_);
}

}  // namespace vm::compiler
