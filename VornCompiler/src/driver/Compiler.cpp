#include "VornCompiler/Compiler.h"

#include <sstream>

#include "platform/sys/Clock.h"

namespace vm::compiler {

CCompiler::CCompiler(int32_t platform) {
  for (const OptionDescriptor& option : OptionTable()) {
    if (option.id == opt::DataTransformationCodes) continue;
    persistent_[static_cast<size_t>(option.id)] =
        option.kind == OptionKind::Bool ? (option.defaultValue == 1 ? 1 : 0) : option.defaultValue;
  }
  copy_ = persistent_;
  SetPlatform(platform);
}

CCompiler::~CCompiler() = default;

std::ostream* CCompiler::SetStreams(CCharStream* source, std::ostream* output) {
  source_ = source;
  output_ = output;
  return output_;
}

void CCompiler::Compile(bool generate) { Run(generate ? Stage::Full : Stage::SyntaxCheck); }

void CCompiler::Run(Stage stage) {
  copy_ = persistent_;
  diagnostics_.Truncate(symbolTableDiagnostics_);
  diagnostics_.SetErrorLimit(copy_[opt::MaxErrors]);
  linesRead_ = 0;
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
      if (stage == Stage::Full && !diagnostics_.HasError()) {
        if (Option(opt::ShowStatistics) != 0) AddStatistics(startUs);
      }
    } catch (const CDiagnostic& thrown) {
      diagnostics_.Add(thrown.Clone(), true);
    } catch (...) {
      diagnostics_.Add(std::make_unique<CGeneral>(kDiagInternal, "Unknown exception type caught"), true);
    }
  }
  diagnostics_.Sort();
}

void CCompiler::AddStatistics(uint64_t startUs) {
  const double seconds = static_cast<double>(vm::sys::NowUs() - startUs) / 1e6;
  const std::streamoff written = output_->tellp();
  std::ostringstream text;
  text << "Compilation statistics - " << seconds << " seconds; " << linesRead_ / seconds << " lines/s; "
       << static_cast<double>(written < 0 ? 0 : written) / seconds << " bytes/s";
  diagnostics_.Add(std::make_unique<CGeneral>(0, text.str(), false));
}

}  // namespace vm::compiler
