// The one XSLT transform of the XML wrapper. pugixml has no XSLT processor, so the document and the
// style sheet travel as text to libxslt. The transform may read no other file and open no
// connection: documents are parsed without network access or entity substitution, and libxslt's
// security preferences forbid every file and network access, both while the style sheet is compiled
// (xsl:import, xsl:include) and while it runs (document(), output documents).
#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <mutex>
#include <sstream>

#include "VornControls/tools/ZLVXMLDoc.h"

namespace vm::vorn {

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

xsltSecurityPrefsPtr ForbiddingPrefs() {
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (!prefs) return nullptr;
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
    return prefs;
}

// Compiling a style sheet consults libxslt's process-wide preferences; nothing else in the program
// uses libxslt, so they are set once to forbid all access.
void ForbidAccessWhileCompiling() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (xsltSecurityPrefsPtr prefs = ForbiddingPrefs()) xsltSetDefaultSecurityPrefs(prefs);
    });
}

std::string Serialise(const pugi::xml_node& node) {
    std::ostringstream out;
    if (node.type() == pugi::node_document)
        static_cast<const pugi::xml_document&>(node).save(out, "", pugi::format_raw, pugi::encoding_utf8);
    else
        node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct StyleFree {
    void operator()(xsltStylesheetPtr style) const { xsltFreeStylesheet(style); }
};
struct ContextFree {
    void operator()(xsltTransformContextPtr context) const { xsltFreeTransformContext(context); }
};
struct PrefsFree {
    void operator()(xsltSecurityPrefsPtr prefs) const { xsltFreeSecurityPrefs(prefs); }
};

xmlDocPtr ParseText(const std::string& text, const char* name) {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), name, "UTF-8", kParseOptions);
}

}  // namespace

bool CZLVXMLDoc::TransformToText(const pugi::xml_node& styleSheet, std::string& text) {
    text.clear();
    if (!styleSheet) return false;
    ForbidAccessWhileCompiling();
    std::unique_ptr<xmlDoc, DocFree> source(ParseText(Serialise(m_document), "document.xml"));
    if (!source) return false;
    xmlDocPtr styleDoc = ParseText(Serialise(styleSheet), "style.xsl");
    if (!styleDoc) return false;
    std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(styleDoc));  // owns styleDoc
    if (!style) {
        xmlFreeDoc(styleDoc);
        return false;
    }
    std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(ForbiddingPrefs());
    std::unique_ptr<xsltTransformContext, ContextFree> context(xsltNewTransformContext(style.get(), source.get()));
    if (!prefs || !context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) return false;
    std::unique_ptr<xmlDoc, DocFree> result(
        xsltApplyStylesheetUser(style.get(), source.get(), nullptr, nullptr, nullptr, context.get()));
    if (!result) return false;
    xmlChar* output = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&output, &length, result.get(), style.get()) == 0 && output) {
        text.assign(reinterpret_cast<const char*>(output), static_cast<std::size_t>(length));
    }
    xmlFree(output);
    return !text.empty();
}

}  // namespace vm::vorn
