#pragma once
// Recording doubles of the four named items an install script sees: "Options", "INI", "TVX" and
// "CustomCOD", with just enough behaviour for scripts to branch on what they read back.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/script/testing/RecordingDispatch.h"
#include "platform/script/ScriptHost.h"

namespace vm::script::testing {

// VariantCopyInd follows a by-reference argument to its value, so variables and literals read
// alike. What cannot become text reads as empty.
inline std::string ArgText(VARIANT* v) {
  vm::com::Variant copy;
  VariantCopyInd(&copy, v);
  if (FAILED(copy.ChangeType(VT_BSTR))) return {};
  return std::string(vm::com::BstrView(copy.bstrVal));
}

// As ArgText, but for whole numbers: a value that does not convert reads as 0.
inline LONG ArgLong(VARIANT* v) {
  vm::com::Variant copy;
  VariantCopyInd(&copy, v);
  if (FAILED(copy.ChangeType(VT_I4))) return 0;
  return copy.lVal;
}

// Writes a value through a by-reference argument.
inline void WriteBack(VARIANT* v, const vm::com::Variant& value) {
  // Only an argument passed as a reference to a VARIANT can be changed; for others the value is
  // silently dropped.
  if (v->vt == (VT_BYREF | VT_VARIANT)) VariantCopy(v->pvarVal, &value);
}

// The handlers capture `this`, so an instance must stay where it was built, not be copied or
// moved, and outlive the calls made on its doubles.
struct InstallItems {
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  vm::com::ComPtr<RecordingDispatch> options, option0, ini, section, tvx, axis, cod;
  std::map<std::string, std::string> values;  // "section|key" -> text
  // Set by INI.Section and by FindSection; SetValue and the section double's Add write under it.
  std::string currentSection;
  std::set<std::string> enabled{"PROBE"};     // internal names of enabled options
  long axesDefined = 0;
  // Keyed by property name alone, so the axes share one set of values.
  std::map<std::string, double> axisTuning;

  InstallItems() {
    using vm::com::Variant;
    auto make = [this](const char* name) { return vm::com::MakeObject<RecordingDispatch>(name, log); };
    options = make("Options");
    option0 = make("Option");
    ini = make("INI");
    section = make("Section");
    tvx = make("TVX");
    axis = make("Axis");
    cod = make("CustomCOD");

    option0->Member("Name", [](Call& c, std::string&) {
      RecordingDispatch::SetResult(c, Variant("Probe"));
      return S_OK;
    });
    option0->Member("LoadAfter", [](Call& c, std::string&) {
      // Index 0 names one predecessor and any other index gives empty text, so a script that loops
      // until an empty name stops after one step.
      RecordingDispatch::SetResult(c, Variant(ArgLong(c.args[0]) == 0 ? "Base" : ""));
      return S_OK;
    });
    options->Member("OptionCount", [](Call& c, std::string&) {
      RecordingDispatch::SetResult(c, Variant(SHORT(1)));
      return S_OK;
    });
    options->Member("Option", [this](Call& c, std::string&) {
      // Index 0 is the one valid option, in step with the OptionCount of 1.
      if (ArgLong(c.args[0]) != 0) return E_INVALIDARG;
      RecordingDispatch::SetResult(c, Variant(static_cast<IDispatch*>(option0.Get())));
      return S_OK;
    });
    options->Member("Platform", [](Call& c, std::string&) {
      RecordingDispatch::SetResult(c, Variant("MillX"));
      return S_OK;
    });
    options->Member("isOptionEnabled", [this](Call& c, std::string&) {
      // The name must match an entry of `enabled` exactly, including case.
      RecordingDispatch::SetResult(c, Variant(enabled.count(ArgText(c.args[0])) != 0));
      return S_OK;
    });
    options->Member("ValidateOptionSelection", [](Call& c, std::string&) {
      // The answer comes back through the arguments: a message in the first and False in the
      // second. A script sees them only if it passes variables.
      WriteBack(c.args[0], Variant("You must install and enable an 'Encoder' Option."));
      WriteBack(c.args[1], Variant(false));
      return S_OK;
    });

    // Builds the key of `values`: section "A" and key "B" give "A|B".
    auto key = [](VARIANT* s, VARIANT* k) { return ArgText(s) + "|" + ArgText(k); };
    ini->Member("SetSourceINIFile");
    ini->Member("Section", [this](Call& c, std::string&) {
      // The same member serves both directions; the flags tell an assignment from a read.
      if (c.flags & DISPATCH_PROPERTYPUT) currentSection = ArgText(c.args[0]);
      else RecordingDispatch::SetResult(c, Variant(currentSection));
      return S_OK;
    });
    ini->Member("SetValue", [this](Call& c, std::string&) {
      values[currentSection + "|" + ArgText(c.args[0])] = ArgText(c.args[1]);
      return S_OK;
    });
    ini->Member("AddValue", [this, key](Call& c, std::string&) {
      values[key(c.args[0], c.args[1])] = ArgText(c.args[2]);
      return S_OK;
    });
    ini->Member("GetValue", [this, key](Call& c, std::string&) {
      RecordingDispatch::SetResult(c, Variant(values[key(c.args[0], c.args[1])]));
      return S_OK;
    });
    ini->Member("GetLong", [this, key](Call& c, std::string&) {
      auto it = values.find(key(c.args[0], c.args[1]));
      // The third argument is the default for a missing key. Stored text goes through atol, so
      // "12" reads as 12 and text without a leading number as 0.
      RecordingDispatch::SetResult(c, Variant(static_cast<LONG>(it == values.end() ? ArgLong(c.args[2]) : std::atol(it->second.c_str()))));
      return S_OK;
    });
    ini->Member("GetBool", [this, key](Call& c, std::string&) {
      auto it = values.find(key(c.args[0], c.args[1]));
      // Stored text counts as a number here too: "-1" and "1" are True, "0" is False.
      const long v = it == values.end() ? ArgLong(c.args[2]) : std::atol(it->second.c_str());
      RecordingDispatch::SetResult(c, Variant(v != 0));
      return S_OK;
    });
    ini->Member("SetLong", [this, key](Call& c, std::string&) {
      values[key(c.args[0], c.args[1])] = std::to_string(ArgLong(c.args[2]));
      return S_OK;
    });
    ini->Member("FindSection", [this](Call& c, std::string&) {
      currentSection = ArgText(c.args[0]);
      // One double stands for any section. After finding "A" and then "B", an Add on either result
      // writes under "B", because the section is remembered here and not in the object.
      RecordingDispatch::SetResult(c, Variant(static_cast<IDispatch*>(section.Get())));
      return S_OK;
    });
    section->Member("Add", [this](Call& c, std::string&) {
      values[currentSection + "|" + ArgText(c.args[0])] = ArgText(c.args[1]);
      return S_OK;
    });

    // -1 is the script's True, so callers that test the result see success.
    auto ok = [](Call& c, std::string&) {
      RecordingDispatch::SetResult(c, Variant(LONG(-1)));
      return S_OK;
    };
    tvx->Member("AddAxis", ok);
    tvx->Member("ConfigureAxis", [this](Call& c, std::string&) {
      // A call with any other number of arguments fails and is not counted in axesDefined.
      if (c.args.size() != 14) return DISP_E_BADPARAMCOUNT;
      ++axesDefined;
      RecordingDispatch::SetResult(c, Variant(LONG(-1)));
      return S_OK;
    });
    tvx->Member("AxesDefined", [this](Call& c, std::string&) {
      RecordingDispatch::SetResult(c, Variant(LONG(axesDefined)));
      return S_OK;
    });
    auto mapping = [](Call& c, std::string& error) {
      static const std::set<std::string> kTypes{"DIGITAL", "LITERAL", "LOGICAL", "STEPPER"};
      // The type is the second argument and is compared with case. Setting `error` along with the
      // failure makes the double raise a dispatch exception with that text.
      if (!kTypes.count(ArgText(c.args[1]))) {
        error = "Invalid MapTo Type!";
        return E_FAIL;
      }
      RecordingDispatch::SetResult(c, Variant(LONG(-1)));
      return S_OK;
    };
    tvx->Member("MapInput", mapping);
    tvx->Member("MapOutput", mapping);
    // A failure reported through the thread's error object instead of an exception record.
    tvx->Member("AddInput", [](Call& c, std::string&) {
      static const std::set<std::string> kNames{"DoorOpen", "CycleStart", "CycleStop", "Probe", "User0"};
      // Checks the third argument. `error` stays empty, so Invoke returns the failure code as it
      // is and fills no exception record.
      if (!kNames.count(ArgText(c.args[2]))) {
        return vm::com::ReportError(E_INVALIDARG, IID_IDispatch, "TVXConfig", "Invalid VirtualInput Name!");
      }
      return S_OK;
    });
    tvx->Member("AddOutput");
    tvx->Member("SetOptionFlag");
    tvx->Member("SetInputActiveLow");
    tvx->Member("DefaultErrorInput");
    tvx->Member("GetTVXAxis", [this](Call& c, std::string&) {
      if (ArgLong(c.args[0]) < 0 || ArgLong(c.args[0]) > 7) return E_INVALIDARG;
      // Indexes 0 to 7 all return the same axis double.
      RecordingDispatch::SetResult(c, Variant(static_cast<IDispatch*>(axis.Get())));
      return S_OK;
    });
    tvx->Member("RenderConfiguration");
    for (const char* name : {"SPU", "KP", "KI", "KD"}) {
      // `name` is captured by value; it points to a string literal, so it stays valid after the
      // loop ends. A property read before it is set gives 0.
      axis->Member(name, [this, name](Call& c, std::string&) {
        if (c.flags & DISPATCH_PROPERTYPUT) {
          vm::com::Variant v;
          VariantCopyInd(&v, c.args[0]);
          v.ChangeType(VT_R8);
          axisTuning[name] = v.dblVal;
        } else {
          RecordingDispatch::SetResult(c, Variant(axisTuning[name]));
        }
        return S_OK;
      });
    }

    cod->Member("CommentChars");
    cod->Member("AddEntry");
    cod->Member("AddMacroEntry");
    cod->Member("WriteFile", ok);
  }

  // Adds the items in the order the option manager adds them.
  HRESULT AddAll(CScriptHost& host) {
    // The first failure ends the sequence: later items are not added and its code is returned.
    HRESULT hr = host.AddScriptItem("Options", options->GetUnknown());
    if (SUCCEEDED(hr)) hr = host.AddScriptItem("INI", ini->GetUnknown());
    if (SUCCEEDED(hr)) hr = host.AddScriptItem("TVX", tvx->GetUnknown());
    if (SUCCEEDED(hr)) hr = host.AddScriptItem("CustomCOD", cod->GetUnknown());
    return hr;
  }
};

}  // namespace vm::script::testing
