#pragma once
// The compiler component's interfaces and identifiers, for programs that create the compiler
// through the class table instead of linking it. Every interface extends the one before it, so
// IMTCompiler5 reaches every member; the slot order is the published one.
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

namespace vm::compiler::com {

// The class as the library knows it; the registry knows it only under the per-user identifier
// kept as the value "13" of HKEY_CURRENT_USER "Software\Zelvane\Compiler".
inline constexpr CLSID CLSID_MTCompiler = vm::com::MakeGuid("D42383A5-2235-4E17-BE57-594030F363D5");
inline constexpr GUID LIBID_VornCompilerLib = vm::com::MakeGuid("1D8289DB-12A2-455B-9B75-0D4018D354CB");
inline constexpr const char* kCompilerKey = "Software\\Zelvane\\Compiler";
inline constexpr const char* kTargetFormatValue = "13";
inline constexpr const char* kProgId = "VornCompiler.MTCompiler.13";
inline constexpr const char* kVersionIndependentProgId = "VornCompiler.MTCompiler";

}  // namespace vm::compiler::com

// One diagnostic of the last compiler call.
struct IMTDiagnostic : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("92AAFAC5-2F8C-4B58-867E-134D2C7644A5");
  using InterfaceBase = IDispatch;
  virtual HRESULT get_Code(LONG* code) = 0;
  virtual HRESULT get_Line(LONG* line) = 0;  // 0 when it has none
  virtual HRESULT get_Reserved(LONG* value) = 0;  // keeps its slot; always E_FAIL
  virtual HRESULT get_Text(BSTR* text) = 0;
  virtual HRESULT get_IsError(VARIANT_BOOL* isError) = 0;

 protected:
  ~IMTDiagnostic() = default;
};

// One module (Task, Event, Startup, Shutdown, Sub or Function) of the last program tree.
struct IMTModule : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("8B8E0FF1-6715-4AA1-8025-A9FA4CDA1E28");
  using InterfaceBase = IDispatch;
  // Task 6, Event 7, Startup 12, Subroutine 4, Function 5, Shutdown 15.
  virtual HRESULT get_Kind(LONG* kind) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_StartLine(LONG* line) = 0;

 protected:
  ~IMTModule() = default;
};

struct IMTModule2 : IMTModule {
  static constexpr IID kIid = vm::com::MakeGuid("620F63FF-353D-4442-A64F-A50570B548D5");
  using InterfaceBase = IMTModule;
  virtual HRESULT get_EndLine(LONG* line) = 0;

 protected:
  ~IMTModule2() = default;
};

struct IMTCompiler : IDispatch {
  static constexpr IID kIid = vm::com::MakeGuid("9D6BB150-7A92-4F9C-8798-F8A87CA4E113");
  using InterfaceBase = IDispatch;
  virtual HRESULT get_TargetFormat(LONG* format) = 0;
  virtual HRESULT Compile(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile) = 0;
  virtual HRESULT LoadSymbolTable(BSTR path) = 0;
  virtual HRESULT put_Platform(LONG platform) = 0;
  virtual HRESULT put_OptimisationLevel(LONG level) = 0;
  virtual HRESULT get_Diagnostic(LONG index, IMTDiagnostic** diagnostic) = 0;
  virtual HRESULT get_Module(LONG index, IMTModule** module) = 0;
  virtual HRESULT GetKeywordLists(BSTR* list1, BSTR* list2, BSTR* list3, BSTR* list4, BSTR* list5,
                                  BSTR* list6) = 0;
  virtual HRESULT get_DiagnosticCount(LONG* count) = 0;
  virtual HRESULT get_ModuleCount(LONG* count) = 0;

 protected:
  ~IMTCompiler() = default;
};

struct IMTCompiler2 : IMTCompiler {
  static constexpr IID kIid = vm::com::MakeGuid("B39D662A-A785-4EAF-8765-28CDBA0B145A");
  using InterfaceBase = IMTCompiler;
  virtual HRESULT CompileEx(VARIANT_BOOL generateCode, BSTR source, BSTR objectFile, LONG flags) = 0;
  virtual HRESULT Reserved1(LONG a, LONG b) = 0;  // E_NOTIMPL
  virtual HRESULT Reserved2(LONG a, LONG b) = 0;  // E_NOTIMPL

 protected:
  ~IMTCompiler2() = default;
};

struct IMTCompiler3 : IMTCompiler2 {
  static constexpr IID kIid = vm::com::MakeGuid("35892E39-613D-4B8B-A042-501EDC204782");
  using InterfaceBase = IMTCompiler2;
  // line and declarationLine count from 0.
  virtual HRESULT GetSymbolInfo(BSTR expression, LONG line, BSTR* declaration, LONG* declarationLine,
                                LONG* position, LONG* classAndFlags) = 0;
  virtual HRESULT GetOptionList(BSTR* list) = 0;
  virtual HRESULT SaveOptions() = 0;

 protected:
  ~IMTCompiler3() = default;
};

struct IMTCompiler4 : IMTCompiler3 {
  static constexpr IID kIid = vm::com::MakeGuid("4088565B-8910-4533-8B78-541B7C9CF2AD");
  using InterfaceBase = IMTCompiler3;
  virtual HRESULT Reserved3(LONG a) = 0;  // E_NOTIMPL

 protected:
  ~IMTCompiler4() = default;
};

struct IMTCompiler5 : IMTCompiler4 {
  static constexpr IID kIid = vm::com::MakeGuid("2FBB2870-12ED-434D-93D0-C0BC8C88089A");
  using InterfaceBase = IMTCompiler4;
  // line counts from 1; name is replaced only when a module was found (S_OK).
  virtual HRESULT GetEnclosingModule(LONG line, BSTR* name) = 0;
  // line counts from 0 in both.
  virtual HRESULT GetMembers(LONG line, BSTR expression, BSTR* list) = 0;
  virtual HRESULT GetSymbolList(LONG line, LONG flags, BSTR prefix, BSTR* list) = 0;
  virtual HRESULT AddPredefinedText(LONG append, BSTR text) = 0;
  virtual HRESULT GetFormattedProgram(BSTR* text) = 0;

 protected:
  ~IMTCompiler5() = default;
};

// The two version exports, read by name to choose among installed compiler libraries.
using GetCompilerVersionFn = unsigned short();
using GetCompilerTargetFormatFn = unsigned short();
