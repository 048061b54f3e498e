// The controller control that the controller-control path creates, as the control module serves it:
// every member the path calls is answered by the control (none is left unbuilt, none refused as
// unavailable). Without a link each member that needs one raises "Must use a setXXXLink function".
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "WrapperMembers.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace veld {
namespace {

using vm::com::Variant;

constexpr WORD kNotAvailable = 1062;  // "The function is not available on this platform"

// One row of the members file. The type is the property's own value, which a put sends; access
// decides which property calls are tried.
struct MemberRow {
  std::vector<VARTYPE> params;
  VARTYPE type = VT_EMPTY;
  std::string access;
};

// Turns a type name of the members file into a VARTYPE; a trailing star adds VT_BYREF, so "R4*"
// gives VT_R4 | VT_BYREF. A name that is not in the map becomes VT_EMPTY without an error.
VARTYPE TypeOf(std::string text) {
  const bool byRef = !text.empty() && text.back() == '*';
  if (byRef) text.pop_back();
  static const std::map<std::string, VARTYPE> kTypes = {{"I2", VT_I2},     {"I4", VT_I4},         {"R4", VT_R4},
                                                        {"R8", VT_R8},     {"BOOL", VT_BOOL},     {"BSTR", VT_BSTR},
                                                        {"DATE", VT_DATE}, {"VARIANT", VT_VARIANT}, {"EMPTY", VT_EMPTY}};
  const auto it = kTypes.find(text);
  const VARTYPE type = it == kTypes.end() ? VT_EMPTY : it->second;
  return byRef ? static_cast<VARTYPE>(type | VT_BYREF) : type;
}

// The control's declared members (id, name, kind, params, type, access), by name.
std::map<std::string, MemberRow> ReadMembers() {
  std::map<std::string, MemberRow> rows;
  std::ifstream in(VORN_MEMBERS_FILE);
  std::string line;
  // The first line is read and dropped, so it must not hold a member. If the file cannot be opened
  // no rows are read, and the test stops at its first lookup.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, name, kind, params, type, access;
    std::getline(fields, id, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, params, '\t');
    std::getline(fields, type, '\t');
    std::getline(fields, access, '\t');
    MemberRow row;
    row.type = TypeOf(type);
    row.access = access;
    std::istringstream list(params);
    // A lone "-" means no parameters. Of "a:I2,b:R4*" the parts behind the colons are kept, giving
    // VT_I2 and VT_R4 by reference; without a colon, npos + 1 wraps to 0 and the whole entry is
    // taken as the type.
    for (std::string param; params != "-" && std::getline(list, param, ',');)
      row.params.push_back(TypeOf(param.substr(param.find(':') + 1)));
    rows[name] = row;
  }
  return rows;
}

// Holds the arguments of one call: plain values of each declared type, outputs by reference.
class Arguments {
 public:
  explicit Arguments(const std::vector<VARTYPE>& types) {
    // Both vectors get their full size before the loop, because the references made below point
    // into m_outputs and would dangle if it grew later.
    m_values.resize(types.size());
    m_outputs.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      const VARTYPE base = static_cast<VARTYPE>(types[i] & ~VT_BYREF);
      Variant& value = m_values[i];
      // VT_VARIANT is valid in a variant only together with VT_BYREF, so a plain VARIANT parameter
      // is passed as an empty one.
      value.vt = base == VT_VARIANT ? VT_EMPTY : base;
      if (base == VT_BSTR) value.bstrVal = vm::com::AllocBstr("");
      if (types[i] & VT_BYREF) {
        m_outputs[i] = std::move(value);
        // This is the same element as value, whose content has just moved to m_outputs; it is set
        // up anew as a reference to it.
        Variant& ref = m_values[i];
        VariantInit(&ref);
        if (base == VT_VARIANT) {
          ref.vt = VT_BYREF | VT_VARIANT;
          ref.pvarVal = &m_outputs[i];
        } else {
          ref.vt = static_cast<VARTYPE>(VT_BYREF | base);
          // The value members of a VARIANT share one address, so the address of llVal serves for
          // each base type.
          ref.byref = &m_outputs[i].llVal;
        }
      }
    }
  }
  ~Arguments() {
    for (Variant& v : m_values)
      if (v.vt & VT_BYREF) VariantInit(&v);  // the outputs own what the references point at
  }
  // Appends the value of a property put behind the index arguments. It must come before Params,
  // which copies the list.
  void Add(Variant value) { m_values.push_back(std::move(value)); }
  // DISPPARAMS wants the arguments last first, so the value added last lands at index 0, where a
  // put names it DISPID_PROPERTYPUT. The result points into this object, which must outlive the
  // call.
  DISPPARAMS Params(bool put) {
    m_reversed.assign(m_values.rbegin(), m_values.rend());
    return DISPPARAMS{m_reversed.data(), put ? &m_put : nullptr, static_cast<UINT>(m_reversed.size()), put ? 1u : 0u};
  }

 private:
  std::vector<Variant> m_values;
  std::vector<Variant> m_outputs;
  // Plain VARIANT copies have no destructor, so strings shared with m_values are not released a
  // second time from here.
  std::vector<VARIANT> m_reversed;
  DISPID m_put = DISPID_PROPERTYPUT;
};

class V5ControlModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vm::com::RegisterServerLibrary(VM_VORNCONTROLS_MODULE), S_OK);
    vm::com::ComPtr<IUnknown> created;
    ASSERT_EQ(CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_ALL, IID_IUnknown,
                               created.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_EQ(created->QueryInterface(_DVornControllerCtrl::kIid, m_control.ReleaseAndGetVoidAddress()), S_OK);
  }

  // Empty when the call is answered by the control; otherwise what is wrong with its answer.
  std::string Answer(DISPID id, WORD flags, const MemberRow& row) {
    Arguments args(row.params);
    if (flags == DISPATCH_PROPERTYPUT) {
      Variant value;
      // A property of type VARIANT still needs a concrete value, so it is sent a VT_I4.
      value.vt = row.type == VT_VARIANT ? VT_I4 : row.type;
      if (row.type == VT_BSTR) value.bstrVal = vm::com::AllocBstr("");
      args.Add(std::move(value));
    }
    DISPPARAMS params = args.Params(flags == DISPATCH_PROPERTYPUT);
    Variant result;
    EXCEPINFO info{};
    UINT argErr = 0;
    const HRESULT hr = m_control->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, &argErr);
    std::string wrong;
    // Other exceptions, such as the one for the missing link, count as an answer: the member
    // exists and ran.
    if (hr == DISP_E_EXCEPTION && (info.scode == E_NOTIMPL || info.wCode == kNotAvailable)) {
      wrong = info.scode == E_NOTIMPL ? "not built" : "not available";
    } else if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT ||
               hr == DISP_E_TYPEMISMATCH) {
      wrong = "call refused (" + std::to_string(hr) + ")";
    }
    // The strings in the exception info belong to the caller, so they are released once the codes
    // have been read.
    vm::com::ClearExcepInfo(&info);
    return wrong;
  }

  vm::com::ComPtr<IDispatch> m_control;
};

// Failures are collected and reported together at the end, so one run names each unanswered call.
// Only a member that is absent from the members file stops the run early.
TEST_F(V5ControlModuleTest, EveryMemberThePathCallsIsAnswered) {
  const auto rows = ReadMembers();
  std::vector<std::string> unanswered;
  for (const WrapperMember& member : kWrapperMembers) {
    const auto row = rows.find(member.name);
    ASSERT_NE(row, rows.end()) << member.name;
    std::vector<WORD> calls;
    if (member.method) {
      calls.push_back(DISPATCH_METHOD);
    } else {
      // "wo" gives a put alone, "rw" a get and a put, and other text a get alone.
      if (row->second.access != "wo") calls.push_back(DISPATCH_PROPERTYGET);
      if (row->second.access == "rw" || row->second.access == "wo") calls.push_back(DISPATCH_PROPERTYPUT);
    }
    for (WORD flags : calls) {
      const std::string wrong = Answer(member.id, flags, row->second);
      if (!wrong.empty())
        unanswered.push_back(std::string(member.name) + (flags == DISPATCH_PROPERTYPUT ? " put" : "") + ": " + wrong);
    }
  }
  std::string list;
  for (const std::string& entry : unanswered) list += "\n  " + entry;
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " calls of the path are not answered:" << list;
}

}  // namespace
}  // namespace veld
