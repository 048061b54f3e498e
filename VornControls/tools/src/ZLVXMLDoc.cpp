/*
 * Wraps a pugixml document with a cursor, m_current, that navigation moves and the readers and
 * writers work on. An empty cursor makes navigation and reading fail, while added children then go
 * under the root element. Values are stored as element text, except that doubles and dates are
 * split into two 32-bit halves so that their bits survive exactly. Reading text through the cursor
 * turns line ends into CR LF.
 */
#include "VornControls/tools/ZLVXMLDoc.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/sys/Files.h"
#include "platform/sys/NumberText.h"

namespace vm::vorn {

namespace {

// Collects text and CDATA of all nested elements in document order; comments and processing
// instructions add nothing.
void AppendText(const pugi::xml_node& node, std::string& text) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
        else if (child.type() == pugi::node_element)
            AppendText(child, text);
    }
}

// Rebuilds 64 bits from two decimal children: HiPart 1072693248 and LowPart 0 give
// 0x3FF0000000000000, the double 1.0. Both children must exist, otherwise bits is left alone.
bool ReadHalves(const pugi::xml_node& element, uint64_t& bits) {
    const pugi::xml_node hi = element.child("HiPart");
    const pugi::xml_node lo = element.child("LowPart");
    if (!hi || !lo) return false;
    std::string hiText, loText;
    AppendText(hi, hiText);
    AppendText(lo, loText);
    // AddVariantChild writes the halves as signed numbers. Going through uint32_t keeps a negative
    // low half from spreading its sign into the high one.
    const auto high = static_cast<uint32_t>(vm::sys::ParseDecimalPrefix(hiText));
    const auto low = static_cast<uint32_t>(vm::sys::ParseDecimalPrefix(loText));
    bits = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

}  // namespace

std::string FormatFixedPoint(double value, int decimalPlaces) {
    if (decimalPlaces < 0) decimalPlaces = 0;
    if (decimalPlaces > 30) decimalPlaces = 30;
    // Large enough for any double: 309 digits before the point, up to 30 after it, sign, point and
    // terminator.
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimalPlaces, value);
    return std::string(buffer, n < 0 ? 0 : static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

unsigned int XMLParseOptions() {
    // pugixml never fetches external entities or DTDs; a DOCTYPE is skipped, custom entity references
    // stay as they are written.
    return pugi::parse_default | pugi::parse_comments | pugi::parse_declaration;
}

// Works in two passes so that mixed input cannot double a line end. "a\r\nb\rc\n" first becomes
// "a\nb\nc\n", then "a\r\nb\r\nc\r\n".
std::string NormalizeLineEnds(std::string_view text) {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lf += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lf += text[i];
        }
    }
    std::string crlf;
    crlf.reserve(lf.size() + lf.size() / 8);
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

CZLVXMLDoc::CZLVXMLDoc(std::string rootName) : m_rootName(std::move(rootName)) {}

CZLVXMLDoc::~CZLVXMLDoc() = default;

// Starts over with a declaration and an empty root element. The cursor stays empty, so the first
// additions go to the root through WriteTarget.
bool CZLVXMLDoc::New() {
    m_document.reset();
    m_current = pugi::xml_node();
    pugi::xml_node declaration = m_document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    return static_cast<bool>(m_document.append_child(m_rootName.c_str()));
}

bool CZLVXMLDoc::Load(const std::string& path) {
    m_current = pugi::xml_node();
    const pugi::xml_parse_result result = m_document.load_file(path.c_str(), XMLParseOptions());
    if (!result) return false;
    // A root with another name leaves the cursor empty, yet the load still succeeds.
    m_current = m_document.child(m_rootName.c_str());
    return true;
}

// Unlike Load, this does not place the cursor on the root after parsing.
bool CZLVXMLDoc::LoadText(std::string_view text) {
    m_current = pugi::xml_node();
    return static_cast<bool>(m_document.load_buffer(text.data(), text.size(), XMLParseOptions()));
}

bool CZLVXMLDoc::Save(const std::string& path) {
    std::ostringstream out;
    // format_no_declaration only stops pugixml from adding a default declaration; one that is a
    // node of the document, as New creates, is still written.
    m_document.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return vm::sys::ReplaceFileContent(path, out.str());
}

// Looks at the very first child node only. If that is text or a comment, the call fails and the
// cursor stays where it was.
bool CZLVXMLDoc::FirstChild() {
    if (!m_current) return false;
    const pugi::xml_node child = m_current.first_child();
    if (!child || child.type() != pugi::node_element) return false;
    m_current = child;
    return true;
}

// Fails in two ways: at the last sibling the cursor stays, but a following node that is not an
// element empties it.
bool CZLVXMLDoc::NextSibling() {
    if (!m_current) return false;
    const pugi::xml_node sibling = m_current.next_sibling();
    if (!sibling) return false;
    if (sibling.type() != pugi::node_element) {
        m_current = pugi::xml_node();
        return false;
    }
    m_current = sibling;
    return true;
}

bool CZLVXMLDoc::Parent() {
    if (!m_current) return false;
    const pugi::xml_node parent = m_current.parent();
    // The parent of the root element is the document itself, so stepping up from the root empties
    // the cursor and returns false.
    if (parent.type() != pugi::node_element) {
        m_current = pugi::xml_node();
        return false;
    }
    m_current = parent;
    return true;
}

// Moves to the first child element with this name. The search ends at the first node that is not
// an element, so children behind a comment are not found here, though ReadChildMap sees them.
bool CZLVXMLDoc::FindChild(std::string_view name) {
    const pugi::xml_node start = m_current;
    if (!FirstChild()) return false;
    do {
        if (name == m_current.name()) return true;
    } while (NextSibling());
    // The failed walk left the cursor on the last child or empty, so it is put back.
    m_current = start;
    return false;
}

bool CZLVXMLDoc::GetName(std::string& name) const {
    if (!m_current) return false;
    name = m_current.name();
    return true;
}

bool CZLVXMLDoc::GetText(std::string& text) const {
    if (!m_current) return false;
    std::string raw;
    AppendText(m_current, raw);
    text = NormalizeLineEnds(raw);
    return true;
}

bool CZLVXMLDoc::GetLong(int32_t& value) const {
    std::string text;
    if (!GetText(text)) return false;
    value = vm::sys::ParseDecimalPrefix(text);
    return true;
}

bool CZLVXMLDoc::GetShort(int16_t& value) const {
    int32_t number = 0;
    if (!GetLong(number)) return false;
    // Keeps only the low 16 bits: 70000 comes out as 4464.
    value = static_cast<int16_t>(number);
    return true;
}

bool CZLVXMLDoc::GetFloat(float& value) const {
    std::string text;
    if (!GetText(text)) return false;
    value = static_cast<float>(vm::sys::ParseReal(text));
    return true;
}

// The caller chooses the type, since the element does not record it. Any failure leaves value
// cleared.
bool CZLVXMLDoc::GetVariant(vm::com::Variant& value, VARTYPE type) const {
    // Drops flag bits such as array and by-reference, leaving the base type for the comparisons
    // below.
    type = static_cast<VARTYPE>(type & VT_TYPEMASK);
    value.Clear();
    if (!m_current) return false;
    if (type == VT_DATE || type == VT_R8) {
        uint64_t bits = 0;
        if (!ReadHalves(m_current, bits)) return false;
        double number;
        // Copies the bits rather than converting the number, the reverse of what AddVariantChild
        // does.
        std::memcpy(&number, &bits, sizeof number);
        value = type == VT_DATE ? vm::com::Variant::Date(number) : vm::com::Variant(number);
        return true;
    }
    std::string text;
    if (!GetText(text)) return false;
    switch (type) {
        case VT_EMPTY: break;
        case VT_I2: value = vm::com::Variant(static_cast<SHORT>(vm::sys::ParseDecimalPrefix(text))); break;
        case VT_I4: value = vm::com::Variant(static_cast<LONG>(vm::sys::ParseDecimalPrefix(text))); break;
        case VT_R4: value = vm::com::Variant(static_cast<FLOAT>(vm::sys::ParseReal(text))); break;
        case VT_BSTR: value = vm::com::Variant(text); break;
        case VT_BOOL: value = vm::com::Variant(vm::sys::ParseDecimalPrefix(text) != 0); break;
        // Other types get only their type tag; the data stays as Clear left it.
        default: value.vt = type; break;
    }
    return true;
}

// Leaves the cursor in place. If several children share a name, the last one wins.
void CZLVXMLDoc::ReadChildMap(std::map<std::string, std::string>& map) {
    map.clear();
    const pugi::xml_node start = m_current;
    if (!start) return;
    // Every child element: a comment between them does not hide the ones after it.
    for (pugi::xml_node child : start.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string text;
        AppendText(child, text);
        map[child.name()] = NormalizeLineEnds(text);
    }
}

bool CZLVXMLDoc::GetAttribute(std::string_view name, std::string& text) const {
    if (!m_current) return false;
    // pugixml expects a terminated string, which a string_view does not guarantee, hence the copy
    // here and in the writers.
    const pugi::xml_attribute attribute = m_current.attribute(std::string(name).c_str());
    if (!attribute) return false;
    text = attribute.value();
    return true;
}

bool CZLVXMLDoc::GetAttributeLong(std::string_view name, bool hex, int32_t& value) const {
    std::string text;
    if (!GetAttribute(name, text)) return false;
    value = vm::sys::ClampToLong(vm::sys::ScanInteger(text, hex ? 16 : 0));
    return true;
}

// Replaces the whole content, child elements included; attributes stay. Empty text adds no text
// node, so the element ends up empty.
bool CZLVXMLDoc::SetText(std::string_view text) {
    if (!m_current) return false;
    while (pugi::xml_node child = m_current.first_child()) m_current.remove_child(child);
    if (!text.empty()) m_current.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
    return true;
}

// Chooses where new children go: the cursor, else the root element, else the document itself,
// where the added element becomes the root.
pugi::xml_node CZLVXMLDoc::WriteTarget() {
    if (m_current) return m_current;
    if (pugi::xml_node root = m_document.document_element()) return root;
    return m_document;
}

// The cursor does not move, so successive calls add siblings.
bool CZLVXMLDoc::AddTextChild(std::string_view name, std::string_view text) {
    pugi::xml_node child = WriteTarget().append_child(std::string(name).c_str());
    if (!child) return false;
    if (!text.empty()) child.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
    return true;
}

bool CZLVXMLDoc::AddIntChild(std::string_view name, int32_t value) { return AddTextChild(name, std::to_string(value)); }

bool CZLVXMLDoc::AddShortChild(std::string_view name, int16_t value) {
    return AddTextChild(name, std::to_string(value));
}

bool CZLVXMLDoc::AddFloatChild(std::string_view name, float value, int decimalPlaces) {
    return AddTextChild(name, FormatFixedPoint(value, decimalPlaces));
}

// Moves the cursor into the new element, so later additions nest inside it until Parent is called.
bool CZLVXMLDoc::EnterNewChild(std::string_view name) {
    pugi::xml_node child = WriteTarget().append_child(std::string(name).c_str());
    if (!child) return false;
    m_current = child;
    return true;
}

// Enters the new element, writes the value and steps back out. The document needs a root
// beforehand: if the new element became the root, Parent would fail and so would this call.
// Starting with an empty cursor, it ends on the root.
bool CZLVXMLDoc::AddVariantChild(std::string_view name, const VARIANT& value, int decimalPlaces) {
    if (!EnterNewChild(name)) return false;
    bool written = true;
    switch (value.vt) {
        case VT_I2: written = SetText(std::to_string(value.iVal)); break;
        case VT_I4: written = SetText(std::to_string(value.lVal)); break;
        case VT_R4: written = SetText(FormatFixedPoint(value.fltVal, decimalPlaces)); break;
        case VT_BSTR: written = SetText(vm::com::BstrView(value.bstrVal)); break;
        case VT_BOOL: written = SetText(value.boolVal == VARIANT_TRUE ? "1" : "0"); break;
        case VT_R8:
        case VT_DATE: {
            // Splits the bits for ReadHalves: 1.5 is 0x3FF8000000000000, written as HiPart
            // 1073217536 and LowPart 0. The halves land inside the new element because the cursor
            // is there.
            uint64_t bits;
            std::memcpy(&bits, &value.dblVal, sizeof bits);
            written = AddIntChild("HiPart", static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))) &&
                      AddIntChild("LowPart", static_cast<int32_t>(static_cast<uint32_t>(bits)));
            break;
        }
        default: break;  // empty, and every type without a text form: an empty element
    }
    // Runs even after a failed write, so the cursor does not remain in the new element.
    const bool back = Parent();
    return written && back;
}

bool CZLVXMLDoc::SetAttribute(std::string_view name, std::string_view text) {
    if (!m_current) return false;
    const std::string key(name);
    // An existing attribute is reused, so setting a name twice replaces its value instead of
    // adding a duplicate.
    pugi::xml_attribute attribute = m_current.attribute(key.c_str());
    if (!attribute) attribute = m_current.append_attribute(key.c_str());
    return attribute && attribute.set_value(std::string(text).c_str());
}

bool CZLVXMLDoc::SetAttributeInt(std::string_view name, int32_t value) {
    return SetAttribute(name, std::to_string(value));
}

}  // namespace vm::vorn
