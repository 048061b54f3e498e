// Persistent properties: saved and loaded by the same exchange routine, with defaults for what
// a bag lacks or holds in a form that does not convert.
#include "platform/com/PropExchange.h"

#include <gtest/gtest.h>

namespace vm::com {
namespace {

struct Settings {
  BOOL flag = TRUE;
  SHORT count = 7;
  ULONG colour = 0x80000005;
  std::string text = "text";
  FontDesc font{"Courier New", 10.0, 400, false, false, false, 0};

  void Exchange(CPropExchange& px) {
    px.ExchangeVersion(0x00010000, 0x00010000);
    PX_Bool(px, "Flag", flag, TRUE);
    PX_Short(px, "Count", count, 7);
    PX_ULong(px, "Colour", colour, 0x80000005);
    PX_String(px, "Text", text, "text");
    PX_Font(px, "Font", font, FontDesc{"Courier New", 10.0, 400, false, false, false, 0});
  }
};

TEST(PropExchange, SavedValuesLoadBackAndMissingOnesTakeTheirDefaults) {
  Settings saved;
  saved.flag = FALSE;
  saved.count = -3;
  saved.colour = 0x80000018;  // above the signed range
  saved.text = "changed";
  saved.font = {"DejaVu Sans Mono", 12.5, 700, true, false, true, 2};
  PropertyBag bag;
  CPropExchange save(bag, false);
  saved.Exchange(save);

  Settings loaded;
  loaded.flag = TRUE;
  loaded.count = 0;
  loaded.colour = 0;
  loaded.font = {};
  CPropExchange load(bag, true);
  loaded.Exchange(load);
  EXPECT_EQ(load.GetVersion(), 0x00010000u);
  EXPECT_EQ(loaded.flag, FALSE);
  EXPECT_EQ(loaded.count, -3);
  EXPECT_EQ(loaded.colour, 0x80000018u);
  EXPECT_EQ(loaded.text, "changed");
  EXPECT_EQ(loaded.font, saved.font);

  // An empty bag gives every default, the font whole.
  PropertyBag empty;
  Settings fresh;
  fresh.flag = FALSE;
  fresh.count = 99;
  fresh.font = {"Other", 3.0, 100, true, true, true, 1};
  CPropExchange none(empty, true);
  fresh.Exchange(none);
  EXPECT_EQ(fresh.flag, TRUE);
  EXPECT_EQ(fresh.count, 7);
  EXPECT_EQ(fresh.font.name, "Courier New");
  EXPECT_EQ(fresh.font.points, 10.0);
  EXPECT_FALSE(fresh.font.italic);
}

TEST(PropExchange, ValuesThatDoNotConvertTakeTheDefaultAndNamesIgnoreCase) {
  PropertyBag bag;
  bag.Write("COUNT", Variant("seven"));
  bag.Write("flag", Variant(SHORT(0)));
  SHORT count = 1;
  BOOL flag = TRUE;
  CPropExchange load(bag, true);
  EXPECT_FALSE(PX_Short(load, "Count", count, 7));
  EXPECT_EQ(count, 7);
  EXPECT_TRUE(PX_Bool(load, "Flag", flag, TRUE));
  EXPECT_EQ(flag, FALSE);
}

}  // namespace
}  // namespace vm::com
