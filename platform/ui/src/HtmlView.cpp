#include "platform/ui/HtmlView.h"

#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace vm::ui {

HtmlView::HtmlView(QWidget* parent) : QTextBrowser(parent) {
  // Links come to the owner first; the view never follows one by itself.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OnAnchor(url); });
}

namespace {
// The address as the page wrote it (a URL changes the case of its scheme, "ACTION:" say).
QString RawHref(const QTextDocument* document, const QUrl& url) {
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QString href = it.fragment().charFormat().anchorHref();
      if (!href.isEmpty() && QUrl(href) == url) return href;
    }
  }
  return url.toString();
}
}  // namespace

void HtmlView::OnAnchor(const QUrl& url) {
  std::string address = RawHref(document(), url).toStdString();
  if (beforeNavigate_ && beforeNavigate_(address)) return;
  if (url.isLocalFile() || url.scheme().isEmpty()) {
    QUrl resolved = url.isRelative() ? source().resolved(url) : url;
    if (resolved.isEmpty() && !base_.empty())
      resolved = QUrl::fromLocalFile(QString::fromStdString(base_) + "/").resolved(url);
    Navigate(resolved.isLocalFile() ? resolved.toLocalFile().toStdString() : resolved.toString().toStdString());
  }
  // Other schemes (http, mailto, ...) are not followed: the view shows local content only.
}

bool HtmlView::Navigate(const std::string& path) {
  if (beforeNavigate_ && beforeNavigate_(path)) return false;
  QFileInfo info(QString::fromStdString(path));
  if (!info.exists() || !info.isFile()) return false;
  html_.clear();
  current_ = info.absoluteFilePath().toStdString();
  setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  reload();
  return true;
}

void HtmlView::LoadHtml(const std::string& html, const std::string& baseFolder) {
  html_ = html;
  base_ = baseFolder;
  current_.clear();
  if (!baseFolder.empty()) document()->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(baseFolder) + "/"));
  setHtml(QString::fromStdString(html));
}

void HtmlView::Refresh() {
  if (!current_.empty()) {
    setSource(QUrl());
    setSource(QUrl::fromLocalFile(QString::fromStdString(current_)));
    reload();
  } else if (!html_.empty()) {
    setHtml(QString::fromStdString(html_));
  }
}

QVariant HtmlView::loadResource(int type, const QUrl& name) {
  // Pictures and style sheets come from local files only.
  if (!name.isLocalFile() && !name.isRelative() && name.scheme() != QLatin1String("data")) return {};
  return QTextBrowser::loadResource(type, name);
}

}  // namespace vm::ui
