#include "VeldmarkHelp.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "VELDMARK/core/Folders.h"

namespace help_detail {

constexpr const char* kTitle = "VELDMARK Help";

QPointer<QWidget>& TheWindow() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace help_detail

QTextBrowser* ShowHelpPage(QWidget* owner, const std::string& page) {
  QPointer<QWidget>& window = help_detail::TheWindow();
  if (window == nullptr) {
    window = new QWidget(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("help"));
    window->setWindowTitle(QString::fromUtf8(help_detail::kTitle));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    // Links between the pages follow; links out of the folder open nothing.
    browser->setOpenExternalLinks(false);
    layout->addWidget(browser);
    window->resize(640, 480);
  }
  auto* browser = window->findChild<QTextBrowser*>();
  const QString folder = QString::fromStdString(GetHelpFolder());
  const QFileInfo file(folder + QString::fromStdString(page));
  browser->setSearchPaths({folder});
  if (file.isFile()) {
    browser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  } else {
    browser->setPlainText(QStringLiteral("The help page %1 is missing.\nThe program's help pages belong in %2.")
                              .arg(QString::fromStdString(page), folder));
  }
  window->show();
  window->raise();
  window->activateWindow();
  return browser;
}
