#pragma once
// An HTML view that shows local pages and built-in HTML without running scripts or fetching
// anything from the network. The owner decides about every navigation before it happens.
#include <QTextBrowser>

#include <functional>
#include <string>

namespace vm::ui {

class HtmlView : public QTextBrowser {
 public:
  // Answers true to cancel the navigation to the address (the owner handled it itself).
  using BeforeNavigate = std::function<bool(const std::string& address)>;

  explicit HtmlView(QWidget* parent = nullptr);

  void SetBeforeNavigate(BeforeNavigate hook) { beforeNavigate_ = std::move(hook); }
  // Shows a local file; false when the file does not exist or the owner cancelled.
  bool Navigate(const std::string& path);
  // Shows HTML held in memory (relative addresses resolve against baseFolder).
  void LoadHtml(const std::string& html, const std::string& baseFolder = {});
  // Reloads the current file, or the HTML last loaded.
  void Refresh();
  std::string CurrentAddress() const { return current_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void OnAnchor(const QUrl& url);
  BeforeNavigate beforeNavigate_;
  std::string current_;
  std::string html_;
  std::string base_;
};

}  // namespace vm::ui
