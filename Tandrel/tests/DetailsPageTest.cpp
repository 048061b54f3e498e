// The details page of a machine as text, and its private page file.
#include "Tandrel/DetailsPage.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Tandrel/MachineTree.h"
#include "Tandrel/TandrelDoc.h"
#include "TandrelFixture.h"

namespace tandrel::testing {
namespace {

// Writes one machine folder, loads it through a real document and tree, and renders its page, so
// the tests cover the path from the files to the HTML.
class DetailsPageTest : public TandrelTest {
 protected:
  std::string Page(const std::string& version, const std::vector<Option>& options,
                   const std::string& description = "Shop mill") {
    MakeVeld("#Mill", description, "Mill", version, options);
    CTandrelDoc document;
    EXPECT_TRUE(document.OnNewDocument());
    CMachineTree tree(document);
    tree.Build();
    // The first record is the machine just written; at() throws if the scan found none.
    const MachineIdent* machine = document.List().at(0).get();
    // The tree owns the manager, so the page is made while the tree is still alive.
    return DetailsPageHtml(*machine, tree.ManagerOf(machine));
  }
};

// "Camera" is left out because it is not installed and "Hidden" because bit 0 of its flags is set;
// the other two keep their order.
TEST_F(DetailsPageTest, HeadingInstalledVisibleOptionsAndVersion) {
  const std::string page = Page("0x201", {{"Probe", "Touch probe"},
                                          {"Camera", "Camera", false},
                                          {"Hidden", "Hidden option", true, 1},
                                          {"Coolant", "Flood coolant"}});
  // Comparing the whole page also pins the attributes and the single line break between the
  // headings.
  EXPECT_EQ(page,
            "<HTML><HEAD><STYLE type='text/css'> .optCol {margin-left: 10px; }</STYLE></HEAD>"
            "<BODY oncontextmenu='return false'><H1>VELDMARK - Mill</H1>\r\n<H2>Shop mill</H2>"
            "<table width='100%' align='center' BORDER=1 bordercolor='BLACK'><CAPTION><B>Machine Options</B>"
            "</CAPTION><TR><TD><DIV class='optCol'>Touch probe</DIV></TD></TR>"
            "<TR><TD><DIV class='optCol'>Flood coolant</DIV></TD></TR></table><br>Version: 2.1<br></BODY></HTML>");
}

// 256 is 1 * 256 + 0 and shows as 1.0; 513 is 2 * 256 + 1 and shows as 2.1.
TEST_F(DetailsPageTest, VersionsAndAnEmptyTable) {
  const std::pair<std::string, std::string> versions[] = {{"256", "Version: 1.0"}, {"513", "Version: 2.1"}};
  for (const auto& [stored, shown] : versions) {
    // Each round starts without the previous folder, so no earlier version can be read.
    std::filesystem::remove_all(data_ + "#Mill");
    const std::string page = Page(stored, {});
    EXPECT_NE(page.find("<br>" + shown + "<br>"), std::string::npos) << stored;
    // The table closes right after its caption, which shows that no row was written.
    EXPECT_NE(page.find("<CAPTION><B>Machine Options</B></CAPTION></table>"), std::string::npos);
  }
}

// Special characters are placed in both an option's name and the machine's description, and the
// last check makes sure that no raw script tag is left anywhere in the page.
TEST_F(DetailsPageTest, TextsFromTheMachinesFilesAreEscaped) {
  const std::string page = Page("0x100", {{"Odd", "<script>alert(1)</script> & more"}}, "Mill \"A\" <b>");
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"), std::string::npos);
  EXPECT_NE(page.find("<H2>Mill &quot;A&quot; &lt;b&gt;</H2>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST(DetailsPageFile, PrivateRewrittenAndRemovedWithTheView) {
  std::filesystem::path file;
  {
    // The inner block ends the object's life, so the removal can be checked after it.
    CDetailsPageFile page;
    EXPECT_TRUE(page.Path().empty());
    ASSERT_TRUE(page.Write("<HTML>one</HTML>"));
    file = page.Path();
    ASSERT_TRUE(page.Write("<HTML>two</HTML>"));
    // The same path after the second write shows that the file was reused.
    EXPECT_EQ(page.Path(), file);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_EQ(text.str(), "<HTML>two</HTML>");
    struct stat folder {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits; what remains gives access to the owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

}  // namespace
}  // namespace tandrel::testing
