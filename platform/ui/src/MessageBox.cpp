/*
 * Shows a modal Qt message box with one of several fixed button sets and returns the choice as a
 * kId code. ButtonResults lists the codes in the order the buttons are added, StandardFor turns
 * each into a Qt button, and a map leads from the clicked button back to its code. Text containing
 * tabs is first turned into an HTML table. Tildes are left alone by ShowMessageBox, so callers
 * that use them for line breaks convert the text beforehand.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageBoxMarkup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace vm::ui {

std::string TildeToLineBreaks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '~') c = '\n';
  return out;
}

// The returned view points into these arrays, so they must be static. Its length comes from the
// closing 0, which means each code must be nonzero and fit in a char.
std::string_view ButtonResults(MessageButtons buttons) {
  static const char kOk[] = {kIdOk, 0};
  static const char kOkCancel[] = {kIdOk, kIdCancel, 0};
  static const char kYesNo[] = {kIdYes, kIdNo, 0};
  static const char kYesNoCancel[] = {kIdYes, kIdNo, kIdCancel, 0};
  static const char kRetryCancel[] = {kIdRetry, kIdCancel, 0};
  static const char kAbortRetryIgnore[] = {kIdAbort, kIdRetry, kIdIgnore, 0};
  switch (buttons) {
    case MessageButtons::Ok: return kOk;
    case MessageButtons::OkCancel: return kOkCancel;
    case MessageButtons::YesNo: return kYesNo;
    case MessageButtons::YesNoCancel: return kYesNoCancel;
    case MessageButtons::RetryCancel: return kRetryCancel;
    case MessageButtons::AbortRetryIgnore: return kAbortRetryIgnore;
  }
  return kOk;
}

namespace {
// A code added to ButtonResults needs a case here too, or it ends up as NoButton.
QMessageBox::StandardButton StandardFor(int result) {
  switch (result) {
    case kIdOk: return QMessageBox::Ok;
    case kIdCancel: return QMessageBox::Cancel;
    case kIdAbort: return QMessageBox::Abort;
    case kIdRetry: return QMessageBox::Retry;
    case kIdIgnore: return QMessageBox::Ignore;
    case kIdYes: return QMessageBox::Yes;
    case kIdNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}
}  // namespace

// Text without a tab comes back unescaped and must be shown as plain text. "a\tb\nc" becomes a row
// of two cells followed by a row of one.
QString MessageBoxMarkup(std::string_view text) {
  const QString plain = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  if (!plain.contains(QLatin1Char('\t'))) return plain;
  // Tab-separated values line up in columns, one table row per line.
  QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
  for (const QString& line : plain.split(QLatin1Char('\n'))) {
    html += QStringLiteral("<tr>");
    const QStringList cells = line.split(QLatin1Char('\t'));
    for (int i = 0; i < cells.size(); ++i) {
      html += i + 1 < cells.size() ? QStringLiteral("<td style=\"padding-right:12px\">") : QStringLiteral("<td>");
      // Escaping makes a '<' or '&' in the message appear as typed instead of acting as markup.
      html += cells[i].toHtmlEscaped() + QStringLiteral("</td>");
    }
    html += QStringLiteral("</tr>");
  }
  return html + QStringLiteral("</table>");
}

int ShowMessageBox(QWidget* parent, std::string_view text, std::string_view caption, MessageButtons buttons,
                   MessageIcon icon, int defaultResult) {
  QMessageBox box(parent);
  const QString markup = MessageBoxMarkup(text);
  // Set explicitly because QMessageBox would otherwise guess the format from the content. The test
  // depends on how MessageBoxMarkup begins its table.
  box.setTextFormat(markup.startsWith(QStringLiteral("<table")) ? Qt::RichText : Qt::PlainText);
  box.setText(markup);
  box.setWindowTitle(caption.empty() ? QApplication::applicationName() : QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
  switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  std::string_view results = ButtonResults(buttons);
  std::map<QAbstractButton*, int> resultOf;
  QPushButton* defaultButton = nullptr;
  for (char r : results) {
    QPushButton* b = box.addButton(StandardFor(r));
    resultOf[b] = r;
    // The first button stands in until a match turns up, so a defaultResult outside the set leaves
    // it as the default.
    if (defaultButton == nullptr || r == defaultResult) defaultButton = b;
  }
  box.setDefaultButton(defaultButton);
  // Escape means Cancel where there is one, otherwise the last button: No for YesNo, Ignore for
  // AbortRetryIgnore.
  int escape = results.find(static_cast<char>(kIdCancel)) != std::string_view::npos ? static_cast<int>(kIdCancel) : results.back();
  box.setEscapeButton(box.button(StandardFor(escape)));
  box.exec();
  // If the box closed without a known button being clicked, the escape code is the answer.
  auto it = resultOf.find(box.clickedButton());
  return it == resultOf.end() ? escape : it->second;
}

}  // namespace vm::ui
