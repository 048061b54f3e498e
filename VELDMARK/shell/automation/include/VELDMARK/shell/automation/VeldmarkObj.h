#pragma once
// The automation object "VELDMARK.Wrapper": other programs show or hide the running program, ask
// whether a run is active, and open and close NC files. There is one object per process; every
// client that creates the class gets it. The object lives on the UI thread and every member runs
// there.
#include <string>
#include <string_view>

#include "VELDMARK/shell/automation/AutomationApp.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace veld {

// {11223344-DDDD-11D2-B249-00008608948B}
inline constexpr CLSID CLSID_VELDMARKObj = vm::com::MakeGuid("{11223344-DDDD-11D2-B249-00008608948B}");
inline constexpr const char* kVeldmarkProgId = "VELDMARK.Wrapper";
inline constexpr const char* kVeldmarkTypeName = "VMKWrap";
inline constexpr const char* kVeldmarkDisplayName = "VELDMARK Wrapper";

// Dispatch identifiers, in the order of the dispatch map.
inline constexpr DISPID kDispAppVisible = 1;
inline constexpr DISPID kDispAppState = 2;
inline constexpr DISPID kDispLoadFile = 3;
inline constexpr DISPID kDispIsFileLoaded = 4;
inline constexpr DISPID kDispCloseFile = 5;
inline constexpr DISPID kDispCloseAllFiles = 6;

// The application's run mode as clients see it: 1 (run) gives 4, 2 (estimate or internal run)
// gives 3, 3 (verify) gives 2, anything else 0.
long AppStateFromRunMode(int runMode);

// Compares two file names as the object does: the same text without regard to case, after
// making both absolute and normal.
bool SameFileName(std::string_view a, std::string_view b);

class CMyFactory;

class CVELDMARKObj final : public vm::com::ComObject<CVELDMARKObj, IDispatch> {
 public:
  CVELDMARKObj(CMyFactory& factory, AutomationApp& app, AutomationDocuments& documents);
  ~CVELDMARKObj() override;

  BOOL GetAppVisible();
  void SetAppVisible(BOOL visible);
  LONG GetAppState();
  BOOL LoadFile(std::string_view name);
  BOOL isFileLoaded(std::string_view name);
  BOOL CloseFile(std::string_view name);
  BOOL CloseAllFiles();

  // The member's name for a dispatch identifier (for the call log); empty when unknown.
  static std::string_view MemberName(DISPID id);

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argErr) override;

 private:
  friend class CMyFactory;
  const AutomationDocument* Find(const std::vector<AutomationDocument>& open, std::string_view name) const;

  CMyFactory* m_pFactory;  // null once the factory is gone; the members then answer FALSE
  AutomationApp& m_app;
  AutomationDocuments& m_documents;
};

// The class factory: one live object at most. Creating gives the live object (one more
// reference) or a new one; the application stays locked while the object lives. When the object
// goes, the user controls the application exactly when its main window is visible; without a
// lock and without the user the program ends. UI thread only.
class CMyFactory {
 public:
  CMyFactory(AutomationApp& app, AutomationDocuments& documents);
  // A live object outlives its factory only as an empty shell: it is told, and answers nothing.
  ~CMyFactory();
  CMyFactory(const CMyFactory&) = delete;
  CMyFactory& operator=(const CMyFactory&) = delete;

  HRESULT CreateInstance(REFIID riid, void** ppv);

  // Locks held on the application (by the live object and by the program's own start).
  long AppLocks() const { return m_nAppLocks; }
  void LockApp() { ++m_nAppLocks; }
  void UnlockApp();
  // Whether the user controls the application (it does not end when the last lock goes).
  bool UserControl() const { return m_bUserControl; }
  void SetUserControl(bool on) { m_bUserControl = on; }
  const CVELDMARKObj* LiveObject() const { return m_pObject; }
  // The client that started the program can no longer be waiting for it (its wait for the start
  // ran out before the program answered): when no client ever made the object, nothing will let
  // go of it, and a hidden program without a lock and without its user ends as a last release
  // ends it.
  void NoClientCame();

 private:
  friend class CVELDMARKObj;
  void OnObjectGone(CVELDMARKObj* object);

  AutomationApp& m_app;
  AutomationDocuments& m_documents;
  CVELDMARKObj* m_pObject = nullptr;
  // An object has been made (a client reached the program).
  bool m_bObjectMade = false;
  long m_nAppLocks = 0;
  bool m_bUserControl = true;
};

}  // namespace veld
