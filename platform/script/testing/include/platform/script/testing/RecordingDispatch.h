#pragma once
// A test double for a component object: members declared with a handler each, every call written
// to a shared log as "Object.Member(arg, ...)" (a put as "Object.Member = value").

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/com/EnumVariant.h"

namespace vm::script::testing {

using CallLog = std::vector<std::string>;

struct Call {
  WORD flags;
  std::vector<VARIANT*> args;  // in call order; by-reference arguments may be written through
  VARIANT* result;             // null for a put
};

// Returns S_OK, or fails; a failure with `error` set becomes a dispatch exception with that text.
using Handler = std::function<HRESULT(Call& call, std::string& error)>;

class RecordingDispatch final : public vm::com::ComObject<RecordingDispatch, IDispatch> {
 public:
  RecordingDispatch(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {}

  // Declares a member; a member without a handler succeeds and returns Empty.
  RecordingDispatch& Member(const std::string& name, Handler handler = {}) {
    members_.push_back({name, std::move(handler)});
    return *this;
  }
  const std::string& Name() const { return name_; }
  // Makes the double a collection of `items`: DISPID_NEWENUM then gives an enumerator over them.
  RecordingDispatch& Items(std::vector<vm::com::Variant> items) {
    items_ = std::move(items);
    collection_ = true;
    return *this;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return DISP_E_UNKNOWNNAME;
    for (size_t i = 0; i < members_.size(); ++i) {
      if (Same(members_[i].name, names[0])) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    if (id == DISPID_NEWENUM && collection_) {
      log_->push_back(name_ + "._NewEnum()");
      if (result) {
        VariantClear(result);
        result->vt = VT_UNKNOWN;
        result->punkVal = vm::com::MakeVariantEnumerator(items_).Detach();
      }
      return S_OK;
    }
    if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    const auto& m = members_[static_cast<size_t>(id - 1)];
    Call call{flags, {}, result};
    for (UINT i = params->cArgs; i > 0; --i) call.args.push_back(&params->rgvarg[i - 1]);
    std::string entry = name_ + "." + m.name;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
      std::string index;
      for (size_t i = 0; i + 1 < call.args.size(); ++i) index += (i ? ", " : "") + Text(*call.args[i]);
      if (!index.empty()) entry += "(" + index + ")";
      entry += " = " + (call.args.empty() ? std::string() : Text(*call.args.back()));
    } else {
      entry += "(";
      for (size_t i = 0; i < call.args.size(); ++i) entry += (i ? ", " : "") + Text(*call.args[i]);
      entry += ")";
    }
    log_->push_back(entry);
    if (!m.handler) return S_OK;
    std::string error;
    const HRESULT hr = m.handler(call, error);
    if (FAILED(hr) && !error.empty() && info) {
      *info = EXCEPINFO{};
      info->scode = hr;
      info->bstrDescription = vm::com::AllocBstr(error);
      info->bstrSource = vm::com::AllocBstr(name_);
      return DISP_E_EXCEPTION;
    }
    return hr;
  }

  // The text of an argument for the log: objects by their double's name, strings in quotes.
  static std::string Text(const VARIANT& v0) {
    const VARIANT* v = &v0;
    while (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    if (v->vt == VT_DISPATCH) {
      if (!v->pdispVal) return "Nothing";
      auto* r = dynamic_cast<RecordingDispatch*>(v->pdispVal);
      return r ? "<" + r->Name() + ">" : "<object>";
    }
    if (v->vt == VT_BSTR) return "\"" + std::string(vm::com::BstrView(v->bstrVal)) + "\"";
    if (v->vt == VT_EMPTY) return "Empty";
    return vm::com::VariantToString(*v);
  }

  static void SetResult(Call& call, const vm::com::Variant& value) {
    if (call.result) VariantCopy(call.result, &value);
  }

 private:
  static bool Same(const std::string& a, const char* b) {
    std::string x = a, y = b;
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x == y;
  }
  struct Entry {
    std::string name;
    Handler handler;
  };
  std::string name_;
  std::shared_ptr<CallLog> log_;
  std::vector<Entry> members_;
  std::vector<vm::com::Variant> items_;
  bool collection_ = false;
};

}  // namespace vm::script::testing
