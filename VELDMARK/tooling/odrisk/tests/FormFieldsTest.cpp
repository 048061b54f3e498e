// The entry fields read from a confirm-step page's HTML.
#include <gtest/gtest.h>

#include "VELDMARK/tooling/odrisk/FormFields.h"

namespace veld {
namespace {

// Four of the eight controls qualify. Those without an id, the submit button and the hidden input
// are left out, while the disabled input stays in. The markup mixes quoting styles and letter case
// on purpose.
TEST(FormFields, InputsAndListsWithIdentifiers) {
  const std::vector<FormField> fields = ParseFormFields(
      "<p>Film:<SELECT id='cmbFilm' onchange=\"x()\"><option>Film 1<option selected>Film 2</option>"
      "<OPTION value=3> Film 3 </OPTION></select>"
      "<input id=ediLaps value=\"12\"><input type='text' id=\"ediFeed\"/>"
      "<input value=\"no id\"><input type=\"submit\" id=\"ok\" value=\"OK\"><input type=hidden id=h value=1>"
      "<select><option>anonymous</option></select><input id=\"ediPreload\" value=\"5\" disabled></p>");
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].id, "cmbFilm");
  EXPECT_TRUE(fields[0].list);
  EXPECT_EQ(fields[0].options, (std::vector<std::string>{"Film 1", "Film 2", "Film 3"}));
  // Counted from zero, so 1 is "Film 2", the option carrying the selected attribute.
  EXPECT_EQ(fields[0].selected, 1);
  EXPECT_EQ(fields[1].id, "ediLaps");
  EXPECT_EQ(fields[1].value, "12");
  EXPECT_EQ(fields[2].id, "ediFeed");
  // An input without a value attribute is still a field, with empty text.
  EXPECT_EQ(fields[2].value, "");
  EXPECT_EQ(fields[3].id, "ediPreload");
  EXPECT_EQ(fields[3].value, "5");
}

TEST(FormFields, BrokenMarkupEndsTheScanWithoutHarm) {
  const struct {
    const char* html;
    std::size_t count;
  } cases[] = {{"", 0}, {"<input id=\"a", 0}, {"<input id=a value=1><select id=s><option>x", 2}, {"< < <", 0}};
  // A tag cut off inside its attributes gives no field, but a list that is never closed still
  // counts, hence 2 in the third case.
  for (const auto& c : cases) EXPECT_EQ(ParseFormFields(c.html).size(), c.count) << c.html;
}

}  // namespace
}  // namespace veld
