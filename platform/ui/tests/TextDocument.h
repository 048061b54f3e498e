/*
 * Gives tests a plain-text document and an editor on it: Load fills the string, OnUpdate copies it
 * into the editor, and an edit there marks the document modified. Edits reach the string only
 * through Commit, so without it Store returns the old text.
 */
#pragma once
// A text document shown in an editor view, as the tests' programs use it.
#include "platform/ui/Document.h"
#include "platform/ui/EditorControl.h"

#include <memory>

namespace vm::ui::testing {

class TextDocument : public Document {
 public:
  std::string text;
  // DeleteContents leaves this count alone, so a second load shows as 2.
  int loads = 0;

 protected:
  void DeleteContents() override { text.clear(); }
  bool Load(const std::string& bytes) override {
    ++loads;
    text = bytes;
    return true;
  }
  std::string Store() const override { return text; }
};

class EditorView : public View {
 public:
  explicit EditorView(QWidget* parent) : editor_(std::make_unique<EditorControl>(parent)) {
    editor_->SetCommentStarts("\"(;");
    editor_->SetShowSyntax(true);
    editor_->SetChangeListener([this] {
      // Changes made before a document is attached are ignored.
      if (auto* doc = GetDocument(); doc != nullptr && !syncing_) doc->SetModifiedFlag(true);
    });
  }
  QWidget* Widget() override { return editor_->Widget(); }
  EditorControl& Editor() { return *editor_; }
  void OnUpdate(View*, long, void*) override {
    // While this is set, a change reported during SetText does not mark the document modified.
    syncing_ = true;
    // The cast is unchecked: the view needs a TextDocument attached by now.
    editor_->SetText(static_cast<TextDocument*>(GetDocument())->text);
    editor_->ResetModified();
    syncing_ = false;
  }
  // The editor's text back into the document, as a save does.
  void Commit() { static_cast<TextDocument*>(GetDocument())->text = editor_->Text(); }

 private:
  std::unique_ptr<EditorControl> editor_;
  bool syncing_ = false;
};

inline std::unique_ptr<DocTemplate> MakeTextTemplate() {
  return std::make_unique<DocTemplate>(
      "Program", "NC", "NC Programs|*.nc|All Files|*.*||", [] { return std::make_unique<TextDocument>(); },
      [](Document&, QWidget* parent) -> std::unique_ptr<View> { return std::make_unique<EditorView>(parent); });
}

}  // namespace vm::ui::testing
