#include "VELDMARK/shell/doc/NcDocChain.h"

// The core's headers name driver "slots": they come before the toolkit's headers.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/interpreter/NcChain.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCViewBase.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/doc/NcDocServices.h"
#include "platform/sys/Files.h"

namespace nc_doc_chain_detail {

// A program may name its chained file with backslashes and in other letters than the file's
// own: the file of that name in any letter case is taken.
std::filesystem::path LocalPath(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return vm::sys::ResolveNoCase(path);
}

class FrameChainDocuments : public veld::NcChainDocuments {
 public:
  FrameChainDocuments(vm::ui::MainFrame& frame, veld::CtlCore* core,
                      const std::function<void(const std::string&)>& showText)
      : frame_(frame), core_(core), showText_(showText) {}

  bool RunActive() override {
    return core_ != nullptr && (veld::ctl_status(core_) & veld::kStRunning) != 0 && veld::ctl_run_in_progress();
  }
  bool Verifying() override { return core_ != nullptr && (veld::ctl_status(core_) & veld::kStVerify) != 0; }
  std::string RunningDocumentPath() override {
    CNCDoc* running = CNCDoc::RunningDocument();
    return running != nullptr ? running->PathName() : std::string();
  }
  std::string ProgramFolder() override { return GetProgramFolder(); }
  std::string DefaultExtension() override { return GetNcDocServices().DefaultExt(); }
  bool FileExists(const std::string& path) override {
    std::error_code error;
    return std::filesystem::is_regular_file(LocalPath(path), error);
  }
  bool SwitchRunDocument(const std::string& path) override;
  void ShowRunText(const std::string& text) override {
    if (showText_) showText_(text);
  }

 private:
  vm::ui::MainFrame& frame_;
  veld::CtlCore* core_;
  const std::function<void(const std::string&)>& showText_;
};

bool FrameChainDocuments::SwitchRunDocument(const std::string& path) {
  if (core_ == nullptr || core_->textSource == nullptr) return false;
  CNCDoc* previous = CNCDoc::RunningDocument();
  CNCDoc* chained = OpenNcDocument(frame_, LocalPath(path).string());
  // Opening may ask questions; the run may have ended meanwhile.
  if (chained == nullptr || !RunActive()) return false;
  if (chained == previous) return true;
  CNCViewBase* view = chained->GetTextServer();
  if (view == nullptr) return false;
  // The end of the run now unlocks the chained document and shows its stopping line.
  if (!veld::ctl_run_switch_document(chained->RunDocument())) return false;
  if (previous != nullptr) previous->SetRunLock(false);
  chained->SetRunLock(true);
  // The run thread waits for the answer to its chain request, so it reads no line meanwhile.
  veld::TextSource_Attach(core_->textSource, view->CreateTextServer());
  core_->textSource->programName = chained->Title();
  core_->textSource->path = chained->PathName();
  return true;
}

}  // namespace nc_doc_chain_detail

bool NcChainSwitchRunDocument(vm::ui::MainFrame& frame, veld::CtlCore* core, const std::string& name,
                              const std::function<void(const std::string&)>& showText) {
  nc_doc_chain_detail::FrameChainDocuments documents(frame, core, showText);
  return veld::nc_chain_switch_document(name.c_str(), documents) == 1;
}
