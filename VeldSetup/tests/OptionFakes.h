/*
 * Stands in for the option manager component so that the Options page can be tested through its
 * real interfaces. A test fills a ManagerScript, and the registration places a class factory for
 * it under CLSID_OptionMgr. The managers made there hold only a pointer to that script, so they
 * answer from its current contents and record the page's calls in it. The script must therefore
 * outlive the registration and each manager. Options are shared by reference count, so what the
 * page changes in them is visible to the test afterwards.
 */
#pragma once
// A scripted option manager and options for the Options page: what each option answers, what the
// manager answers, and what the page asked. Registered for the option manager's class while a
// test holds a FakeOptionMgrRegistration.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VMKCfgCtl/Interfaces.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Unknown.h"

namespace option_fakes {

using vm::com::ComObject;
using vm::com::ComPtr;

// The defaults describe a plain option that is installed, enabled and removable and has no panel.
// Tests fill this with designated initializers, which have to name the members in the order
// declared here.
struct OptionScript {
  std::string friendlyName{};
  std::string help{};
  std::string dll{};
  std::string dllFunction{};
  LONG installed = 1;
  LONG enabled = 1;
  LONG permanent = 0;
  LONG alwaysEnabled = 0;
  // A value of 1 makes the page hide the option unless Shift and Ctrl are held.
  LONG flags = 0;
  std::vector<std::string> groups{};
  // A failing code here is returned by get_HelpText in place of the text.
  HRESULT helpFailure = S_OK;
};

class FakeOption final : public ComObject<FakeOption, IVMKOptionObj> {
 public:
  explicit FakeOption(OptionScript script) : s(std::move(script)) {}
  // Public so that a test can read back the installed and enabled state the page has set.
  OptionScript s;

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  // The comma expression stores the value first and then yields S_OK as the result.
  HRESULT get_Installed(LONG* p) override { return *p = s.installed, S_OK; }
  HRESULT put_Installed(LONG v) override { return s.installed = v, S_OK; }
  HRESULT get_Enabled(LONG* p) override { return *p = s.enabled, S_OK; }
  HRESULT put_Enabled(LONG v) override { return s.enabled = v, S_OK; }
  HRESULT get_Name(BSTR* p) override { return Out(p, s.friendlyName); }
  HRESULT get_OptionFileName(BSTR* p) override { return Out(p, ""); }
  // The counts of related options are 0, so a caller that respects them never reaches the indexed
  // getters, which refuse any index.
  HRESULT get_LoadAfterCount(SHORT* p) override { return *p = 0, S_OK; }
  HRESULT get_RequiresCount(SHORT* p) override { return *p = 0, S_OK; }
  HRESULT get_LoadAfter(SHORT, BSTR*) override { return E_INVALIDARG; }
  HRESULT get_Requires(SHORT, BSTR*) override { return E_INVALIDARG; }
  HRESULT get_InstallScript(BSTR* p) override { return Out(p, ""); }
  HRESULT get_OptionDll(BSTR* p) override { return Out(p, s.dll); }
  HRESULT get_OptionDllFunctionName(BSTR* p) override { return Out(p, s.dllFunction); }
  HRESULT get_Permanent(LONG* p) override { return *p = s.permanent, S_OK; }
  HRESULT get_AlwaysEnabled(LONG* p) override { return *p = s.alwaysEnabled, S_OK; }
  HRESULT get_Flags(LONG* p) override { return *p = s.flags, S_OK; }
  HRESULT get_FriendlyName(BSTR* p) override { return Out(p, s.friendlyName); }
  // On failure the output is left untouched, so the caller must look at the result before using
  // the string.
  HRESULT get_HelpText(BSTR* p) override { return FAILED(s.helpFailure) ? s.helpFailure : Out(p, s.help); }
  HRESULT get_Platform(BSTR* p) override { return Out(p, ""); }
  HRESULT get_RequiredGroupCount(INT* p) override { return *p = 0, S_OK; }
  HRESULT get_RequiredGroup(INT, BSTR*) override { return E_INVALIDARG; }
  HRESULT get_GroupCount(LONG* p) override { return *p = static_cast<LONG>(s.groups.size()), S_OK; }
  HRESULT GetGroup(LONG i, BSTR* p) override {
    // The sign is checked before the cast to size_t, which would turn -1 into a huge index.
    if (i < 0 || i >= static_cast<LONG>(s.groups.size())) return E_INVALIDARG;
    return Out(p, s.groups[static_cast<std::size_t>(i)]);
  }
  HRESULT InGroup(BSTR group, VARIANT_BOOL* p) override {
    *p = VARIANT_FALSE;
    for (const auto& g : s.groups) {
      if (g == vm::com::BstrView(group)) *p = VARIANT_TRUE;
    }
    return S_OK;
  }
  HRESULT get_OptionFilesCount(LONG* p) override { return *p = 0, S_OK; }
  HRESULT GetOptionFile(LONG, BSTR*) override { return E_INVALIDARG; }
  HRESULT get_InternalName(BSTR* p) override { return Out(p, s.friendlyName); }

 private:
  // Allocates a new string for each call; by the component rules it then belongs to the caller,
  // who has to free it.
  static HRESULT Out(BSTR* p, const std::string& text) {
    *p = vm::com::AllocBstr(text);
    return S_OK;
  }
};

// The first members are answers set by the test, the later ones are what the page did. Assigning a
// fresh ManagerScript resets both between cases.
struct ManagerScript {
  std::vector<ComPtr<FakeOption>> options;
  LONG loaded = 1;
  // A failing code makes the factory refuse before any manager exists.
  HRESULT createFailure = S_OK;
  // S_FALSE stands for "nothing had changed" and S_OK for "changes were saved". Both pass
  // SUCCEEDED, so the page has to compare the value itself.
  HRESULT saveResult = S_FALSE;
  std::string validationText;
  VARIANT_BOOL valid = VARIANT_TRUE;
  // What the page asked.
  std::string exeDir;
  std::string baseFile;
  std::vector<LONG> saves;
  int validations = 0;
  // Counts living managers through their constructor and destructor; it is back at 0 when the page
  // has released its references.
  int alive = 0;
};

class FakeOptionMgr final : public ComObject<FakeOptionMgr, IOptionMgr> {
 public:
  explicit FakeOptionMgr(ManagerScript* script) : m(script) { ++m->alive; }
  ~FakeOptionMgr() override { --m->alive; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT LoadOptions(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT ProcessOptions(BSTR, LONG, LONG*) override { return E_NOTIMPL; }
  // A configuration that does not load is reported through success being 0, while the call itself
  // still returns S_OK.
  HRESULT LoadAllOptions(BSTR exeDir, BSTR baseFile, LONG* success) override {
    m->exeDir = std::string(vm::com::BstrView(exeDir));
    m->baseFile = std::string(vm::com::BstrView(baseFile));
    *success = m->loaded;
    return S_OK;
  }
  HRESULT get_OptionCount(SHORT* count) override {
    *count = static_cast<SHORT>(m->options.size());
    return S_OK;
  }
  // The caller receives a reference of its own. Without the AddRef, its Release would use up the
  // reference held by the script.
  HRESULT get_Option(SHORT index, IUnknown** option) override {
    if (index < 0 || index >= static_cast<SHORT>(m->options.size())) return E_INVALIDARG;
    *option = m->options[static_cast<std::size_t>(index)]->GetUnknown();
    (*option)->AddRef();
    return S_OK;
  }
  HRESULT SaveOptions(LONG force) override {
    // Records the force argument of each call, so a test can check both how often the page saved
    // and in which way.
    m->saves.push_back(force);
    return m->saveResult;
  }
  HRESULT LoadUninstalledOptions() override { return E_NOTIMPL; }
  HRESULT FindOption(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Platform(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Platform(BSTR) override { return E_NOTIMPL; }
  // The verdict is in valid and the explanation in errors; the returned S_OK only says that the
  // check was carried out.
  HRESULT ValidateOptionSelection(BSTR* errors, VARIANT_BOOL* valid) override {
    ++m->validations;
    *errors = vm::com::AllocBstr(m->validationText);
    *valid = m->valid;
    return S_OK;
  }
  HRESULT get_ConfigINI(IDispatch**) override { return E_NOTIMPL; }
  HRESULT IsOptionValidForPlatform(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT LocateOptionFile(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Version(LONG*) override { return E_NOTIMPL; }
  HRESULT isOptionEnabled(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  ManagerScript* m;
};

class FakeOptionMgrFactory final : public ComObject<FakeOptionMgrFactory, IClassFactory> {
 public:
  explicit FakeOptionMgrFactory(ManagerScript* script) : m(script) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (FAILED(m->createFailure)) return m->createFailure;
    ComPtr<FakeOptionMgr> object = vm::com::MakeObject<FakeOptionMgr>(m);
    // QueryInterface adds the caller's reference before the local pointer drops its own. If the
    // interface is not supported, the new manager is destroyed on return.
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ManagerScript* m;
};

// The fake answers for the option manager's class while this lives.
class FakeOptionMgrRegistration {
 public:
  explicit FakeOptionMgrRegistration(ManagerScript* script) {
    // The local pointer ends with the constructor; the class table's own reference keeps the
    // factory alive until it is revoked.
    ComPtr<FakeOptionMgrFactory> factory = vm::com::MakeObject<FakeOptionMgrFactory>(script);
    EXPECT_EQ(S_OK, CoRegisterClassObject(CLSID_OptionMgr, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie_));
  }
  ~FakeOptionMgrRegistration() {
    // A cookie of 0 means that the registration failed and there is nothing to revoke.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
  }

 private:
  DWORD cookie_ = 0;
};

inline ComPtr<FakeOption> MakeOption(OptionScript script) {
  return vm::com::MakeObject<FakeOption>(std::move(script));
}

}  // namespace option_fakes
