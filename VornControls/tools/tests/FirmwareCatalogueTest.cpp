/*
 * Exercises CFirmwareCatalogue against temporary folders, checking its answers and also parsing
 * the XML it writes. A firmware title is turned into a family and a build number; registering
 * stores that pair with a target format, and a lookup finds it again, first in the module's own
 * catalogue and then in the legacy one. The file on disk is the state that successive calls share,
 * so the order of calls inside a test matters and the tests use differently named folders.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <pugixml.hpp>

#include "VornControls/tools/FirmwareCatalogue.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn {
namespace {

// Counts across all families, so a duplicate inside one family and a stray second family holding
// the same build would both raise the number.
int Firmwares(const pugi::xml_document& document) {
    return static_cast<int>(document.select_nodes("/FirmwareFile/Family/Firmware").size());
}

TEST(FirmwareCatalogue, RegisteringCreatesTheCatalogueOncePerBuild) {
    const std::filesystem::path folder = vm::testing::MakeTempFolder("fwcat");
    const CFirmwareCatalogue catalogue(folder.string());
    const std::string path = catalogue.GetPath(false);
    EXPECT_EQ((folder / "Firmware.xml").string(), path);
    // Asking for the path must not create the file; only then does the registration below prove
    // that it made the catalogue itself.
    ASSERT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(catalogue.RegisterFirmwareBuild("Tavrix PCI Build 1234.msx", 13));
    pugi::xml_document document;
    // pugixml drops the XML declaration by default. Without parse_declaration, first_child() would
    // be the root element and the version check below would fail.
    ASSERT_TRUE(document.load_file(path.c_str(), pugi::parse_default | pugi::parse_declaration));
    EXPECT_EQ(pugi::node_declaration, document.first_child().type());
    EXPECT_STREQ("1.0", document.first_child().attribute("version").value());
    EXPECT_STREQ("1", document.child("FirmwareFile").child_value("FileVersion"));
    ASSERT_EQ(1u, document.select_nodes("/FirmwareFile/Family").size());
    EXPECT_STREQ("Tavrix", document.select_node("/FirmwareFile/Family/FamilyType").node().child_value());
    ASSERT_EQ(1, Firmwares(document));
    EXPECT_STREQ("1234", document.select_node("//Firmware/Build").node().child_value());
    EXPECT_STREQ("13", document.select_node("//Firmware/TargetFormat").node().child_value());

    // The same build again changes nothing, even with another format; a product of the same family
    // joins its family, one of another family gets its own.
    const auto before = std::filesystem::last_write_time(path);
    EXPECT_TRUE(catalogue.RegisterFirmwareBuild("Tavrix PCI Build 1234.msx", 14));
    // An equal time stamp shows that the file was not saved again. The 14 passed here is dropped
    // too: the lookup further down still gives 13 for this build.
    EXPECT_EQ(before, std::filesystem::last_write_time(path));
    EXPECT_TRUE(catalogue.RegisterFirmwareBuild("Tavrix BX Build 1300 Beta.msx", 14));
    EXPECT_TRUE(catalogue.RegisterFirmwareBuild("K7 Drive Build 5.msx", 12));
    // Loading replaces the tree read earlier. The file now holds builds 1234 and 1300 in one
    // family and build 5 in another, which makes three entries in two families.
    ASSERT_TRUE(document.load_file(path.c_str()));
    EXPECT_EQ(3, Firmwares(document));
    EXPECT_EQ(2u, document.select_nodes("/FirmwareFile/Family").size());

    int32_t format = 0;
    EXPECT_TRUE(catalogue.GetFirmwareTargetFormat("Tavrix PCI Build 1234.msx", format));
    EXPECT_EQ(13, format);
    // This exact product was never registered. Build 1300 was entered by another product of the
    // family with format 14, and the folder in front of the title plays no part. Since format
    // still holds 13, the 14 must come from this call.
    EXPECT_TRUE(catalogue.GetFirmwareTargetFormat("c:\\fw\\Tavrix ESB Build 1300.msx", format));  // same family
    EXPECT_EQ(14, format);
    // The family exists here but has no build 999, and that alone makes the lookup fail.
    EXPECT_FALSE(catalogue.GetFirmwareTargetFormat("Tavrix PCI Build 999.msx", format));
}

TEST(FirmwareCatalogue, TitlesWithoutAFamilyRegisterNothing) {
    const std::filesystem::path folder = vm::testing::MakeTempFolder("fwcat-bad");
    const CFirmwareCatalogue catalogue(folder.string());
    for (const char* title : {"Tavrix PCI build 12.msx", "Unknown Product Build 12.msx", "Hadrune Build 3.msx"})
        EXPECT_FALSE(catalogue.RegisterFirmwareBuild(title, 13)) << title;  // no "Build"; no platform; no family
    // A refused title must not leave even an empty catalogue behind.
    EXPECT_FALSE(std::filesystem::exists(catalogue.GetPath(false)));
    int32_t format = 0;
    EXPECT_FALSE(catalogue.GetFirmwareTargetFormat("Tavrix PCI build 12.msx", format));
}

TEST(FirmwareCatalogue, TheLegacyCatalogueAnswersWhatTheOwnDoesNot) {
    const std::filesystem::path folder = vm::testing::MakeTempFolder("fwcat-legacy");
    const CFirmwareCatalogue catalogue(folder.string());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the catalogue reads it.
    std::ofstream(catalogue.GetPath(true)) << R"(<?xml version="1.0"?>
<FirmwareFile><FileVersion>1</FileVersion>
  <Family><FamilyType>Tavrix</FamilyType>
    <Firmware><Build>900</Build><TargetFormat>11</TargetFormat></Firmware>
    <Firmware><Build>1100</Build><TargetFormat>12</TargetFormat></Firmware>
    <Firmware><Build>-5</Build></Firmware><Firmware><Build>zero</Build></Firmware><Firmware/>
  </Family>
  <Family><FamilyType>Pendrel</FamilyType><Firmware><Build>0</Build></Firmware></Family>
</FirmwareFile>)";
    int32_t format = 0;
    // No own catalogue exists yet, so the 11 can only come from the legacy file.
    EXPECT_TRUE(catalogue.GetFirmwareTargetFormat("Tavrix PCI Build 900.msx", format));
    EXPECT_EQ(11, format);
    // A build known to the legacy file can still be registered; the new entry goes to the own
    // catalogue and its 15 then hides the 11.
    ASSERT_TRUE(catalogue.RegisterFirmwareBuild("Tavrix PCI Build 900.msx", 15));
    EXPECT_TRUE(catalogue.GetFirmwareTargetFormat("Tavrix PCI Build 900.msx", format));
    EXPECT_EQ(15, format);  // the module's own catalogue first

    // The largest of 900 and 1100 wins, while the entries with -5, with a word and with no Build
    // element at all are passed over.
    EXPECT_EQ(1100, catalogue.GetHighestLegacyBuild(9));  // Tavrix PCI
    EXPECT_EQ(-1, catalogue.GetHighestLegacyBuild(21));   // Pendrel: only a build 0
    EXPECT_EQ(-1, catalogue.GetHighestLegacyBuild(30));   // K7 Drive: no family element
    EXPECT_EQ(-1, catalogue.GetHighestLegacyBuild(0));    // no family name
    // Without any legacy file the answer is the same -1 as for a family that has no usable build.
    EXPECT_EQ(-1, CFirmwareCatalogue(vm::testing::MakeTempFolder("fwcat-none").string()).GetHighestLegacyBuild(9));
}

TEST(FirmwareCatalogue, AnUnreadableCatalogueStartsAgainAndAnUnwritableOneRegistersNothing) {
    const std::filesystem::path folder = vm::testing::MakeTempFolder("fwcat-broken");
    const CFirmwareCatalogue catalogue(folder.string());
    // The elements are never closed, so parsing fails. Registering then replaces the content
    // instead of giving up, which leaves exactly one entry.
    std::ofstream(catalogue.GetPath(false)) << "<FirmwareFile><Family>";
    ASSERT_TRUE(catalogue.RegisterFirmwareBuild("Tavrix PCI Build 1.msx", 13));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(catalogue.GetPath(false).c_str()));
    EXPECT_EQ(1, Firmwares(document));

    // Neither folder level exists, so the catalogue cannot be saved there and the registration has
    // to answer false.
    const CFirmwareCatalogue missingFolder((folder / "no" / "such").string());
    EXPECT_FALSE(missingFolder.RegisterFirmwareBuild("Tavrix PCI Build 1.msx", 13));
}

}  // namespace
}  // namespace vm::vorn
