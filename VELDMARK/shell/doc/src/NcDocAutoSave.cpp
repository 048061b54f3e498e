/*
 * Wraps the open program documents in small adapters through which auto-save asks for title,
 * changes and path and starts the save. The adapters stay in a static list that is rebuilt on each
 * request.
 */
#include "VELDMARK/shell/doc/NcDocAutoSave.h"

#include <memory>
#include <string>

#include "VELDMARK/shell/AutoSave.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"

namespace {
class NcAutoSaveEntry : public AutoSaveDocument {
 public:
  explicit NcAutoSaveEntry(CNCDoc* doc) : doc_(doc) {}
  std::string Title() const override { return doc_->Title(); }
  bool ChangedSinceAutoSave() const override { return doc_->ChangedSinceAutoSave(); }
  std::string AutoSavePath() override { return NcAutoSavePath(*doc_); }
  bool AutoSave(const std::string& path) override { return doc_->AutoSave(path); }

 private:
  CNCDoc* doc_;
};

std::vector<std::unique_ptr<NcAutoSaveEntry>>& Entries() {
  static std::vector<std::unique_ptr<NcAutoSaveEntry>> entries;
  return entries;
}
}  // namespace

std::vector<AutoSaveDocument*> NcAutoSaveDocuments() {
  auto& entries = Entries();
  // This destroys the adapters of the previous call, so pointers it returned must not be used any
  // more.
  entries.clear();
  std::vector<AutoSaveDocument*> out;
  for (CNCDoc* doc : OpenNcDocuments()) {
    entries.push_back(std::make_unique<NcAutoSaveEntry>(doc));
    out.push_back(entries.back().get());
  }
  return out;
}
