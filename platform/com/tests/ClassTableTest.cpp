/*
 * Drives a real in-process server library through the whole class lifecycle: registration,
 * creation, calls, events and unloading. The fixture registers the library before a test and
 * unregisters it afterwards, so class lookups go through the registry unless a test registers a
 * class object at run time. After dropping their references, several tests ask the library whether
 * it can unload, which turns a leaked reference into a failure. Clients must therefore be released
 * or leave scope before that question is put.
 */
#include "fixture/MeterClient.h"
#include "fixture/MeterIds.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Com.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Library.h"

#include <gtest/gtest.h>

using namespace vm::com;
using namespace vm::com::testing;
using vm::profile::Hive;
using vm::profile::RegKey;

namespace {

const char* ServerPath() { return VM_COM_TEST_SERVER; }

class ClassTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterServerLibrary(ServerPath()), S_OK); }
  // The result is ignored, since a test may already have unregistered the library itself.
  void TearDown() override { RegisterServerLibrary(ServerPath(), true); }

  // The server library's own answer: no object of it is alive.
  static HRESULT ServerCanUnload() {
    // Calls the export directly instead of going through the COM runtime. S_OK means nothing holds
    // the library, S_FALSE that something still does.
    auto library = vm::sys::SharedLibrary::Open(ServerPath());
    return library->Function<HRESULT()>("DllCanUnloadNow")();
  }
};

TEST_F(ClassTableTest, RegistrationWritesTheClassKeys) {
  const std::string clsid = GuidToString(kMeterClsid);
  auto server = RegKey::Open(Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->GetString(""), std::string(ServerPath()));
  EXPECT_EQ(server->GetString("ThreadingModel"), "Apartment");
  EXPECT_EQ(RegKey::Open(Hive::ClassesRoot, "CLSID\\" + clsid)->GetString(""), "Meter Class");
  EXPECT_EQ(RegKey::Open(Hive::ClassesRoot, "CLSID\\" + clsid + "\\ProgID")->GetString(""), kMeterProgId);
  EXPECT_TRUE(RegKey::Exists(Hive::ClassesRoot, "CLSID\\" + clsid + "\\Programmable"));
  EXPECT_EQ(RegKey::Open(Hive::ClassesRoot, std::string(kMeterProgId) + "\\CLSID")->GetString(""), clsid);
  EXPECT_EQ(RegKey::Open(Hive::ClassesRoot, std::string(kMeterIndependentProgId) + "\\CurVer")->GetString(""),
            kMeterProgId);

  // The version-independent name leads to the same class id, while the reverse lookup below gives
  // the versioned name.
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(kMeterIndependentProgId, &found), S_OK);
  EXPECT_EQ(found, kMeterClsid);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kMeterClsid, &progId), S_OK);
  EXPECT_STREQ(progId, kMeterProgId);
  // The string was allocated for the caller, who has to free it with the COM task allocator.
  CoTaskMemFree(progId);

  ASSERT_EQ(RegisterServerLibrary(ServerPath(), true), S_OK);
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, "CLSID\\" + clsid));
  EXPECT_FALSE(RegKey::Exists(Hive::ClassesRoot, kMeterProgId));
  MeterClient client;
  // The two failures differ because a class id in text form still parses and merely has no
  // registration, whereas a program id needs the registry to become a class id at all.
  EXPECT_EQ(client.Create(clsid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(client.Create(kMeterProgId), CO_E_CLASSSTRING);
}

TEST_F(ClassTableTest, AClientCreatesByClassIdAndProgIdAndCallsByIdAndByName) {
  for (const std::string& text : {GuidToString(kMeterClsid), std::string(kMeterProgId), std::string(kMeterIndependentProgId)}) {
    SCOPED_TRACE(text);
    MeterClient client;
    ASSERT_EQ(client.Create(text), S_OK);
    LONG sum = 0;
    ASSERT_EQ(client.AddById(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    // Secret can be written but not read, so its effect shows through Add: 2 + 3 gives 5 before
    // the put and 2 + 3 + 10 gives 15 after it.
    ASSERT_EQ(client.Call("Secret", DISPATCH_PROPERTYPUT, {Variant(LONG(10))}, nullptr, nullptr), S_OK);
    ASSERT_EQ(client.AddByName(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 15);

    Variant value;
    // Covers two conversions at once: the member name matches regardless of case, and the text
    // "2.5" is stored as a float. 2.5 is exact in binary, so comparing with equality is sound.
    ASSERT_EQ(client.Call("READING", DISPATCH_PROPERTYPUT, {Variant("2.5")}, nullptr, nullptr), S_OK);
    ASSERT_EQ(client.Call("Reading", DISPATCH_PROPERTYGET, {}, &value, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_R4);
    EXPECT_EQ(value.fltVal, 2.5f);
    // An indexed property takes its index first and the new value last; the get passes the index
    // alone.
    ASSERT_EQ(client.Call("Scale", DISPATCH_PROPERTYPUT, {Variant(SHORT(1)), Variant(0.5)}, nullptr, nullptr), S_OK);
    ASSERT_EQ(client.Call("Scale", DISPATCH_PROPERTYGET, {Variant(SHORT(1))}, &value, nullptr), S_OK);
    EXPECT_EQ(value.dblVal, 0.5);
    ASSERT_EQ(client.Call("Serial", DISPATCH_PROPERTYGET, {}, &value, nullptr), S_OK);
    EXPECT_EQ(BstrView(value.bstrVal), "M-0042");
  }
  EXPECT_EQ(ServerCanUnload(), S_OK) << "every meter was released";
}

TEST_F(ClassTableTest, FailuresReachTheClientWithTheirResultsAndTexts) {
  MeterClient client;
  ASSERT_EQ(client.Create(kMeterProgId), S_OK);
  struct Case {
    const char* label;
    const char* member;
    WORD flags;
    std::vector<Variant> args;
    HRESULT expected;
    std::string text;
  };
  // Each row expects a result code and the text a user would see. The first two rows fail on the
  // arguments, the next two on the direction of property access, then come an unknown name and an
  // error raised by the method itself.
  const Case cases[] = {
      {"wrong type", "Add", DISPATCH_METHOD, {Variant("two"), Variant(LONG(3))}, DISP_E_TYPEMISMATCH, "Type mismatch."},
      {"wrong count", "Add", DISPATCH_METHOD, {Variant(LONG(3))}, DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
      {"read-only put", "Serial", DISPATCH_PROPERTYPUT, {Variant("X")}, CTL_E_SETNOTSUPPORTED,
       "Set not supported (read-only property)"},
      {"write-only get", "Secret", DISPATCH_PROPERTYGET, {}, CTL_E_GETNOTSUPPORTED,
       "Get not supported (write-only property)"},
      {"unknown name", "Subtract", DISPATCH_METHOD, {}, DISP_E_UNKNOWNNAME, "Unknown name."},
      {"raised host error", "Refuse", DISPATCH_METHOD, {}, VM_COM_HR(0x80040200u + 1127),
       "Must use a setXXXLink function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CallError error;
    Variant result;
    // A property put yields no value, so it passes no result pointer.
    const HRESULT hr = client.Call(c.member, c.flags, c.args, c.flags == DISPATCH_PROPERTYPUT ? nullptr : &result, &error);
    EXPECT_EQ(hr, c.expected);
    // A description supplied with the error wins; without one, the text is derived from the result
    // code.
    EXPECT_EQ(error.description.empty() ? ErrorMessage(hr) : error.description, c.text);
  }
  // The client outlives the loop, so its meter must be released by hand before the unload check.
  client.Release();
  EXPECT_EQ(ServerCanUnload(), S_OK);
}

TEST_F(ClassTableTest, EventsReachEveryAdvisedClientUntilUnadvised) {
  {
    // The inner scope ends both clients before the unload check that follows it.
    MeterClient first, second;
    ASSERT_EQ(first.Create(kMeterProgId), S_OK);
    ASSERT_EQ(first.Advise(), S_OK);
    ASSERT_EQ(second.Create(kMeterProgId), S_OK);

    ASSERT_EQ(first.Call("Trigger", DISPATCH_METHOD, {Variant(SHORT(2)), Variant(LONG(0x81))}, nullptr, nullptr), S_OK);
    ASSERT_EQ(first.Events().size(), 1u);
    EXPECT_EQ(first.Events()[0], std::make_pair(SHORT(2), LONG(0x81)));
    ASSERT_EQ(first.Unadvise(), S_OK);
    EXPECT_EQ(first.Unadvise(), CONNECT_E_NOCONNECTION);
    // Fires with no sink advised: the call still succeeds and the event count stays at 1.
    ASSERT_EQ(first.Call("Trigger", DISPATCH_METHOD, {Variant(SHORT(1)), Variant(LONG(1))}, nullptr, nullptr), S_OK);
    EXPECT_EQ(first.Events().size(), 1u);
    EXPECT_EQ(second.Events().size(), 0u) << "events go to the sinks of their own object";

    // Still advised when it goes: the client unadvises and releases the meter.
    ASSERT_EQ(second.Advise(), S_OK);
  }
  EXPECT_EQ(ServerCanUnload(), S_OK) << "create, query, advise, unadvise and release balance";
  // Gives the runtime the chance to drop the now unused library, so that the next Create has to
  // cope with a library that may have gone.
  CoFreeUnusedLibraries();
  MeterClient again;
  ASSERT_EQ(again.Create(kMeterProgId), S_OK) << "an unloaded library loads again";
  LONG sum = 0;
  EXPECT_EQ(again.AddById(1, 1, &sum), S_OK);
  EXPECT_EQ(sum, 2);
}

TEST_F(ClassTableTest, AHeldClassObjectKeepsItsLibraryLoaded) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kMeterClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddress()),
            S_OK);
  // No meter exists yet, so the class object alone is what keeps the library busy. It must survive
  // the CoFreeUnusedLibraries call below, because the factory's code lives in that library.
  EXPECT_EQ(ServerCanUnload(), S_FALSE);
  CoFreeUnusedLibraries();
  ComPtr<IDispatch> meter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, meter.ReleaseAndGetVoidAddress()), S_OK);
  // A non-null outer object asks for aggregation, which this class refuses.
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IDispatch, meter.ReleaseAndGetVoidAddress()), CLASS_E_NOAGGREGATION);
  meter.Reset();
  factory.Reset();
  EXPECT_EQ(ServerCanUnload(), S_OK);
}

TEST_F(ClassTableTest, MissingLibrariesAndForeignClassesFail) {
  ClassRegistration ghost{MakeGuid("{00000000-1111-2222-3333-444444444444}"), "VmComTest.Ghost.1", "", "Ghost", "Apartment", "", false};
  // Registration does not check that the file exists; the bad path surfaces at creation as
  // CO_E_DLLNOTFOUND.
  ASSERT_EQ(RegisterInprocClass(ghost, "/nonexistent/libghost.so"), S_OK);
  EXPECT_EQ(InprocServerPath(ghost.clsid), "/nonexistent/libghost.so");
  ComPtr<IDispatch> object;
  EXPECT_EQ(CreateInstance(ghost.clsid, &object), CO_E_DLLNOTFOUND);
  UnregisterInprocClass(ghost);
  EXPECT_EQ(InprocServerPath(ghost.clsid), "");
  EXPECT_EQ(CreateInstance(ghost.clsid, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CreateInstance("{not a guid}", &object), CO_E_CLASSSTRING);
  EXPECT_EQ(CoCreateInstance(kMeterClsid, reinterpret_cast<IUnknown*>(&object), CLSCTX_ALL, IID_IDispatch,
                             object.ReleaseAndGetVoidAddress()),
            CLASS_E_NOAGGREGATION);

  const IID wanted[2] = {IID_IDispatch, IID_IErrorInfo};
  MULTI_QI results[2] = {{&wanted[0], nullptr, S_OK}, {&wanted[1], nullptr, S_OK}};
  // One object is asked for two interfaces. It has IDispatch but not IErrorInfo, so the call
  // reports partial success and each entry carries its own result.
  EXPECT_EQ(CoCreateInstanceEx(kMeterClsid, nullptr, CLSCTX_ALL, nullptr, 2, results), CO_S_NOTALLINTERFACES);
  EXPECT_EQ(results[0].hr, S_OK);
  EXPECT_EQ(results[1].hr, E_NOINTERFACE);
  // The entry holds a raw reference owned by the caller, so it is released by hand.
  results[0].pItf->Release();
}

// A class object registered by the running process answers before the registry.
class LocalFactory final : public ComObject<LocalFactory, IClassFactory> {
 public:
  // Makes another factory instead of a meter, which lets the test tell whose class object
  // answered. The count rises on the factory that was asked; the new object starts at 0.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    ++created;
    return MakeObject<LocalFactory>()->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  int created = 0;
};

TEST_F(ClassTableTest, ClassObjectsRegisteredAtRunTimeAreUsedUntilRevoked) {
  auto factory = MakeObject<LocalFactory>();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kMeterClsid, factory->GetUnknown(), CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ComPtr<IClassFactory> made;
  ASSERT_EQ(CreateInstance(kMeterClsid, &made), S_OK);
  EXPECT_EQ(factory->created, 1);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  // Asking for IDispatch matters here: LocalFactory does not implement it, so success shows that
  // the registered meter class answered again.
  ComPtr<IDispatch> meter;
  ASSERT_EQ(CreateInstance(kMeterClsid, &meter), S_OK) << "the registry's class again";
}

}  // namespace
