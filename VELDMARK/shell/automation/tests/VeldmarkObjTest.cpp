// The automation object over a recorded program: one object for every client, the run lock of
// the documents, the run-mode mapping, and the end of a program that a client started hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "VELDMARK/shell/automation/VeldmarkObj.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/testing/HermeticFolders.h"

namespace {

using vm::com::ComPtr;
using vm::com::Variant;

// Plays both the application and its documents, so the tests pass the same object twice to the
// factory. Requests to close the application are only counted.
class FakeProgram : public veld::AutomationApp, public veld::AutomationDocuments {
 public:
  struct Doc {
    std::string path;
    bool locked = false;
    bool modified = false;
  };

  bool IsMainWindowVisible() override { return visible; }
  void ShowMainWindow(bool show) override { visible = show; }
  int GetRunMode() override { return runMode; }
  void CloseApplication() override { ++closeRequests; }

  std::vector<veld::AutomationDocument> OpenDocuments() override {
    std::vector<veld::AutomationDocument> out;
    // The handle is the address of the list element, which CloseDocument later compares with.
    for (const Doc& d : docs) out.push_back({&d, d.path, d.locked, d.modified});
    return out;
  }
  // Accepts any path, so a refusal seen in a test comes from the automation object's own checks.
  bool OpenDocument(const std::string& path) override {
    opened.push_back(path);
    docs.push_back({path});
    return true;
  }
  void CloseDocument(const void* handle) override {
    for (auto it = docs.begin(); it != docs.end(); ++it)
      if (&*it == handle) {
        closed.push_back(it->path);
        docs.erase(it);
        return;
      }
  }

  // Visible by default, so releasing the object in a fixture test asks for no close unless the
  // test hides the window.
  bool visible = true;
  int runMode = 0;
  int closeRequests = 0;
  std::list<Doc> docs;  // handles stay valid while others close
  std::vector<std::string> opened, closed;
};

class VeldmarkObj : public ::testing::Test {
 protected:
  ComPtr<IDispatch> Create() {
    ComPtr<IDispatch> object;
    EXPECT_EQ(factory.CreateInstance(IID_IDispatch, object.ReleaseAndGetVoidAddress()), S_OK);
    return object;
  }
  // Expects S_OK for every call: a refusal by a member is a FALSE result, not a failed call.
  static Variant Call(IDispatch* object, DISPID id, std::initializer_list<Variant> args = {}) {
    Variant result;
    EXPECT_EQ(vm::com::CallMethod(object, id, args, &result), S_OK) << "member " << id;
    return result;
  }
  // Checks the type as well as the value, so an empty result is neither true nor false.
  static bool IsTrue(const Variant& v) { return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE; }
  static bool IsFalse(const Variant& v) { return v.vt == VT_BOOL && v.boolVal == VARIANT_FALSE; }
  // The stream is a temporary, so the file is written and closed before the path is returned.
  std::string MakeFile(const std::string& name) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "G0 X1\n";
    return path;
  }

  FakeProgram program;
  // Declared after `program`, so it is destroyed first and never refers to a program that is
  // already gone.
  veld::CMyFactory factory{program, program};
  std::string folder = vm::testing::MakeTempFolder("automation").string();
};

TEST_F(VeldmarkObj, EveryClientGetsTheOneObjectAndItsNamesHaveFixedIdentifiers) {
  ComPtr<IDispatch> first = Create();
  ComPtr<IDispatch> second = Create();
  EXPECT_EQ(first.Get(), second.Get());
  // Two creations, one lock: the second call found the live object and returned it.
  EXPECT_EQ(factory.AppLocks(), 1);
  // Some names are written in another case on purpose, since the lookup must ignore it. The
  // numbers are spelled out instead of using the constants, so a changed identifier fails here.
  const std::vector<std::pair<const char*, DISPID>> names = {{"AppVisible", 1}, {"appstate", 2}, {"LoadFile", 3},
                                                             {"isFileLoaded", 4}, {"CLOSEFILE", 5},
                                                             {"CloseAllFiles", 6}};
  for (const auto& [name, id] : names) {
    DISPID got = 0;
    EXPECT_EQ(vm::com::GetIDOfName(first.Get(), name, &got), S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }
  first = nullptr;
  EXPECT_NE(factory.LiveObject(), nullptr);  // the second client still holds it
  second = nullptr;
  EXPECT_EQ(factory.LiveObject(), nullptr);
  EXPECT_EQ(factory.AppLocks(), 0);
  // After the last release the factory must be able to make a new object, which shows that its
  // pointer was cleared.
  ComPtr<IDispatch> third = Create();
  EXPECT_NE(factory.LiveObject(), nullptr);
}

TEST_F(VeldmarkObj, AppStateFollowsTheRunModeAndCannotBeSet) {
  ComPtr<IDispatch> object = Create();
  const struct {
    int runMode;
    // Modes 4 and -1 lie outside the mapped range on either side and must fall back to 0.
    long state;
  } cases[] = {{0, 0}, {1, 4}, {2, 3}, {3, 2}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    program.runMode = c.runMode;
    Variant state;
    ASSERT_EQ(vm::com::GetProperty(object.Get(), veld::kDispAppState, &state), S_OK);
    EXPECT_EQ(state.vt, VT_I4);
    EXPECT_EQ(state.lVal, c.state) << "run mode " << c.runMode;
  }
  vm::com::CallError error;
  // The table has no setter for this member, so the put must fail there, and the description must
  // reach the caller.
  const HRESULT put = vm::com::PutProperty(object.Get(), veld::kDispAppState, Variant(LONG{4}), {}, &error);
  EXPECT_TRUE(FAILED(put));
  EXPECT_EQ(error.description, "Set not supported (read-only property)") << std::hex << put;
}

TEST_F(VeldmarkObj, AppVisibleShowsAndHidesTheMainWindow) {
  ComPtr<IDispatch> object = Create();
  // The put travels through the table to ShowMainWindow, so the fake's flag shows whether it
  // arrived.
  ASSERT_EQ(vm::com::PutProperty(object.Get(), veld::kDispAppVisible, Variant(false)), S_OK);
  EXPECT_FALSE(program.visible);
  Variant shown;
  ASSERT_EQ(vm::com::GetProperty(object.Get(), veld::kDispAppVisible, &shown), S_OK);
  EXPECT_TRUE(IsFalse(shown));
  ASSERT_EQ(vm::com::PutProperty(object.Get(), veld::kDispAppVisible, Variant(true)), S_OK);
  EXPECT_TRUE(program.visible);
}

TEST_F(VeldmarkObj, LoadFileOpensPlainFilesOnceAndFindsThemWithoutRegardToCase) {
  ComPtr<IDispatch> object = Create();
  const std::string part = MakeFile("Part.nc");
  EXPECT_TRUE(IsTrue(Call(object.Get(), veld::kDispLoadFile, {Variant(part)})));
  // Already open (any case): true, and nothing is read again.
  std::string upper = folder + "/PART.NC";
  // Only Part.nc was created, so on a case-sensitive file system this name has no file. It is
  // still true, because the open document is found before the disk is checked.
  EXPECT_TRUE(IsTrue(Call(object.Get(), veld::kDispLoadFile, {Variant(upper)})));
  EXPECT_EQ(program.opened.size(), 1u);
  EXPECT_TRUE(IsTrue(Call(object.Get(), veld::kDispIsFileLoaded, {Variant(upper)})));

  // Refused before the documents are asked: no name, no file, a folder, a device.
  for (const std::string& bad : {std::string(), folder + "/missing.nc", folder, std::string("/dev/null")}) {
    EXPECT_TRUE(IsFalse(Call(object.Get(), veld::kDispLoadFile, {Variant(bad)}))) << bad;
    EXPECT_TRUE(IsFalse(Call(object.Get(), veld::kDispIsFileLoaded, {Variant(bad)}))) << bad;
  }
  // Still the one opening of Part.nc: none of the refused names reached OpenDocument.
  EXPECT_EQ(program.opened.size(), 1u);
}

TEST_F(VeldmarkObj, TheRunningProgramStaysOpenAndEveryOtherDocumentCloses) {
  // The fields are path, locked and modified: a.nc has changes, run.nc is locked by the run and
  // b.nc is plain.
  program.docs = {{"/shop/a.nc", false, true}, {"/shop/run.nc", true, false}, {"/shop/b.nc", false, false}};
  ComPtr<IDispatch> object = Create();
  // RUN.nc finds run.nc despite the case and is refused for its lock; none.nc below is refused
  // because nothing matches.
  EXPECT_TRUE(IsFalse(Call(object.Get(), veld::kDispCloseFile, {Variant(std::string("/shop/RUN.nc"))})));
  EXPECT_TRUE(IsFalse(Call(object.Get(), veld::kDispCloseFile, {Variant(std::string("/shop/none.nc"))})));
  EXPECT_TRUE(program.closed.empty());
  // False because run.nc stays, although a.nc before it and b.nc after it both close.
  EXPECT_TRUE(IsFalse(Call(object.Get(), veld::kDispCloseAllFiles)));
  EXPECT_EQ(program.closed, (std::vector<std::string>{"/shop/a.nc", "/shop/b.nc"}));
  ASSERT_EQ(program.docs.size(), 1u);
  EXPECT_EQ(program.docs.front().path, "/shop/run.nc");

  // Once the run is over: the changed document closes without a question.
  program.docs = {{"/shop/c.nc", false, true}, {"/shop/run.nc", false, false}};
  EXPECT_TRUE(IsTrue(Call(object.Get(), veld::kDispCloseFile, {Variant(std::string("/shop/c.nc"))})));
  // Only run.nc is left, now unlocked, so everything closes and the answer turns true.
  EXPECT_TRUE(IsTrue(Call(object.Get(), veld::kDispCloseAllFiles)));
  EXPECT_TRUE(program.docs.empty());
}

TEST_F(VeldmarkObj, AProgramAClientLeftHiddenEndsWithTheLastReleaseAndAShownOneStays) {
  const struct {
    bool startedByClient;
    bool visibleAtRelease;
    int closes;
  } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 1}, {false, true, 0}};
  for (const auto& c : cases) {
    FakeProgram p;
    veld::CMyFactory f(p, p);
    f.SetUserControl(!c.startedByClient);
    ComPtr<IDispatch> object;
    ASSERT_EQ(f.CreateInstance(IID_IDispatch, object.ReleaseAndGetVoidAddress()), S_OK);
    p.visible = c.visibleAtRelease;
    // Drops the only reference, which runs the object's destructor and through it OnObjectGone and
    // UnlockApp.
    object = nullptr;
    EXPECT_EQ(p.closeRequests, c.closes) << "started by client " << c.startedByClient << ", visible "
                                         << c.visibleAtRelease;
    EXPECT_EQ(f.UserControl(), c.visibleAtRelease);
  }
}

// A program started for a client that gave up waiting for the start: told that no client came,
// it ends only when nothing else keeps it: no client made the object, no lock, no user, and
// its window is hidden.
TEST_F(VeldmarkObj, AProgramNoClientReachedEndsUnlessSomethingKeepsIt) {
  // In the first case nothing keeps the program and it closes once; each other case has at least
  // one reason to stay.
  const struct {
    const char* name;
    bool startedByClient;
    bool visible;
    int objectMade;  // 0 none, 1 made and let go of, 2 still held
    int closes;
  } cases[] = {
      {"no client came", true, false, 0, 1},
      {"a client holds the object", true, false, 2, 0},
      {"a client let go of it while it was shown", true, true, 1, 0},
      {"its window is shown", true, true, 0, 0},
      {"the user started it", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProgram p;
    p.visible = c.visible;
    veld::CMyFactory f(p, p);
    f.SetUserControl(!c.startedByClient);
    ComPtr<IDispatch> object;
    if (c.objectMade != 0) ASSERT_EQ(f.CreateInstance(IID_IDispatch, object.ReleaseAndGetVoidAddress()), S_OK);
    // Let go of while the window is visible, so the release itself asks for no close and the count
    // below belongs to NoClientCame.
    if (c.objectMade == 1) object = nullptr;
    f.NoClientCame();
    // Checked while a held object is still alive. Its release at the end of the loop body asks for
    // a close of its own, too late to be counted here.
    EXPECT_EQ(p.closeRequests, c.closes);
  }
}

TEST_F(VeldmarkObj, AnObjectThatOutlivesItsFactoryAnswersNothing) {
  // Declared outside the block, so it outlives both the factory and the program it was made for.
  ComPtr<IDispatch> object;
  {
    FakeProgram p;
    veld::CMyFactory f(p, p);
    ASSERT_EQ(f.CreateInstance(IID_IDispatch, object.ReleaseAndGetVoidAddress()), S_OK);
  }
  // The call still succeeds but answers FALSE: the object sees its cleared factory pointer before
  // it would use the documents, which no longer exist.
  EXPECT_TRUE(IsFalse(Call(object.Get(), veld::kDispCloseAllFiles)));
  Variant state;
  ASSERT_EQ(vm::com::GetProperty(object.Get(), veld::kDispAppState, &state), S_OK);
  // Run mode 0 also gives 0, so a client cannot tell the two apart by this value.
  EXPECT_EQ(state.lVal, 0);
}

}  // namespace
