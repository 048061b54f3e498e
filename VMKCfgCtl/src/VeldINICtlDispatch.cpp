// The dispatch tables of the INI objects: names and identifiers as published.
#include "DispatchGlue.h"
#include "VMKCfgCtl/VeldINICtl.h"

namespace vmkcfg {

namespace veldinidispatch_detail {

using vm::com::DispatchArgs;
using vm::com::DispKind;
using namespace glue;

// The table hands objects over as void*, and a cast from void* adjusts nothing. The pointer must
// therefore have started as a CVeldINICtl*, not as a pointer to one of its interfaces.
CVeldINICtl* Ini(void* o) { return static_cast<CVeldINICtl*>(o); }
// The same rule holds here: the address must be that of the CINISectionObj itself.
CINISectionObj* Sec(void* o) { return static_cast<CINISectionObj*>(o); }

}  // namespace veldinidispatch_detail

// Each row gives the name, the identifier, the kind, the argument types, the result type and the
// handler; a writable property has a second handler for the write. Handlers capture nothing and
// receive the object as o, so one table serves all instances. Arguments are numbered from the
// first, the reverse of the order in DISPPARAMS.
const vm::com::DispatchTable& CVeldINICtl::GetDispatchTable() {
  using namespace veldinidispatch_detail;
  // Built once, on the first call. Identifiers are a contract with callers that may have stored
  // them, so a new member needs a new number and existing ones must not move.
  static const vm::com::DispatchTable table({
      {"GetString", 3, DispKind::Method, {VT_BSTR, VT_BSTR, VT_VARIANT}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         // The default is declared VT_VARIANT so that a number or the missing-argument marker
         // arrives as it is and DefaultText can decide what it means.
         Check(Ini(o)->GetString(a.Bstr(0), a.Bstr(1), a.Var(2), &r));
         ResultBstr(a, r);
       }},
      {"LoadINI", 4, DispKind::Method, {VT_BSTR}, VT_I4,
       [](void* o, DispatchArgs& a) {
         INT r = 0;
         // A refused folder comes out of Check as an error; a file that cannot be read only leaves
         // r at 0.
         Check(Ini(o)->LoadINI(a.Bstr(0), &r));
         ResultLong(a, r);
       }},
      {"SaveINI", 5, DispKind::Method, {VT_BSTR}, VT_I4,
       [](void* o, DispatchArgs& a) {
         INT r = 0;
         // A failed write is likewise only a 0 in the result, so a script has to look at it.
         Check(Ini(o)->SaveINI(a.Bstr(0), &r));
         ResultLong(a, r);
       }},
      {"Section", 6, DispKind::Property, {}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         // The read handler comes first and the write handler second; swapping them would swap
         // reading and assignment.
         Check(Ini(o)->get_Section(&r));
         ResultBstr(a, r);
       },
       [](void* o, DispatchArgs& a) { Check(Ini(o)->put_Section(a.Bstr(0))); }},
      {"AddValue", 7, DispKind::Method, {VT_BSTR, VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->AddValue(a.Bstr(0), a.Bstr(1), a.Bstr(2))); }},
      {"SetValue", 8, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->SetValue(a.Bstr(0), a.Bstr(1))); }},
      {"ValueExists", 9, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_I4,
       [](void* o, DispatchArgs& a) {
         INT r = 0;
         // The answer is the number 1 or 0, not a VT_BOOL, so a script sees 1 for true and not -1.
         Check(Ini(o)->ValueExists(a.Bstr(0), a.Bstr(1), &r));
         ResultLong(a, r);
       }},
      {"SectionValueExists", 10, DispKind::Method, {VT_BSTR}, VT_I4,
       [](void* o, DispatchArgs& a) {
         INT r = 0;
         // Looks only in the current section, and gives 0 when none is set.
         Check(Ini(o)->SectionValueExists(a.Bstr(0), &r));
         ResultLong(a, r);
       }},
      {"GetSectionValue", 11, DispKind::Method, {VT_BSTR}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         // Depends on the Section property set earlier; a missing value gives empty text.
         Check(Ini(o)->GetSectionValue(a.Bstr(0), &r));
         ResultBstr(a, r);
       }},
      {"GetValue", 12, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         // A missing value and an empty one both give empty text here. ValueExists, or GetString
         // with a default, tells them apart.
         Check(Ini(o)->GetValue(a.Bstr(0), a.Bstr(1), &r));
         ResultBstr(a, r);
       }},
      {"DeleteSection", 13, DispKind::Method, {VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->DeleteSection(a.Bstr(0))); }},
      {"DeleteValue", 14, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->DeleteValue(a.Bstr(0), a.Bstr(1))); }},
      {"DeleteSectionValue", 15, DispKind::Method, {VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->DeleteSectionValue(a.Bstr(0))); }},
      {"FindSection", 16, DispKind::Method, {VT_BSTR}, VT_DISPATCH,
       [](void* o, DispatchArgs& a) {
         IDispatch* r = nullptr;
         // On success r carries the reference that FindSection detached, and the script gets an
         // object with the section's own table below.
         Check(Ini(o)->FindSection(a.Bstr(0), &r));
         ResultDispatch(a, r);
       }},
      {"MergeSection", 17, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->MergeSection(a.Bstr(0), a.Bstr(1))); }},
      {"SetSourceINIFile", 18, DispKind::Method, {VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->SetSourceINIFile(a.Bstr(0))); }},
      {"GetLong", 19, DispKind::Method, {VT_BSTR, VT_BSTR, VT_I4}, VT_I4,
       [](void* o, DispatchArgs& a) {
         LONG r = 0;
         // Argument 2 is the default, and its declared type VT_I4 must agree with the accessor I4.
         Check(Ini(o)->GetLong(a.Bstr(0), a.Bstr(1), a.I4(2), &r));
         ResultLong(a, r);
       }},
      {"GetDWord", 20, DispKind::Method, {VT_BSTR, VT_BSTR, VT_I4}, VT_I4,
       [](void* o, DispatchArgs& a) {
         LONG r = 0;
         // The result travels as a signed LONG, so 0xff reads as 255 while values with the top bit
         // set come out negative.
         Check(Ini(o)->GetDWord(a.Bstr(0), a.Bstr(1), a.I4(2), &r));
         ResultLong(a, r);
       }},
      {"GetReal", 21, DispKind::Method, {VT_BSTR, VT_BSTR, VT_R8}, VT_R8,
       [](void* o, DispatchArgs& a) {
         DOUBLE r = 0;
         // The default and the result are both doubles, matching VT_R8 in the row.
         Check(Ini(o)->GetReal(a.Bstr(0), a.Bstr(1), a.R8(2), &r));
         ResultDouble(a, r);
       }},
      {"SetLong", 22, DispKind::Method, {VT_BSTR, VT_BSTR, VT_I4}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->SetLong(a.Bstr(0), a.Bstr(1), a.I4(2))); }},
      {"SetDWord", 23, DispKind::Method, {VT_BSTR, VT_BSTR, VT_I4}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->SetDWord(a.Bstr(0), a.Bstr(1), a.I4(2))); }},
      {"SetReal", 24, DispKind::Method, {VT_BSTR, VT_BSTR, VT_R8}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->SetReal(a.Bstr(0), a.Bstr(1), a.R8(2))); }},
      {"GetBool", 25, DispKind::Method, {VT_BSTR, VT_BSTR, VT_BOOL}, VT_BOOL,
       [](void* o, DispatchArgs& a) {
         VARIANT_BOOL r = 0;
         // boolVal is read straight from the argument, so the row has to declare VT_BOOL for that
         // member to be the valid one.
         Check(Ini(o)->GetBool(a.Bstr(0), a.Bstr(1), a.Arg(2).boolVal, &r));
         // Gives the result the type VT_BOOL, unlike the existence tests above, which return
         // numbers.
         ResultBool(a, r);
       }},
      {"SetBool", 26, DispKind::Method, {VT_BSTR, VT_BSTR, VT_BOOL}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Ini(o)->SetBool(a.Bstr(0), a.Bstr(1), a.Arg(2).boolVal)); }},
  });
  return table;
}

// Numbering starts again at 1 for this object: GetValue is 3 here but 12 on the INI object, so an
// identifier is valid only for the object it was asked from.
const vm::com::DispatchTable& CINISectionObj::GetDispatchTable() {
  using namespace veldinidispatch_detail;
  static const vm::com::DispatchTable table({
      {"Add", 1, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Sec(o)->Add(a.Bstr(0), a.Bstr(1))); }},
      {"Delete", 2, DispKind::Method, {VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Sec(o)->Delete(a.Bstr(0))); }},
      {"GetValue", 3, DispKind::Method, {VT_BSTR}, VT_BSTR,
       [](void* o, DispatchArgs& a) {
         BSTR r = nullptr;
         // Without a section the method returns E_FAIL before it touches r, and Check passes that
         // failure to the caller.
         Check(Sec(o)->GetValue(a.Bstr(0), &r));
         ResultBstr(a, r);
       }},
      {"GetLong", 4, DispKind::Method, {VT_BSTR}, VT_I4,
       [](void* o, DispatchArgs& a) {
         LONG r = 0;
         // Takes no default, unlike GetLong of the INI object; 0 stands for a missing value as
         // well as a stored zero.
         Check(Sec(o)->GetLong(a.Bstr(0), &r));
         ResultLong(a, r);
       }},
      {"GetReal", 5, DispKind::Method, {VT_BSTR}, VT_R8,
       [](void* o, DispatchArgs& a) {
         DOUBLE r = 0;
         Check(Sec(o)->GetReal(a.Bstr(0), &r));
         ResultDouble(a, r);
       }},
      {"SetLong", 6, DispKind::Method, {VT_BSTR, VT_I4}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Sec(o)->SetLong(a.Bstr(0), a.I4(1))); }},
      {"SetReal", 7, DispKind::Method, {VT_BSTR, VT_R8}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Sec(o)->SetReal(a.Bstr(0), a.R8(1))); }},
      {"SetString", 8, DispKind::Method, {VT_BSTR, VT_BSTR}, VT_EMPTY,
       [](void* o, DispatchArgs& a) { Check(Sec(o)->SetString(a.Bstr(0), a.Bstr(1))); }},
  });
  // The table is static, so the reference stays valid after the object that asked for it is gone.
  return table;
}

}  // namespace vmkcfg
