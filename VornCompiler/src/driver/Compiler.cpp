#include "VornCompiler/Compiler.h"

#include <sstream>
#include <string_view>
#include <system_error>

#include "VornCompiler/CompileStack.h"
#include "VornCompiler/Listing.h"
#include "VornCompiler/Program.h"
#include "platform/sys/Clock.h"

namespace vm::compiler {

namespace {

// Lines of a text; a last line without its line end counts.
int32_t CountLines(std::string_view text) {
  int32_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace

CCompiler::CCompiler(int32_t platform) {
  for (const OptionDescriptor& option : OptionTable()) {
    if (option.id == opt::DataTransformationCodes) continue;
    persistent_[static_cast<size_t>(option.id)] =
        option.kind == OptionKind::Bool ? (option.defaultValue == 1 ? 1 : 0) : option.defaultValue;
  }
  copy_ = persistent_;
  SetPlatform(platform);
  program_ = std::make_unique<CProgram>();
  program_->SetUp(*this);
  AddBuiltInSymbols();
}

CCompiler::~CCompiler() = default;

std::ostream* CCompiler::SetStreams(CCharStream* source, std::ostream* output) {
  source_ = source;
  output_ = output;
  return output_;
}

void CCompiler::Compile(bool generate) {
  try {
    OnCompileStack([&] { Run(generate ? Stage::Full : Stage::SyntaxCheck); });
  } catch (const std::system_error&) {
    // No thread to compile on: the compilation fails as any other failure does.
    diagnostics_.Add(std::make_unique<CGeneral>(kDiagInternal, "Unknown exception type caught"), true);
    diagnostics_.Sort();
  }
}

void CCompiler::ReleaseProgram() {
  semantic_.ResetLists();
  codegen_.Reset();
  writer_.ResetUnits();
  program_->DropInstructions();
  program_->OutermostTask()->ResetModule(*this);
  pool_.Reset();
  dataTables_.Reset();
}

void CCompiler::BeginCall() {
  copy_ = persistent_;
  diagnostics_.Truncate(symbolTableDiagnostics_);
  diagnostics_.SetErrorLimit(copy_[opt::MaxErrors]);
}

void CCompiler::Run(Stage stage) {
  // A compilation for the code alone lets go of each unit's tree once its code is made, so it
  // takes the program a unit at a time; a program that cannot be taken so is taken whole.
  unitsRefusal_ = nullptr;
  if (stage == Stage::Full && codegen_.ReleasesExpressions()) {
    // The whole program's run starts from the settings the unit order found (a mode's presets
    // and the program's Option statements write to them).
    const OptionSet persistent = persistent_;
    const CDataTransform transform = transform_;
    mainStatementsRefused_ = false;
    if (RunOnce(stage, true)) return;
    persistent_ = persistent;
    transform_ = transform;
    if (mainStatementsRefused_) {
      // Taken again a unit at a time, the main part held whole.
      takeMainStatements_ = false;
      const bool taken = RunOnce(stage, true);
      takeMainStatements_ = true;
      if (taken) return;
      persistent_ = persistent;
      transform_ = transform;
    }
  }
  RunOnce(stage, false);
}

bool CCompiler::RunOnce(Stage stage, bool units) {
  BeginCall();
  // The tree goes back to its predefined part; what the last compilation parsed is gone.
  program_->Reset(*this);
  semantic_.ResetLists();
  pool_.Reset();
  dataTables_.Reset();
  codegen_.Reset();
  writer_.ResetUnits();
  linesRead_ = 0;
  instructionTexts_.clear();
  const uint64_t startUs = vm::sys::NowUs();

  if (symbolTableDiagnostics_ > 0) {
    // The failed load's diagnostics stand for every compilation until a load succeeds.
  } else if (!platformSupported_ || persistent_[opt::MaxTasks] <= 0) {
    diagnostics_.Add(std::make_unique<CGeneral>(kDiagNoVorn, "This platform does not support Vorn"));
  } else {
    try {
      if (source_ == nullptr || output_ == nullptr) throw CGeneral(kDiagInternal, "I/O streams not configured");
      // The mode's presets go back onto the persistent set; this compilation keeps its copy.
      int32_t mode = copy_[opt::CompatibilityMode];
      AccessOption(static_cast<uint32_t>(opt::CompatibilityMode), &mode);
      if (stage == Stage::Full) {
        // A program without Define entries expands to its own text, which the parser then reads.
        defineOutput_ = CExpandedText(source_->Text());
        define_.SetStreams(source_, &defineOutput_);
        define_.Run();
        if (units) {
          // The units' bodies are read again from the text: it stays until the last is read.
          CCharStream expanded(defineOutput_.Text());
          const bool taken = CompileUnits(expanded);
          defineOutput_ = CExpandedText();
          if (!taken) return false;
        } else {
          {
            // The parser reads the expanded text; nothing later does, so its memory goes back
            // before the tree grows further.
            CCharStream expanded(defineOutput_.Text());
            parser_.SetSource(&expanded);
            parser_.Parse();
            parser_.SetSource(nullptr);
          }
          defineOutput_ = CExpandedText();
          // A parse abandoned at the nesting limit left a partial tree: nothing later reads it.
          if (!parser_.Abandoned()) semantic_.Analyse();
          if (!diagnostics_.HasError()) codegen_.Generate();
        }
        if (!diagnostics_.HasError()) {
          // Units assembled one at a time were optimised each.
          if (!writer_.UnitsSettled()) optimiser_.Optimise();
          if (keepInstructionTexts_) RecordInstructionTexts();
          writer_.SetOutput(output_);
          writer_.Write();
        }
        linesRead_ = CountLines(source_->Text());
        if (!diagnostics_.HasError() && Option(opt::ShowStatistics) != 0) AddStatistics(startUs, units);
      } else {
        // A syntax check parses the source itself.
        source_->Seek(0);
        source_->Clear();
        parser_.SetSource(source_);
        parser_.Parse();
        parser_.SetSource(nullptr);
      }
    } catch (const CDiagnostic& thrown) {
      diagnostics_.Add(thrown.Clone(), true);
    } catch (...) {
      diagnostics_.Add(std::make_unique<CGeneral>(kDiagInternal, "Unknown exception type caught"), true);
    }
  }
  diagnostics_.Sort();
  return true;
}

void CCompiler::RecordInstructionTexts() {
  const CInstructionList& list = program_->Instructions();
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) instructionTexts_.push_back(InstructionText(list, n, *this));
}

void CCompiler::AddPredefinedText(std::string_view text, bool append) {
  if (!append) predefinedText_.clear();
  predefinedText_.append(text);
  predefinedText_.push_back('\n');
}

std::string CCompiler::RunDefinePass(std::string_view source) {
  BeginCall();
  CCharStream input(source);
  CExpandedText output(source);
  try {
    define_.SetStreams(&input, &output);
    define_.Run();
  } catch (const CDiagnostic& thrown) {
    diagnostics_.Add(thrown.Clone(), true);
  }
  define_.SetStreams(nullptr, nullptr);
  lexer_.SetStream(nullptr);
  diagnostics_.Sort();
  return output.Take();
}

void CCompiler::ScanTokens(
    std::string_view text,
    const std::function<void(int32_t id, const std::string& text, int32_t line, int32_t column)>& each) {
  copy_ = persistent_;
  CCharStream input(text);
  lexer_.SetStream(&input);
  lexer_.Rewind();
  int32_t id = 0;
  std::string tokenText;
  do {
    lexer_.NextToken(id, tokenText);
    each(id, tokenText, lexer_.GetLine(), lexer_.GetColumn());
  } while (id != tok::EndOfFile);
  lexer_.SetStream(nullptr);
}

void CCompiler::AddStatistics(uint64_t startUs, bool units) {
  const double seconds = static_cast<double>(vm::sys::NowUs() - startUs) / 1e6;
  const std::streamoff written = output_->tellp();
  std::ostringstream text;
  text << "Compilation statistics - " << seconds << " seconds; " << linesRead_ / seconds << " lines/s; "
       << static_cast<double>(written < 0 ? 0 : written) / seconds << " bytes/s";
  diagnostics_.Add(std::make_unique<CGeneral>(0, text.str(), false));
  if (unitsRefusal_ != nullptr) {
    diagnostics_.Add(std::make_unique<CGeneral>(
        0, std::string(units ? "Main part held whole: " : "Compiled as the whole program: ") + unitsRefusal_, false));
  }
}

}  // namespace vm::compiler
