/*
 * Drives an HTML view with pages written to a temporary folder. One test moves between pages
 * through a callback that hears of a navigation first and may claim it, comparing the current
 * address after each step. The other loads HTML from a string, then shows a changed file being
 * read again. Clicks are imitated by emitting anchorClicked, so no mouse input is needed.
 */
#include "platform/ui/testing/UiTest.h"

#include "platform/testing/HermeticFolders.h"
#include "platform/ui/HtmlView.h"

#include <QUrl>

#include <fstream>

namespace vm::ui {
namespace {

using testing::UiTest;

class Html : public UiTest {};

TEST_F(Html, ShowsLocalPagesAndLetsTheOwnerTakeActionLinks) {
  auto folder = vm::testing::MakeTempFolder("html");
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the view reads it.
  std::ofstream(folder / "page.htm") << "<html><body><h1>Results</h1><a href=\"ACTION:Probe\">go</a>"
                                        "<a href=\"next.htm\">next</a><script>document.write('x')</script></body></html>";
  std::ofstream(folder / "next.htm") << "<html><body><p>Second page</p></body></html>";
  HtmlView view;
  std::vector<std::string> asked;
  view.SetBeforeNavigate([&](const std::string& address) {
    asked.push_back(address);
    return address.rfind("ACTION:", 0) == 0;  // the owner handles its actions itself
  });
  ASSERT_TRUE(view.Navigate((folder / "page.htm").string()));
  EXPECT_TRUE(view.toPlainText().contains("Results"));
  // A bare x would also match the link text "next", hence the line break after it.
  EXPECT_FALSE(view.toPlainText().contains("x\n")) << "scripts never run";

  emit view.anchorClicked(QUrl("ACTION:Probe"));
  EXPECT_EQ(view.CurrentAddress(), (folder / "page.htm").string());
  emit view.anchorClicked(QUrl("next.htm"));
  EXPECT_EQ(view.CurrentAddress(), (folder / "next.htm").string());
  EXPECT_TRUE(view.toPlainText().contains("Second page"));
  ASSERT_GE(asked.size(), 3u);
  // Index 0 is the opening Navigate, which asks the callback too.
  EXPECT_EQ(asked[1], "ACTION:Probe");

  // Addresses off this machine are not followed.
  emit view.anchorClicked(QUrl("http://example.invalid/x"));
  EXPECT_EQ(view.CurrentAddress(), (folder / "next.htm").string());
  EXPECT_FALSE(view.Navigate((folder / "missing.htm").string()));
}

TEST_F(Html, BuiltInHtmlAndRefresh) {
  auto folder = vm::testing::MakeTempFolder("html2");
  HtmlView view;
  view.LoadHtml("<p>Worksheet <b>1</b></p>", folder.string());
  EXPECT_TRUE(view.toPlainText().contains("Worksheet 1"));
  EXPECT_TRUE(view.CurrentAddress().empty());
  // With no address to reload, the text loaded from the string has to survive.
  view.Refresh();
  EXPECT_TRUE(view.toPlainText().contains("Worksheet 1"));

  std::ofstream(folder / "live.htm") << "<p>one</p>";
  ASSERT_TRUE(view.Navigate((folder / "live.htm").string()));
  std::ofstream(folder / "live.htm") << "<p>two</p>";
  view.Refresh();
  EXPECT_TRUE(view.toPlainText().contains("two"));
}

}  // namespace
}  // namespace vm::ui
