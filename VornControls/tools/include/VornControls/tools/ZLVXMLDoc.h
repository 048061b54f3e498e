#pragma once
// A cursor over one XML document, through which the control module reads and writes its XML files:
// element navigation, typed element text and element creation, so that callers never handle nodes.
// Values are element text, one element per value; 64-bit values (VT_DATE, VT_R8) are two child
// elements HiPart and LowPart holding the high and low 32 bits.
//
// The cursor is an element or none. Comments are kept, and the moves treat them as the end of the
// way: FirstChild refuses a first child that is not an element, NextSibling onto a comment leaves no
// cursor. Without a cursor every read and write answers false, except AddTextChild and
// EnterNewChild, which then work on the root. Nothing here throws or shows a message.
//
// Documents are parsed without resolving external entities or DTDs.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/com/Variant.h"

namespace vm::vorn {

class CZLVXMLDoc {
public:
    explicit CZLVXMLDoc(std::string rootName);
    virtual ~CZLVXMLDoc();

    CZLVXMLDoc(const CZLVXMLDoc&) = delete;
    CZLVXMLDoc& operator=(const CZLVXMLDoc&) = delete;

    // The document always exists here; kept for callers written against the cursor's life cycle.
    bool CreateDOM() { return true; }
    // Starts a new document: the declaration version="1.0" and the root element. The cursor stays
    // none, so the next children go to the root.
    bool New();
    // Loads a file; the cursor becomes the document's element of the root name (none when there is
    // no such element). False when the file cannot be read or parsed.
    bool Load(const std::string& path);
    // Parses a document from text. The elements of the old document are gone, so the cursor becomes
    // none.
    bool LoadText(std::string_view text);
    bool Save(const std::string& path);
    // The document transformed by an XSLT style sheet (a document or an element holding one); true
    // when the result is not empty. The transform reads no other file and opens no connection.
    bool TransformToText(const pugi::xml_node& styleSheet, std::string& text);

    // --- cursor ---
    bool FirstChild();
    bool NextSibling();
    bool Parent();
    // The first child element of exactly that name; without one the cursor stays where it was.
    bool FindChild(std::string_view name);
    bool GetName(std::string& name) const;

    // --- reading ---
    // The element's text with its descendants' text, line ends made CR LF.
    bool GetText(std::string& text) const;
    bool GetLong(int32_t& value) const;
    bool GetShort(int16_t& value) const;
    bool GetFloat(float& value) const;
    // The value of the element as the VARIANT type (its low 12 bits): decimal integers for VT_I2
    // (low 16 bits), VT_I4 and VT_BOOL (non-zero is VARIANT_TRUE), a real for VT_R4, the text for
    // VT_BSTR, the HiPart and LowPart children for VT_DATE and VT_R8 (false when either is missing);
    // any other type gives the type without a value.
    bool GetVariant(vm::com::Variant& value, VARTYPE type) const;
    // Every child element's name and text (a later name replaces an earlier one); the cursor returns
    // to the element.
    void ReadChildMap(std::map<std::string, std::string>& map);
    bool GetAttribute(std::string_view name, std::string& text) const;  // false when absent
    // Hexadecimal when hex is set, else with automatic base ("0x" hexadecimal, a leading 0 octal).
    bool GetAttributeLong(std::string_view name, bool hex, int32_t& value) const;

    // --- writing ---
    bool SetText(std::string_view text);
    // Appends an element with the text (none when empty) to the cursor, or to the root without one;
    // the cursor does not move.
    bool AddTextChild(std::string_view name, std::string_view text);
    bool AddIntChild(std::string_view name, int32_t value);
    bool AddShortChild(std::string_view name, int16_t value);
    bool AddFloatChild(std::string_view name, float value, int decimalPlaces);
    // Appends an element as AddTextChild does and moves the cursor onto it.
    bool EnterNewChild(std::string_view name);
    // A child holding the typed text of the value (floats with that many decimal places); the cursor
    // comes back.
    bool AddVariantChild(std::string_view name, const VARIANT& value, int decimalPlaces);
    bool SetAttribute(std::string_view name, std::string_view text);
    bool SetAttributeInt(std::string_view name, int32_t value);

    // --- for readers that must keep their place whatever a walk does ---
    pugi::xml_node GetCurrentNode() const { return m_current; }
    void SetCurrentNode(pugi::xml_node node) { m_current = node; }
    pugi::xml_document& GetDocument() { return m_document; }

private:
    pugi::xml_node WriteTarget();

    pugi::xml_document m_document;
    pugi::xml_node m_current;
    std::string m_rootName;
};

// The parse options of every XML file the module reads: comments kept, no entity or DTD resolved.
unsigned int XMLParseOptions();

// Fixed-point text with that many decimal places (the format "%.<n>f").
std::string FormatFixedPoint(double value, int decimalPlaces);

// Line ends made uniform: CR LF and lone CR become LF, then every LF becomes CR LF.
std::string NormalizeLineEnds(std::string_view text);

// Loads and checks an XML file into the document (emptied first). On failure, when show is set, the
// program's window host shows a warning box captioned with the path:
// "Error:\nCode = 0x%x\nSource = Line : %ld; Char : %ld\nError Description = %s\n".
bool LoadXMLWithReport(pugi::xml_document& document, const std::string& path, bool show);

}  // namespace vm::vorn
