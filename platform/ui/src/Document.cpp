/*
 * Ties documents, their views and the templates that create them together. A document and its
 * views point at each other without ownership, and whichever is destroyed first clears the other's
 * link. A template owns its documents until CloseDocument. Files pass as whole byte strings
 * through Load and Store, and path, title and modified flag are updated after success.
 */
#include "platform/ui/Document.h"

#include "platform/ui/Message.h"

#include <QMdiSubWindow>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace vm::ui {

View::~View() {
  if (document_ != nullptr) document_->RemoveView(this);
}

Document::~Document() {
  for (View* v : views_) v->document_ = nullptr;
}

void Document::SetPathName(const std::string& path) {
  path_ = path;
  SetTitle(std::filesystem::path(path).filename().string());
}

void Document::SetTitle(std::string title) {
  title_ = std::move(title);
  // The frames around the views carry the title (a maximised child's also shows in the main
  // window's caption).
  for (View* v : views_) {
    // Climbs from the view's widget to the nearest enclosing sub-window and stops there.
    for (QWidget* w = v->Widget(); w != nullptr; w = w->parentWidget()) {
      if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) {
        frame->setWindowTitle(QString::fromStdString(title_));
        break;
      }
    }
  }
}

bool Document::OnNewDocument() {
  DeleteContents();
  path_.clear();
  // A title set beforehand, as CreateDocument does, is kept.
  if (title_.empty()) title_ = "Untitled";
  modified_ = false;
  return true;
}

bool Document::OnOpenDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // The file has been read in full by now, so an unreadable one leaves the contents alone.
  DeleteContents();
  if (!Load(bytes)) return false;
  SetPathName(path);
  modified_ = false;
  return true;
}

bool Document::OnSaveDocument(const std::string& path) {
  namespace fs = std::filesystem;
  std::string bytes = Store();
  fs::path target(path);
  fs::path temp = target;
  // The temporary file sits beside the target, so the rename stays on one file system and replaces
  // the old file in one step: process 42 saving a.nc writes a.nc.saving~42.
  temp += ".saving~" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  SetPathName(path);
  modified_ = false;
  return true;
}

// True lets the caller go on. Unsaved changes without a prompt to ask about them give false, and
// so does Yes when there is no path to save to.
bool Document::SaveModified() {
  if (!modified_) return true;
  if (!prompt_) return false;
  switch (prompt_(title_)) {
    case kIdYes: return !path_.empty() && OnSaveDocument(path_);
    case kIdNo: return true;
    default: return false;
  }
}

void Document::AddView(View* view) {
  // A view has one document at a time, so it leaves the old one first.
  if (view->document_ != nullptr && view->document_ != this) view->document_->RemoveView(view);
  view->document_ = this;
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void Document::RemoveView(View* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  if (view->document_ == this) view->document_ = nullptr;
}

void Document::UpdateAllViews(View* sender, long hint, void* object) {
  // Iterates over a copy because OnUpdate may add or remove views, which would invalidate
  // iterators into views_.
  auto views = views_;
  for (View* v : views)
    if (v != sender) v->OnUpdate(sender, hint, object);
}

DocTemplate::DocTemplate(std::string name, std::string defaultExtension, std::string filter,
                         DocumentFactory makeDocument, ViewFactory makeView)
    : name_(std::move(name)), extension_(std::move(defaultExtension)), filter_(std::move(filter)),
      makeDocument_(std::move(makeDocument)), makeView_(std::move(makeView)) {}

Document* DocTemplate::CreateDocument(const std::string& path) {
  std::unique_ptr<Document> doc = makeDocument_();
  if (!doc) return nullptr;
  if (path.empty()) {
    // Set before OnNewDocument, which keeps an existing title. With the counter at 0, a template
    // named Part gives Part1.
    doc->SetTitle(name_ + std::to_string(++untitled_));
    if (!doc->OnNewDocument()) return nullptr;
  } else if (!doc->OnOpenDocument(path)) {
    return nullptr;
  }
  documents_.push_back(std::move(doc));
  // Ownership stays with the template; the pointer ends with CloseDocument.
  return documents_.back().get();
}

void DocTemplate::CloseDocument(Document* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [document](const auto& d) { return d.get() == document; });
  if (it == documents_.end()) return;
  (*it)->OnCloseDocument();
  documents_.erase(it);
}

std::vector<Document*> DocTemplate::Documents() const {
  std::vector<Document*> out;
  for (const auto& d : documents_) out.push_back(d.get());
  return out;
}

}  // namespace vm::ui
