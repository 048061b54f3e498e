#pragma once
// Documents, their views and the template that makes both for a kind of file.
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vm::ui {

class Document;

// A view shows a document inside a frame; its widget is made by the template.
class View {
 public:
  virtual ~View();
  Document* GetDocument() const { return document_; }
  virtual QWidget* Widget() = 0;
  // After the view is attached and the document loaded or made new.
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  // The document changed (sender = the view that changed it, or null); the hint and its object
  // (the caller's, for the length of the call) say what changed.
  virtual void OnUpdate(View* sender, long hint, void* object) {
    (void)sender;
    (void)hint;
    (void)object;
  }

 private:
  friend class Document;
  Document* document_ = nullptr;
};

class Document {
 public:
  virtual ~Document();

  const std::string& PathName() const { return path_; }
  // Sets the path and takes the title from its file name.
  void SetPathName(const std::string& path);
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);

  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  // A new, empty document ("Untitled").
  virtual bool OnNewDocument();
  // Reads the file whole and hands its bytes to Load; false (document unchanged) when the
  // file cannot be read or Load refuses.
  virtual bool OnOpenDocument(const std::string& path);
  // Writes Store()'s bytes to a temporary file beside the target and renames it over the
  // target, so a failed save never leaves a truncated file; false on any failure.
  virtual bool OnSaveDocument(const std::string& path);
  // Whether the document may close: true when not modified; otherwise the prompt decides.
  virtual bool SaveModified();
  virtual void OnCloseDocument() {}

  // Asked by SaveModified with the document's title: kIdYes saves (to its path; a
  // document without a path cannot be saved here and stays open), kIdNo drops the changes,
  // kIdCancel keeps the document open. Without a prompt a modified document stays open.
  void SetSaveModifiedPrompt(std::function<int(const std::string& title)> prompt) { prompt_ = std::move(prompt); }

  void AddView(View* view);
  void RemoveView(View* view);
  const std::vector<View*>& Views() const { return views_; }
  void UpdateAllViews(View* sender, long hint = 0, void* object = nullptr);

 protected:
  virtual void DeleteContents() {}
  virtual bool Load(const std::string& bytes) { (void)bytes; return true; }
  virtual std::string Store() const { return {}; }

 private:
  std::string path_;
  std::string title_;
  bool modified_ = false;
  std::vector<View*> views_;
  std::function<int(const std::string&)> prompt_;
};

// Makes documents and views of one kind (file filter, default extension).
class DocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<Document>()>;
  using ViewFactory = std::function<std::unique_ptr<View>(Document&, QWidget* parent)>;

  DocTemplate(std::string name, std::string defaultExtension, std::string filter, DocumentFactory makeDocument,
              ViewFactory makeView);

  const std::string& Name() const { return name_; }
  const std::string& DefaultExtension() const { return extension_; }
  const std::string& Filter() const { return filter_; }

  // A new document (empty, or read from path); null when opening fails.
  Document* CreateDocument(const std::string& path);
  std::unique_ptr<View> CreateView(Document& document, QWidget* parent) { return makeView_(document, parent); }
  // Ends a document whose last view has gone.
  void CloseDocument(Document* document);
  std::vector<Document*> Documents() const;

 private:
  std::string name_, extension_, filter_;
  DocumentFactory makeDocument_;
  ViewFactory makeView_;
  std::list<std::unique_ptr<Document>> documents_;
  int untitled_ = 0;
};

}  // namespace vm::ui
