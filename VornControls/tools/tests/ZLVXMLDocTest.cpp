/*
 * Writes small XML files, loads them and checks how CZLVXMLDoc moves its cursor, converts typed
 * values, saves and transforms, and how LoadXMLWithReport reports a failed load. Reads and moves
 * work from the one cursor that the document holds, so the tests step back with Parent() before
 * looking for the next element. Tests of written values build a document with New(), save it and,
 * in most cases, load it again before comparing. XmlFile() supplies the paths, and a recording
 * window host catches the warnings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "VornControls/tools/ZLVXMLDoc.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn {
namespace {

using vm::com::Variant;

// One folder serves the whole run, so a repeated name overwrites the earlier file. The unnamed
// stream closes at the end of its statement, which puts the text on disk before the path is
// returned. Binary mode keeps line ends as given.
std::string XmlFile(const std::string& name, const std::string& text) {
    static const std::filesystem::path folder = vm::testing::MakeTempFolder("xmldoc");
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The marker stands for a document without a cursor; the angle brackets keep it from matching a
// real element name.
std::string Name(const CZLVXMLDoc& document) {
    std::string name;
    return document.GetName(name) ? name : "<none>";
}

// A move that returns FALSE does not tell whether the cursor survived. FirstChild() and
// FindChild() keep it on failure, while NextSibling() onto a comment and Parent() from the root
// lose it.
TEST(ZLVXMLDoc, CursorMovesStopAtCommentsAndNonElements) {
    CZLVXMLDoc document("R");
    // Load() puts the cursor on the root when its name matches the one given to the constructor.
    ASSERT_TRUE(document.Load(XmlFile("comments.xml", "<R><!--first--><A/></R>")));
    EXPECT_EQ("R", Name(document));
    EXPECT_FALSE(document.FirstChild());  // a comment first: no move
    EXPECT_EQ("R", Name(document));

    // Loading again replaces the document and sets the cursor anew.
    ASSERT_TRUE(document.Load(XmlFile("between.xml", "<R><A><X/></A><!--between--><B/></R>")));
    ASSERT_TRUE(document.FirstChild());
    EXPECT_EQ("A", Name(document));
    EXPECT_FALSE(document.NextSibling());  // onto the comment: the walk ends without a cursor
    EXPECT_EQ("<none>", Name(document));
    // Without a cursor the moves fail and do not fall back to the root.
    EXPECT_FALSE(document.FirstChild());
    EXPECT_FALSE(document.Parent());

    ASSERT_TRUE(document.Load(XmlFile("plain.xml", "<R><A>text</A><B/></R>")));
    // A failed search leaves the cursor where it was, so the next FindChild() can start from the
    // same element.
    EXPECT_FALSE(document.FindChild("b"));  // names are case-sensitive
    EXPECT_EQ("R", Name(document));
    ASSERT_TRUE(document.FindChild("B"));
    EXPECT_FALSE(document.NextSibling());  // no sibling: the cursor stays
    EXPECT_EQ("B", Name(document));
    ASSERT_TRUE(document.Parent());
    ASSERT_TRUE(document.FindChild("A"));
    EXPECT_FALSE(document.FirstChild());  // a text child is no element
    EXPECT_EQ("A", Name(document));
    ASSERT_TRUE(document.Parent());
    EXPECT_FALSE(document.Parent());  // the root's parent is the document
    EXPECT_EQ("<none>", Name(document));

    // The root is found by name; a document with another root loads without a cursor.
    ASSERT_TRUE(document.Load(XmlFile("other.xml", "<Other/>")));
    EXPECT_EQ("<none>", Name(document));
}

TEST(ZLVXMLDoc, UnreadableDocumentsAreRefusedQuietly) {
    CZLVXMLDoc document("R");
    EXPECT_FALSE(document.Load(XmlFile("broken.xml", "<R><A></R>")));
    // Uses a folder of its own, in which no file is written.
    EXPECT_FALSE(document.Load((vm::testing::MakeTempFolder("xmlmissing") / "missing.xml").string()));
    EXPECT_FALSE(document.LoadText("<R>"));
    // LoadText() accepts the document but, unlike Load(), leaves no cursor on its root.
    EXPECT_TRUE(document.LoadText("<R><A/></R>"));
    EXPECT_EQ("<none>", Name(document));  // the elements of the old document are gone
}

TEST(ZLVXMLDoc, ElementTextLineEndsBecomeCrLf) {
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.New());
    // There is no cursor after New(), so both children go under the root as siblings.
    ASSERT_TRUE(document.AddTextChild("T", "a\rb\r\nc"));
    ASSERT_TRUE(document.AddTextChild("U", "x\ny\n"));
    // The empty file is there for its path; Save() then fills it.
    const std::string path = XmlFile("lines.xml", "");
    ASSERT_TRUE(document.Save(path));
    ASSERT_TRUE(document.Load(path));
    std::string text;
    ASSERT_TRUE(document.FindChild("T"));
    ASSERT_TRUE(document.GetText(text));
    EXPECT_EQ("a\r\nb\r\nc", text);
    // FindChild() looks among the children of the cursor's element, so U is out of reach until the
    // cursor is back on the root.
    ASSERT_TRUE(document.Parent() && document.FindChild("U"));
    ASSERT_TRUE(document.GetText(text));
    EXPECT_EQ("x\r\ny\r\n", text);
    // An existing CR LF pair counts as one line end and is not doubled, while a lone CR or LF
    // becomes a pair.
    EXPECT_EQ("a\r\nb\r\nc\r\n", NormalizeLineEnds("a\rb\nc\r\n"));
}

TEST(ZLVXMLDoc, NewDocumentsWriteTheDeclarationAndGrowFromTheRoot) {
    CZLVXMLDoc document("Root");
    ASSERT_TRUE(document.New());
    // New() creates the root element without placing the cursor on it.
    EXPECT_EQ("<none>", Name(document));
    ASSERT_TRUE(document.AddIntChild("A", -3));  // no cursor: to the root
    // Moves the cursor into the new element. The plain Add calls leave the cursor alone, so C, D
    // and E all become children of B, and the attribute lands on B as well.
    ASSERT_TRUE(document.EnterNewChild("B"));
    ASSERT_TRUE(document.AddShortChild("C", 7));
    // The last argument is the number of decimals, so 1.25 is written as 1.250.
    ASSERT_TRUE(document.AddFloatChild("D", 1.25f, 3));
    ASSERT_TRUE(document.AddTextChild("E", ""));
    ASSERT_TRUE(document.SetAttributeInt("n", 12));
    // Succeeds because the cursor goes from B to the root element, which is still an element.
    ASSERT_TRUE(document.Parent());
    const std::string path = XmlFile("new.xml", "");
    ASSERT_TRUE(document.Save(path));
    std::string saved = vm::sys::ReadFileContent(path).value_or("");
    // Drops the line breaks and tabs of the indentation, so that the comparison covers structure
    // and content alone. None of the values contains either character.
    saved.erase(std::remove_if(saved.begin(), saved.end(), [](char c) { return c == '\n' || c == '\t'; }), saved.end());
    EXPECT_EQ("<?xml version=\"1.0\"?><Root><A>-3</A><B n=\"12\"><C>7</C><D>1.250</D><E /></B></Root>", saved);
}

// Each type must come back with the same bits after a save and a load, not just with a similar
// value.
TEST(ZLVXMLDoc, TypedValuesReadBackAsWritten) {
    DATE date = 0;
    ASSERT_TRUE(vm::com::DateFromParts(vm::com::DateParts{2005, 3, 14, 15, 9, 26, 0}, &date));
    const struct {
        const char* name;
        Variant value;
        int decimals;
        // Null for the date and the double, whose text is not compared; the bit comparison below
        // covers them.
        const char* text;  // the element's text
    } cases[] = {
        {"short", Variant(SHORT(-7)), 2, "-7"},
        {"long", Variant(LONG(-100000)), 2, "-100000"},
        {"float", Variant(FLOAT(2.5f)), 1, "2.5"},
        {"string", Variant("some text"), 2, "some text"},
        {"true", Variant(true), 2, "1"},
        {"false", Variant(false), 2, "0"},
        {"empty", Variant(), 2, ""},
        {"date", Variant::Date(date), 2, nullptr},
        {"double", Variant(DOUBLE(-1.0 / 3.0)), 2, nullptr},
    };
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.New());
    // The cursor is absent throughout this loop, so every element goes directly under the root.
    for (const auto& c : cases) ASSERT_TRUE(document.AddVariantChild(c.name, c.value, c.decimals)) << c.name;
    const std::string path = XmlFile("typed.xml", "");
    ASSERT_TRUE(document.Save(path));
    ASSERT_TRUE(document.Load(path));
    for (const auto& c : cases) {
        ASSERT_TRUE(document.FindChild(c.name)) << c.name;
        std::string text;
        if (c.text) {
            ASSERT_TRUE(document.GetText(text));
            EXPECT_EQ(c.text, text) << c.name;
        }
        Variant back;
        // The caller names the type to read; here it is the type that was written.
        ASSERT_TRUE(document.GetVariant(back, c.value.vt)) << c.name;
        EXPECT_EQ(c.value.vt, back.vt) << c.name;
        // A string variant holds a pointer, which differs between two copies, so zero bytes are
        // compared and the text is checked below. For the other types all eight bytes must match,
        // including those that a short or a boolean leaves unused.
        EXPECT_EQ(0, std::memcmp(&c.value.llVal, &back.llVal, c.value.vt == VT_BSTR ? 0 : sizeof back.llVal)) << c.name;
        if (c.value.vt == VT_BSTR) {
            EXPECT_EQ("some text", vm::com::VariantToString(back));
        }
        // Returns to the root, where the next name is looked up.
        ASSERT_TRUE(document.Parent());
    }
}

TEST(ZLVXMLDoc, TypedReadsOfHandWrittenText) {
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.Load(XmlFile("hand.xml",
                                      "<R><zero>0</zero><seven>7</seven><big>70000</big><half><HiPart>1</HiPart></half>"
                                      "<arr>5</arr></R>")));
    // Reused for all the reads below, so each one has to replace the previous type and value.
    Variant value;
    ASSERT_TRUE(document.FindChild("zero") && document.GetVariant(value, VT_BOOL));
    EXPECT_EQ(VARIANT_FALSE, value.boolVal);
    ASSERT_TRUE(document.Parent() && document.FindChild("seven") && document.GetVariant(value, VT_BOOL));
    // A nonzero number reads as VARIANT_TRUE, which is -1, and not as the 7 in the text.
    EXPECT_EQ(VARIANT_TRUE, value.boolVal);
    ASSERT_TRUE(document.Parent() && document.FindChild("big") && document.GetVariant(value, VT_I2));
    // The value is cut and not refused: 70000 - 65536 = 4464.
    EXPECT_EQ(70000 - 65536, value.iVal);  // low 16 bits
    ASSERT_TRUE(document.Parent() && document.FindChild("half"));
    // A date is kept as two child elements, and one half alone is turned down.
    EXPECT_FALSE(document.GetVariant(value, VT_DATE));  // LowPart missing
    ASSERT_TRUE(document.Parent() && document.FindChild("arr"));
    ASSERT_TRUE(document.GetVariant(value, VT_ARRAY | VT_I4));  // the flag bits are dropped
    EXPECT_EQ(VT_I4, value.vt);
    EXPECT_EQ(5, value.lVal);
    // Returns TRUE all the same, so a caller cannot take success as proof that a value was read.
    ASSERT_TRUE(document.GetVariant(value, VT_CY));  // no text form: the type without a value
    EXPECT_EQ(VT_CY, value.vt);
    int32_t number = 0;
    int16_t small = 0;
    float real = 0;
    // The failed and odd reads above did not move the cursor, so all three getters still read the
    // text of "arr".
    EXPECT_TRUE(document.GetLong(number) && document.GetShort(small) && document.GetFloat(real));
    EXPECT_EQ(5, number);
    EXPECT_EQ(5.0f, real);
}

TEST(ZLVXMLDoc, AttributesAndChildMaps) {
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.Load(XmlFile("attributes.xml",
                                      "<R hex=\"1F\" auto=\"0x1F\" octal=\"017\" text=\"a b\">"
                                      "<K>1</K><!--note--><L>two\nlines</L><K>3</K></R>")));
    int32_t value = 0;
    // With TRUE the text is taken as hexadecimal without a prefix: 1F is 1 * 16 + 15 = 31.
    ASSERT_TRUE(document.GetAttributeLong("hex", true, value));
    EXPECT_EQ(31, value);
    // With FALSE the prefix chooses the base: 0x means hexadecimal, and a leading 0 means octal,
    // so 017 below is 1 * 8 + 7 = 15.
    ASSERT_TRUE(document.GetAttributeLong("auto", false, value));
    EXPECT_EQ(31, value);
    ASSERT_TRUE(document.GetAttributeLong("octal", false, value));
    EXPECT_EQ(15, value);
    std::string text;
    ASSERT_TRUE(document.GetAttribute("text", text));
    EXPECT_EQ("a b", text);
    EXPECT_FALSE(document.GetAttribute("missing", text));
    // Setting an attribute that exists replaces its value.
    ASSERT_TRUE(document.SetAttribute("text", "c"));
    ASSERT_TRUE(document.GetAttribute("text", text));
    EXPECT_EQ("c", text);

    // The stale entry must disappear, which shows that the map is emptied before it is filled.
    std::map<std::string, std::string> map{{"stale", "x"}};
    document.ReadChildMap(map);
    // The second K overwrites the first, the comment is skipped, and line ends become CR LF as
    // they do in GetText().
    EXPECT_EQ((std::map<std::string, std::string>{{"K", "3"}, {"L", "two\r\nlines"}}), map);
    // Reading the children leaves the cursor on their parent.
    EXPECT_EQ("R", Name(document));

    // An empty node takes the cursor away; reads and writes of text and attributes then return
    // FALSE.
    document.SetCurrentNode(pugi::xml_node());
    EXPECT_FALSE(document.SetAttribute("a", "b"));
    EXPECT_FALSE(document.GetAttribute("text", text));
    EXPECT_FALSE(document.SetText("x"));
    EXPECT_FALSE(document.GetText(text));
}

// Declares an entity that points at a real file, so that a parser which followed it would put that
// file's content into A.
TEST(ZLVXMLDoc, ExternalEntitiesAreNeverResolved) {
    const std::string secret = XmlFile("secret.txt", "SECRET");
    const std::string path =
        XmlFile("entity.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY x SYSTEM \"file://" + secret +
                                  "\">]>\n<R><A>&x;</A></R>");
    // The document type is skipped and the document loads; the reference stays the text it was
    // written as, with nothing of the file it names.
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.Load(path));
    ASSERT_TRUE(document.FindChild("A"));
    std::string text;
    ASSERT_TRUE(document.GetText(text));
    EXPECT_EQ("&x;", text);
    pugi::xml_document loaded;
    // The same must hold for the second way of loading, which fills a pugixml document directly.
    ASSERT_TRUE(LoadXMLWithReport(loaded, path, false));
    EXPECT_STREQ("&x;", loaded.child("R").child_value("A"));
}

TEST(LoadXMLWithReportTest, ShowsTheParseErrorCaptionedWithThePath) {
    testing::RecordingToolsHost host;
    // Declared after the host it refers to, so it is destroyed first.
    ScopedToolsWindowHost installed(host);
    pugi::xml_document document;
    const std::string good = XmlFile("good.xml", "<Firmware><Family/></Firmware>");
    // Asks for a report, yet a successful load shows none, as the count of one further down
    // confirms.
    ASSERT_TRUE(LoadXMLWithReport(document, good, true));
    EXPECT_TRUE(document.child("Firmware").child("Family"));

    const std::string bad = XmlFile("bad.xml", "<Firmware>\n  <Family>\n    <Build>1</Family>\n</Firmware>\n");
    // With FALSE a failure is told by the return value alone and no warning appears.
    EXPECT_FALSE(LoadXMLWithReport(document, bad, false));
    EXPECT_TRUE(host.Warnings().empty());
    EXPECT_FALSE(document.first_child());  // nothing of a failed load stays
    EXPECT_FALSE(LoadXMLWithReport(document, bad, true));
    // The one warning belongs to the reported attempt; the silent one before it added nothing.
    ASSERT_EQ(1u, host.Warnings().size());
    const testing::WarningRecord shown = host.Warnings()[0];
    EXPECT_EQ(bad, shown.caption);
    EXPECT_EQ(0u, shown.text.find("Error:\nCode = 0x"));
    // The place of the mismatching name.
    EXPECT_NE(std::string::npos, shown.text.find("\nSource = Line : 3; Char : 15\n")) << shown.text;
    EXPECT_NE(std::string::npos, shown.text.find("\nError Description = Start-end tags mismatch\n")) << shown.text;
    EXPECT_TRUE(host.Messages().empty());

    // An empty file is an error too and brings the second warning; the missing file brings the
    // third.
    EXPECT_FALSE(LoadXMLWithReport(document, XmlFile("empty.xml", ""), true));
    const std::string missing = (vm::testing::MakeTempFolder("xmlreport") / "none.xml").string();
    EXPECT_FALSE(LoadXMLWithReport(document, missing, true));
    ASSERT_EQ(3u, host.Warnings().size());
    EXPECT_EQ(missing, host.Warnings()[2].caption);
    // A file that could not be opened has no position, so both numbers are 0.
    EXPECT_NE(std::string::npos, host.Warnings()[2].text.find("Source = Line : 0; Char : 0\n"));
}

constexpr const char* kListStyle =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/>"
    "<xsl:template match=\"/\"><xsl:for-each select=\"R/I\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
    "</xsl:template></xsl:stylesheet>";

TEST(ZLVXMLDoc, TransformsWithAStyleSheetNode) {
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.New());
    document.AddTextChild("I", "one");
    document.AddTextChild("I", "two");
    pugi::xml_document style;
    ASSERT_TRUE(style.load_string(kListStyle));
    std::string text;
    // The style sheet may be a whole document or, as further down, a single element of one.
    ASSERT_TRUE(document.TransformToText(style, text));
    EXPECT_EQ("one;two;", text);
    // A style sheet held inside another document is given by its element.
    pugi::xml_document holder;
    // The style element carries its own namespace declaration, so it still works when taken out of
    // the holder.
    ASSERT_TRUE(holder.load_string((std::string("<Holder>") + kListStyle + "</Holder>").c_str()));
    ASSERT_TRUE(document.TransformToText(holder.child("Holder").first_child(), text));
    EXPECT_EQ("one;two;", text);

    pugi::xml_document empty;
    ASSERT_TRUE(empty.load_string(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"/></xsl:stylesheet>"));
    // A transform that yields no text also returns FALSE, so a caller cannot tell it from a failed
    // one by the result.
    EXPECT_FALSE(document.TransformToText(empty, text));  // an empty result
    pugi::xml_document notStyle;
    ASSERT_TRUE(notStyle.load_string("<NoStyle/>"));
    EXPECT_FALSE(document.TransformToText(notStyle, text));
}

// Tries both ways in which a style sheet can name another file: the document() function and an
// include.
TEST(ZLVXMLDoc, TransformsReadNoOtherFile) {
    const std::string secret = XmlFile("secret.xml", "<S>SECRET</S>");
    const std::string included = XmlFile("included.xsl",
                                         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                         "<xsl:template name=\"t\">SECRET</xsl:template></xsl:stylesheet>");
    CZLVXMLDoc document("R");
    ASSERT_TRUE(document.New());
    const std::string head =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>";
    // Each template writes an "x" before it uses the other file, so there can be output to search
    // even when that file contributes nothing.
    for (const std::string& style : {
             head + "<xsl:template match=\"/\">x<xsl:value-of select=\"document('file://" + secret +
                 "')\"/></xsl:template></xsl:stylesheet>",
             head + "<xsl:include href=\"file://" + included +
                 "\"/><xsl:template match=\"/\">x<xsl:call-template name=\"t\"/></xsl:template></xsl:stylesheet>",
         }) {
        pugi::xml_document sheet;
        ASSERT_TRUE(sheet.load_string(style.c_str()));
        std::string text;
        // The result is left unchecked because either outcome is acceptable, as long as the marker
        // text stays out of the output.
        document.TransformToText(sheet, text);
        EXPECT_EQ(std::string::npos, text.find("SECRET")) << style;
    }
}

}  // namespace
}  // namespace vm::vorn
