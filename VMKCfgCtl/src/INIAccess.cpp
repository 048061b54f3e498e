/*
 * Reads and edits an in-memory INI document, either the control's own m_ini or one attached from
 * outside. Deleting only marks a section or value with kStateDeleted: the LiveSection and
 * LiveValue lookups hide marked items from reads, while writes go through SectionForWrite and
 * WriteValue, which create what is missing and revive what was deleted. The typed getters and
 * setters add conversion to and from text. SetValue works on a cached section pointer, so a
 * section must be chosen with SetSection first.
 */
#include "VMKCfgCtl/INIAccess.h"

#include "VMKCfgCtl/IniText.h"

namespace vmkcfg {

INISection* LiveSection(const CMemINI& doc, const std::string& name) {
  INISection* s = doc.FindSection(name);
  return (s != nullptr && s->m_nState != kStateDeleted) ? s : nullptr;
}

// A null section is accepted, so the result of LiveSection can be passed straight in.
INIValue* LiveValue(const INISection* section, const std::string& name) {
  if (section == nullptr) return nullptr;
  INIValue* v = section->FindValue(name);
  return (v != nullptr && v->m_nState != kStateDeleted) ? v : nullptr;
}

INIValue* LiveValue(const CMemINI& doc, const std::string& section, const std::string& name) {
  return LiveValue(LiveSection(doc, section), name);
}

// Returns null only when the document refuses to add the section. A section that is already live
// comes back with its state unchanged.
INISection* SectionForWrite(CMemINI& doc, const std::string& name) {
  INISection* s = doc.FindSection(name);
  if (s == nullptr) {
    if (!doc.AddSection(name)) return nullptr;
    // Relies on AddSection putting the new section at the end of m_sections.
    s = doc.m_sections.back().get();
    s->m_nState = kStateChanged;
  } else if (s->m_nState == kStateDeleted) {
    // Writing to a deleted section starts it afresh; what it held stays deleted.
    for (auto& v : s->m_values) v->m_nState = kStateDeleted;
    s->m_nState = kStateChanged;
  }
  return s;
}

// Overwrites the value in place if the name exists, even when it is marked deleted, so no second
// entry with that name is added. Passing kStateLoaded keeps the state of an existing live value;
// any other state replaces it.
void WriteValue(INISection& section, const std::string& name, const std::string& text, int32_t state) {
  INIValue* v = section.FindValue(name);
  if (v == nullptr) {
    section.AddValue(std::make_unique<INIValue>(name, text));
    section.m_values.back()->m_nState = state;
    return;
  }
  v->m_strValue = text;
  if (state != kStateLoaded) {
    v->m_nState = state;
  } else if (v->m_nState == kStateDeleted) {
    v->m_nState = kStateChanged;  // written again after a delete: saved again
  }
}

VeldINIControl::~VeldINIControl() {
  // The embedded m_ini is a member and must never reach delete, whatever the ownership flag says.
  if (m_bOwnsINI && m_pINI != &m_ini) delete m_pINI;
}

// Frees the previous document if it was owned, unless the same one is attached again. Null
// switches back to the embedded m_ini. The current section is looked up again by name because the
// old pointer belongs to the previous document; this creates the section in the new document if it
// is missing.
void VeldINIControl::AttachINI(CMemINI* doc, bool owns) {
  if (m_bOwnsINI && m_pINI != &m_ini && m_pINI != doc) delete m_pINI;
  m_pINI = doc != nullptr ? doc : &m_ini;
  m_bOwnsINI = doc != nullptr && owns;
  m_pSection = m_strSection.empty() ? nullptr : SectionForWrite(*m_pINI, m_strSection);
}

std::string VeldINIControl::GetString(const std::string& section, const std::string& name,
                                      const std::string& def) const {
  const INIValue* v = LiveValue(*m_pINI, section, name);
  return v != nullptr ? v->m_strValue : def;
}

void VeldINIControl::SetSection(const std::string& name) {
  m_strSection = name;
  m_pSection = name.empty() ? nullptr : SectionForWrite(*m_pINI, name);
}

void VeldINIControl::AddValue(const std::string& section, const std::string& name, const std::string& text) {
  if (INISection* s = SectionForWrite(*m_pINI, section)) WriteValue(*s, name, text);
}

bool VeldINIControl::SetValue(const std::string& name, const std::string& text) {
  // Reviving by name also marks the old values deleted, so only what is written from now on is
  // visible.
  if (m_pSection == nullptr) return false;
  // The current section may have been deleted since it was chosen.
  if (m_pSection->m_nState == kStateDeleted) m_pSection = SectionForWrite(*m_pINI, m_pSection->m_strName);
  WriteValue(*m_pSection, name, text);
  return true;
}

int VeldINIControl::ValueExists(const std::string& section, const std::string& name) const {
  return LiveValue(*m_pINI, section, name) != nullptr ? 1 : 0;
}

std::string VeldINIControl::GetValue(const std::string& section, const std::string& name) const {
  return GetString(section, name, std::string());
}

// Only the section is marked; its values keep their own states and are hidden because LiveSection
// no longer finds their section.
void VeldINIControl::DeleteSection(const std::string& section) {
  if (INISection* s = m_pINI->FindSection(section)) s->m_nState = kStateDeleted;
}

void VeldINIControl::DeleteValue(const std::string& section, const std::string& name) {
  if (INIValue* v = LiveValue(*m_pINI, section, name)) v->m_nState = kStateDeleted;
}

// Copies the live values of a source section over the target, replacing those with the same name
// and keeping the others. False means that no source was set; a missing source section still gives
// true, and the target has been created by then.
bool VeldINIControl::MergeSection(const std::string& source, const std::string& target) {
  if (!m_pSourceINI) return false;
  INISection* to = SectionForWrite(*m_pINI, target);
  const INISection* from = LiveSection(*m_pSourceINI, source);
  if (to == nullptr || from == nullptr) return true;
  for (const auto& v : from->m_values) {
    if (v->m_nState == kStateDeleted) continue;
    // Comments are appended without a name lookup, so one does not overwrite another. Merging the
    // same section twice therefore repeats them.
    if (v->m_bComment) {
      to->AddValue(std::make_unique<INIValue>(v->m_strName, v->m_strValue));
      to->m_values.back()->m_nState = kStateChanged;
    } else {
      WriteValue(*to, v->m_strName, v->m_strValue);
    }
  }
  return true;
}

// Replaces any earlier source document; MergeSection does nothing until one is set.
void VeldINIControl::SetSourceINIFile(const std::string& file) {
  m_pSourceINI = std::make_unique<CMemINI>();
  m_pSourceINI->Load(file);
}

// The default is used only when the value is absent or deleted. Text that is present goes to the
// parser, whatever it holds.
int32_t VeldINIControl::GetLong(const std::string& section, const std::string& name, int32_t def) const {
  const INIValue* v = LiveValue(*m_pINI, section, name);
  return v != nullptr ? ParseLongAuto(v->m_strValue) : def;
}

int32_t VeldINIControl::GetDWord(const std::string& section, const std::string& name, int32_t def) const {
  const INIValue* v = LiveValue(*m_pINI, section, name);
  return v != nullptr ? ParseDWordAuto(v->m_strValue) : def;
}

double VeldINIControl::GetReal(const std::string& section, const std::string& name, double def) const {
  const INIValue* v = LiveValue(*m_pINI, section, name);
  return v != nullptr ? ParseReal(v->m_strValue) : def;
}

void VeldINIControl::SetLong(const std::string& section, const std::string& name, int32_t value) {
  AddValue(section, name, FormatLong(value));
}

void VeldINIControl::SetDWord(const std::string& section, const std::string& name, int32_t value) {
  AddValue(section, name, FormatDWord(value));
}

void VeldINIControl::SetReal(const std::string& section, const std::string& name, double value) {
  AddValue(section, name, FormatReal(value));
}

// Gives the COM truth values -1 and 0, while SetBool stores 1 or 0: setting 5 stores "1", which
// reads back as -1.
int16_t VeldINIControl::GetBool(const std::string& section, const std::string& name, int32_t def) const {
  return GetLong(section, name, def) != 0 ? -1 : 0;
}

void VeldINIControl::SetBool(const std::string& section, const std::string& name, int32_t value) {
  SetLong(section, name, value != 0 ? 1 : 0);
}

namespace section_ops {

// These functions work on a section the caller already holds and do not check whether that section
// itself is marked deleted.
void Add(INISection& s, const std::string& name, const std::string& text) {
  WriteValue(s, name, text, kStateChanged);
}

void Delete(INISection& s, const std::string& name) {
  if (INIValue* v = LiveValue(&s, name)) v->m_nState = kStateDeleted;
}

std::string GetValue(const INISection& s, const std::string& name) {
  const INIValue* v = LiveValue(&s, name);
  return v != nullptr ? v->m_strValue : std::string();
}

int32_t GetLong(const INISection& s, const std::string& name) {
  const INIValue* v = LiveValue(&s, name);
  return v != nullptr ? ParseLongAuto(v->m_strValue) : 0;
}

double GetReal(const INISection& s, const std::string& name) {
  const INIValue* v = LiveValue(&s, name);
  return v != nullptr ? ParseReal(v->m_strValue) : 0.0;
}

}  // namespace section_ops

}  // namespace vmkcfg
