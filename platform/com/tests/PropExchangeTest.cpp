// Persistent properties: saved and loaded by the same exchange routine, with defaults for what
// a bag lacks or holds in a form that does not convert.
#include "platform/com/PersistProperties.h"
#include "platform/com/PropExchange.h"

#include <gtest/gtest.h>

namespace vm::com {
namespace {

// One Exchange serves both directions, and the CPropExchange passed in decides whether members are
// written to the bag or read from it. The member initialisers repeat the defaults given in
// Exchange, so a test of defaults must first move a member off its initial value, or an untouched
// member would pass for a defaulted one.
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
  // The flag, count and colour set here differ from the saved ones, so a load that leaves them
  // untouched fails the checks below.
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
  // Moved off the defaults on purpose: count goes in as 99 and can only read 7 afterwards if the
  // load wrote it.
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
  // The name matches "Count" apart from case, but the text is no number. The read then returns
  // false and still stores the default, so count goes from 1 to 7.
  bag.Write("COUNT", Variant("seven"));
  // A SHORT 0 does convert to BOOL. The default is TRUE, so reading FALSE shows that the value
  // came from the bag.
  bag.Write("flag", Variant(SHORT(0)));
  SHORT count = 1;
  BOOL flag = TRUE;
  CPropExchange load(bag, true);
  EXPECT_FALSE(PX_Short(load, "Count", count, 7));
  EXPECT_EQ(count, 7);
  EXPECT_TRUE(PX_Bool(load, "Flag", flag, TRUE));
  EXPECT_EQ(flag, FALSE);
}

// The stream a container keeps: every value type the exchange writes comes back as it went, and a
// stream cut anywhere is refused whole.
TEST(PropertyStream, KeepsEveryExchangedTypeAndRefusesAnyCutStream) {
  PropertyBag bag;
  FontDesc font;
  font.name = "Bitstream Vera Sans Mono \xC3\xA9";  // UTF-8 kept byte for byte
  font.points = 9.75;
  font.italic = true;
  CPropExchange save(bag, false);
  save.ExchangeVersion(0x00010000, 0x00010000);
  BOOL flag = FALSE;
  SHORT lines = -3;
  ULONG colour = 0x80000005;
  PX_Bool(save, "Flag", flag, TRUE);
  PX_Short(save, "Lines", lines, 0);
  PX_ULong(save, "ForeColor", colour, 0);
  PX_Font(save, "TerminalFont", font, FontDesc{});
  std::vector<uint8_t> stream;
  SavePropertyStream(bag, stream);

  PropertyBag loaded;
  ASSERT_TRUE(LoadPropertyStream(stream, loaded));
  EXPECT_EQ(loaded.Size(), bag.Size());
  CPropExchange load(loaded, true);
  // The default here is 0, so getting 0x00010000 back shows that the version travelled in the
  // stream.
  EXPECT_EQ(load.ExchangeVersion(0x00010000, 0), 0x00010000u);
  BOOL flag2 = TRUE;
  SHORT lines2 = 0;
  ULONG colour2 = 0;
  FontDesc font2;
  EXPECT_TRUE(PX_Bool(load, "Flag", flag2, TRUE));
  EXPECT_TRUE(PX_Short(load, "Lines", lines2, 0));
  EXPECT_TRUE(PX_ULong(load, "ForeColor", colour2, 0));
  EXPECT_TRUE(PX_Font(load, "TerminalFont", font2, FontDesc{}));
  EXPECT_EQ(flag2, FALSE);
  EXPECT_EQ(lines2, -3);
  EXPECT_EQ(colour2, 0x80000005u);
  EXPECT_EQ(font2, font);

  // Tries each proper prefix, from no bytes at all up to one byte short of the full stream.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    PropertyBag partial;
    // One entry beforehand makes a partial load visible: the size must still be 1 after the
    // refusal.
    partial.Write("kept", Variant(SHORT(1)));
    EXPECT_FALSE(LoadPropertyStream(std::span<const uint8_t>(stream.data(), cut), partial)) << cut;
    EXPECT_EQ(partial.Size(), 1u);
  }
  // A single surplus byte is refused as well, so the stream has to end exactly where its content
  // does.
  std::vector<uint8_t> longer = stream;
  longer.push_back(0);
  PropertyBag extra;
  EXPECT_FALSE(LoadPropertyStream(longer, extra));
}

}  // namespace
}  // namespace vm::com
