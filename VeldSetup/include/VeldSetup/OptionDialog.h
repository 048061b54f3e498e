#pragma once
// What the Options page and the option libraries pass to each other. An option library is a
// shared library in the installation's "Options" folder that exports
//   extern "C" IOptionDialog* CreateOptionDialog(const char* functionName);
// which answers a settings panel for the option (the function name is the option's
// `OptionDllFunctionName`), or null. The panel draws itself as a child of the page inside the
// given rectangle; all values are 32-bit.
#include <cstdint>

struct IOptionMgr;
struct IVMKOptionObj;

// The page, as the panels see it.
struct IVMKOptionHost {
  // The page's option manager with a reference added for the caller; 0.
  virtual std::int32_t GetOptionMgr(IOptionMgr** manager) = 0;

 protected:
  ~IVMKOptionHost() = default;
};

// A settings panel of an option library; its operations in this order.
struct IOptionDialog {
  // parentWindow is the page's widget (a QWidget*). Negative: no panel could be made.
  virtual std::int32_t Create(IVMKOptionObj* option, IVMKOptionHost* host, void* parentWindow,
                              std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // The option's check box was switched.
  virtual void EnableChanged(std::int32_t enabled) = 0;
  virtual void Show(std::int32_t show, std::int32_t enabled) = 0;
  virtual void SetDefaults() = 0;
  // The page closes (or the option is removed): store the settings when editable; *changed
  // (TRUE on entry) is set to FALSE when nothing changed.
  virtual void Commit(std::int32_t enabled, std::int32_t installed, std::int32_t editable,
                      std::int32_t* changed) = 0;

 protected:
  ~IOptionDialog() = default;
};

using CreateOptionDialogFunction = IOptionDialog*(const char* functionName);
inline constexpr const char* kCreateOptionDialogName = "CreateOptionDialog";
