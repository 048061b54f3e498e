/*
 * Feeds short scripts to a CScriptHost and checks what comes out on two channels: the call log
 * shared by the recording doubles, and the texts passed to the host's message function. Most tests
 * go through HostFixture, which brings a host up in the order Start, AddAll, Run, after which
 * Execute runs a text at once. A failed script shows up as a failed HRESULT plus a message
 * carrying its line number, while the log tells how far the script got. The last tests go below
 * the host, to the conversion between script values and VARIANTs and to the engine itself with a
 * recording site.
 */
#include <gtest/gtest.h>

#include "Convert.h"
#include "DispatchBridge.h"
#include "platform/script/testing/InstallDoubles.h"
#include "platform/script/ScriptHost.h"

namespace vm::script::testing {
namespace {

// A host with the four items added and started, its messages collected.
struct HostFixture {
  // Declared before the host because the host's callback writes into it: members are destroyed in
  // reverse order, so the host goes first, while the messages and the items still exist. The
  // callback holds this fixture's address, so a fixture must stay where it was built.
  std::vector<std::string> messages;
  InstallItems items;
  CScriptHost host{[this](const std::string& text) { messages.push_back(text); }};

  HostFixture() {
    // Items go in between Start and Run. These are EXPECT and not ASSERT because a fatal assertion
    // returns from the function, which a constructor does not allow.
    EXPECT_EQ(host.Start(), S_OK);
    EXPECT_EQ(items.AddAll(host), S_OK);
    EXPECT_EQ(host.Run(), S_OK);
  }
  HRESULT Execute(const std::string& text) { return host.Execute(text.c_str()); }
  const CallLog& log() const { return *items.log; }
};

TEST(ScriptHost, GeneratedLinesOfTheOptionManagerRun) {
  HostFixture f;
  // Set after the host is already running: the double reads the field when the script asks, so a
  // test can still change it before Execute.
  f.items.axesDefined = 2;
  const std::string script =
      "ini.SetSourceINIFile \"/machines/#Mill/Mill.bmc\"\n"
      "if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini\n"
      "CustomCod.WriteFile \"/machines/#Mill/Custom.cod\"\n";
  ASSERT_EQ(f.Execute(script), S_OK);
  const CallLog expected = {
      "INI.SetSourceINIFile(\"/machines/#Mill/Mill.bmc\")",
      "TVX.AxesDefined()",
      "TVX.RenderConfiguration(<INI>)",
      "CustomCOD.WriteFile(\"/machines/#Mill/Custom.cod\")",
  };
  // Comparing the whole log checks the order and the absence of further calls as well. The log
  // spells names as the items do, TVX for the script's tvx, and writes a property read as a call
  // with empty parentheses.
  EXPECT_EQ(f.log(), expected);
  EXPECT_TRUE(f.messages.empty());

  // Without axes the configuration is not rendered.
  HostFixture none;
  ASSERT_EQ(none.Execute(script), S_OK);
  // Three entries and not two: the condition still reads AxesDefined, and just the
  // RenderConfiguration call drops out.
  EXPECT_EQ(none.log().size(), 3u);
  EXPECT_EQ(none.log()[1], "TVX.AxesDefined()");
  EXPECT_EQ(none.log()[2], "CustomCOD.WriteFile(\"/machines/#Mill/Custom.cod\")");
}

TEST(ScriptHost, SimulateSetFirstIsVisibleToTheNextExecute) {
  HostFixture sim;
  // A plain assignment makes a global variable, and it lives in the engine from one Execute to the
  // next. The second text finds it there although it never assigns it.
  ASSERT_EQ(sim.Execute("Simulate=true\n"), S_OK);
  ASSERT_EQ(sim.Execute("If Simulate Then CustomCOD.AddEntry \"M\", \"M100 sim\" Else CustomCOD.AddEntry \"M\", \"M100\"\n"),
            S_OK);
  ASSERT_EQ(sim.log().size(), 1u);
  EXPECT_EQ(sim.log()[0], "CustomCOD.AddEntry(\"M\", \"M100 sim\")");

  HostFixture real;
  // Nothing has set Simulate in this host. An unassigned name is Empty, which counts as False in a
  // condition, so the Else branch runs instead of an error.
  ASSERT_EQ(real.Execute("If Simulate Then CustomCOD.AddEntry \"M\", \"M100 sim\" Else CustomCOD.AddEntry \"M\", \"M100\"\n"),
            S_OK);
  EXPECT_EQ(real.log()[0], "CustomCOD.AddEntry(\"M\", \"M100\")");
}

TEST(ScriptHost, NamedItemsAreFoundIgnoringCase) {
  HostFixture f;
  // The last call is guarded by x, so its entry in the expected list also proves that the result
  // of isoptionenabled came back to the script as true.
  ASSERT_EQ(f.Execute("INI.SetSourceINIFile \"a\"\nini.setsourceinifile \"b\"\nCUSTOMCOD.WRITEFILE \"c\"\n"
                      "x = OPTIONS.isoptionenabled(\"PROBE\")\nIf x Then tvx.SetOptionFlag 1, True\n"),
            S_OK);
  const CallLog expected = {
      "INI.SetSourceINIFile(\"a\")", "INI.SetSourceINIFile(\"b\")", "CustomCOD.WriteFile(\"c\")",
      "Options.isOptionEnabled(\"PROBE\")", "TVX.SetOptionFlag(1, True)",
  };
  EXPECT_EQ(f.log(), expected);

  vm::com::ComPtr<IUnknown> unk;
  EXPECT_EQ(f.host.GetItemInfo("customcod", SCRIPTINFO_IUNKNOWN, unk.ReleaseAndGetAddressOf(), nullptr), S_OK);
  // COM identity is compared through IUnknown: the pointer handed out for the lower-case name must
  // be the very one the item itself gives.
  EXPECT_EQ(unk.Get(), f.items.cod->GetUnknown());
}

TEST(ScriptHost, ASyntaxErrorIsShownWithItsLineAndNothingRuns) {
  HostFixture f;
  // The third line lacks its Then. The first line is a valid call, yet it leaves no log entry,
  // because a text is compiled as a whole before its first statement runs.
  const HRESULT hr = f.Execute("ini.SetSourceINIFile \"a\"\nx = 1\nIf x = 1\n  x = 2\nEnd If\n");
  EXPECT_TRUE(FAILED(hr));
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Error 'Expected 'Then''\nOn Line 3");
  EXPECT_TRUE(f.log().empty());
}

TEST(ScriptHost, ARuntimeErrorStopsTheScriptAndIsShownWithItsLine) {
  HostFixture f;
  const HRESULT hr = f.Execute("CustomCOD.AddEntry \"M\", \"M1\"\n\nx = 1 / 0\nCustomCOD.AddEntry \"M\", \"M2\"\n");
  EXPECT_TRUE(FAILED(hr));
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Error 'Division by zero'\nOn Line 3");
  ASSERT_EQ(f.log().size(), 1u);  // the statement after the error did not run
}

TEST(ScriptHost, AFailingMemberBecomesAScriptErrorWithItsText) {
  HostFixture f;
  EXPECT_TRUE(FAILED(f.Execute("tvx.MapInput \"CycleStart\", \"DIGITAL\", \"7\"\ntvx.MapInput \"CycleStart\", \"BOGUS\", \"7\"\n")));
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Error 'Invalid MapTo Type!'\nOn Line 2");

  // Under On Error Resume Next the script sees the text in Err and goes on.
  HostFixture g;
  ASSERT_EQ(g.Execute("On Error Resume Next\ntvx.MapOutput \"Coolant\", \"BOGUS\", \"3\"\n"
                      "If Err.Number <> 0 Then CustomCOD.AddEntry \"E\", Err.Description\n"),
            S_OK);
  // Two entries, because the double logs MapOutput even though the call fails. The second entry
  // can appear only if Err.Number was non-zero.
  ASSERT_EQ(g.log().size(), 2u);
  EXPECT_EQ(g.log()[1], "CustomCOD.AddEntry(\"E\", \"Invalid MapTo Type!\")");
  EXPECT_TRUE(g.messages.empty());

  // A member that reports its failure through the thread's error object.
  HostFixture e;
  EXPECT_TRUE(FAILED(e.Execute("tvx.AddInput 0, \"Door\", \"NoSuchInput\", 1, \"\", \"\", False, False\n")));
  EXPECT_EQ(e.messages.back(), "Error 'Invalid VirtualInput Name!'\nOn Line 1");

  // A member that does not exist, and one called with a wrong index.
  HostFixture h;
  // The same host takes the next text after this failure, so a script error does not leave the
  // engine unusable. The messages pile up, hence back() in the checks.
  EXPECT_TRUE(FAILED(h.Execute("tvx.NoSuchMember 1\n")));
  EXPECT_EQ(h.messages.back(), "Error 'Object doesn't support this property or method: 'tvx.NoSuchMember''\nOn Line 1");
  EXPECT_TRUE(FAILED(h.Execute("Set a = tvx.GetTVXAxis(9)\n")));
  EXPECT_EQ(h.messages.back(), "Error 'Invalid procedure call or argument: 'tvx.GetTVXAxis''\nOn Line 1");
}

TEST(ScriptHost, AStringPastTheLimitIsOutOfStringSpaceAtItsLine) {
  // Doubling a string 40 times would need a terabyte: it stops at the statement that passes 64 MiB.
  HostFixture f;
  EXPECT_TRUE(FAILED(f.Execute("s = \"x\"\nFor i = 1 To 40\n  s = s & s\nNext\nCustomCOD.AddEntry \"M\", \"M1\"\n")));
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Error 'Out of string space'\nOn Line 3");
  EXPECT_TRUE(f.log().empty());
  // The other ways of making long strings, each at its own line; a string at the limit is made.
  struct Case {
    const char* script;
    const char* message;
  };
  // 67108865 is one more than the limit. 33554432 is half of it, so s + s just fits and the added
  // "!" goes over, while three joined copies make one and a half times the limit. Replace turns
  // 1048576 spaces into more than 64 characters each, and 64 each would already fill the limit.
  const Case cases[] = {
      {"x = 1\ns = Space(67108865)\n", "Error 'Out of string space'\nOn Line 2"},
      {"s = String(67108865, \"a\")\n", "Error 'Out of string space'\nOn Line 1"},
      {"s = Space(33554432)\nt = s + s + \"!\"\n", "Error 'Out of string space'\nOn Line 2"},
      {"s = Space(1048576)\nt = Replace(s, \" \", \"0123456789012345678901234567890123456789012345678901234567890123456789\")\n",
       "Error 'Out of string space'\nOn Line 2"},
      {"s = Space(33554432)\nt = Join(Array(s, s, s), \"\")\n", "Error 'Out of string space'\nOn Line 2"},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps the message count at one and frees the large strings of the
    // case before.
    HostFixture g;
    EXPECT_TRUE(FAILED(g.Execute(c.script))) << c.script;
    ASSERT_EQ(g.messages.size(), 1u) << c.script;
    EXPECT_EQ(g.messages[0], c.message);
  }
  HostFixture h;
  // The limit is inclusive: exactly 67108864 characters succeed. The script checks the length
  // itself, so a string cut short would leave the log empty.
  EXPECT_EQ(h.Execute("s = Space(67108864)\nIf Len(s) = 67108864 Then CustomCOD.AddEntry \"M\", \"M2\"\n"), S_OK);
  EXPECT_EQ(h.log().size(), 1u);
}

TEST(ScriptHost, AnAllocationThatFailsIsOutOfMemoryAtItsLine) {
  // Set up by hand instead of with HostFixture, since the extra item Big has to be added between
  // Start and Run. The messages again come before the host that writes to them.
  std::vector<std::string> messages;
  InstallItems items;
  CScriptHost host{[&messages](const std::string& text) { messages.push_back(text); }};
  // Big records into the same log as the other items, so its call and any later one would appear
  // in one sequence.
  auto big = vm::com::MakeObject<RecordingDispatch>("Big", items.log);
  // The handler throws a C++ exception instead of returning a failed HRESULT. It has to be caught
  // and turned into a script error before it leaves Execute.
  big->Member("Grow", [](Call&, std::string&) -> HRESULT { throw std::bad_alloc(); });
  ASSERT_EQ(host.Start(), S_OK);
  ASSERT_EQ(items.AddAll(host), S_OK);
  ASSERT_EQ(host.AddScriptItem("Big", big->GetUnknown()), S_OK);
  ASSERT_EQ(host.Run(), S_OK);
  EXPECT_TRUE(FAILED(host.Execute("On Error Resume Next\nx = 1\n\nBig.Grow\nCustomCOD.AddEntry \"M\", \"M1\"\n")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error 'Out of memory'\nOn Line 4");
  EXPECT_EQ(items.log->size(), 1u);  // Big.Grow only: nothing runs after it
}

TEST(ScriptHost, ARunawayLoopEndsAtTheStepBudget) {
  HostFixture f;
  // A loop that never ends by itself would hang the test, so the limit must be set before Execute.
  ASSERT_EQ(f.host.SetStepLimit(20'000), S_OK);
  EXPECT_TRUE(FAILED(f.Execute("x = 0\nDo While True\n  x = x + 1\nLoop\n")));
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Error 'Script stopped: it ran longer than its step limit'\nOn Line 2");
  // The budget is per Execute: the next text runs normally.
  EXPECT_EQ(f.Execute("CustomCOD.AddEntry \"M\", \"M3\"\n"), S_OK);
}

TEST(ScriptHost, OutArgumentsIndexedPropertiesAndReturnedObjects) {
  HostFixture f;
  // The first two lines depend on out arguments: the call writes errs and ok back into the
  // script's variables, and errs is logged only when ok came back false. On failure the host's
  // message is printed with the assertion, since the HRESULT alone would not tell which line went
  // wrong.
  ASSERT_EQ(f.Execute("Options.ValidateOptionSelection errs, ok\n"
                      "If Not ok Then CustomCOD.AddEntry \"E\", errs\n"
                      "Set o = Options.Option(0)\n"
                      "CustomCOD.AddEntry o.Name, o.LoadAfter(0)\n"
                      "tvx.GetTVXAxis(0).KP = 12\n"
                      "Set ax = tvx.GetTVXAxis(1)\n"
                      "ax.KI = ax.KP / 4\n"
                      "ini.Section = \"Spindle\"\n"
                      "ini.SetValue \"MaxRPM\", 10000\n"
                      "Set s = INI.FindSection(\"Axis0\")\n"
                      "s.Add \"Stroke\", \"10\"\n"
                      "If ini.GetValue(\"Axis0\", \"Stroke\") = 10 Then CustomCOD.AddEntry \"S\", ini.Section\n"
                      "Set a1 = tvx.GetTVXAxis(0) : Set a2 = tvx.GetTVXAxis(1)\n"
                      "If a1 Is a2 And Not (a1 Is ini) And ini Is INI Then CustomCOD.AddEntry \"I\", \"same\"\n"),
            S_OK)
      << (f.messages.empty() ? "" : f.messages[0]);
  const CallLog& log = f.log();
  // Guards the access to log[1]. Entry 0 is the ValidateOptionSelection call, which is why the
  // AddEntry it leads to sits at index 1.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "CustomCOD.AddEntry(\"E\", \"You must install and enable an 'Encoder' Option.\")");
  EXPECT_EQ(f.items.axisTuning["KP"], 12);
  // KP was set to 12 through axis 0 and read through axis 1, giving 12 / 4 = 3. That works because
  // the double returns one object for both indexes, which the Is test at the end of the script
  // confirms.
  EXPECT_EQ(f.items.axisTuning["KI"], 3);
  // The script passed the number 10000, and the store holds it as text under section and key
  // joined by a bar.
  EXPECT_EQ(f.items.values["Spindle|MaxRPM"], "10000");
  EXPECT_EQ(f.items.values["Axis0|Stroke"], "10");
  EXPECT_EQ(log.back(), "CustomCOD.AddEntry(\"I\", \"same\")");
  // Searched for instead of indexed, because the property reads and writes around it are logged
  // too. The section is Axis0 although the script set Spindle: FindSection has moved the current
  // section.
  EXPECT_NE(std::find(log.begin(), log.end(), "CustomCOD.AddEntry(\"S\", \"Axis0\")"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "CustomCOD.AddEntry(\"Probe\", \"Base\")"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Axis.KP = 12"), log.end());
}

// Option scripts of third parties walk collections with For Each and set members in With blocks.
TEST(ScriptHost, ForEachWalksACollectionAndWithReachesItsObject) {
  HostFixture f;
  using vm::com::Variant;
  auto tools = vm::com::MakeObject<RecordingDispatch>("Tools", f.items.log);
  // One value of each of four types, so the loop shows that an element keeps its type. The date
  // number 46023 counts days from 30 December 1899 and is 1 January 2026; with no fraction it is
  // midnight, and no time is printed.
  tools->Items({Variant("T1"), Variant(LONG{2}), Variant(3.5), Variant::Date(46023.0)});
  // The lambda holds its own reference to tools, so the collection lives as long as the member
  // that returns it.
  f.items.options->Member("Tools", [tools](Call& c, std::string&) {
    // The result pointer may be null when the caller wants no value back.
    if (c.result) {
      // Frees whatever the result held before its type and pointer are overwritten.
      VariantClear(c.result);
      c.result->vt = VT_DISPATCH;
      c.result->pdispVal = tools.Get();
      // The raw pointer stored above carries no reference of its own. The receiver releases the
      // result when it clears it, so without this AddRef the collection would lose a reference it
      // still needs.
      tools->AddRef();
    }
    return S_OK;
  });
  // The inner With sends .Section to INI, and after its End With the leading dot means the axis
  // again. KI therefore becomes 12 / 4 = 3 on the axis and is not sent to INI.
  ASSERT_EQ(f.Execute("s = \"\"\n"
                      "For Each t In Options.Tools\n"
                      "  s = s & TypeName(t) & \":\" & t & \",\"\n"
                      "Next\n"
                      "CustomCOD.AddEntry \"T\", s\n"
                      "With tvx.GetTVXAxis(0)\n"
                      "  .KP = 12\n"
                      "  With INI: .Section = \"Spindle\": End With\n"
                      "  .KI = .KP / 4\n"
                      "End With\n"),
            S_OK)
      << (f.messages.empty() ? "" : f.messages[0]);
  const CallLog& log = f.log();
  // For Each obtains its enumerator by calling the member _NewEnum on the object, and the double
  // logs that call like any other.
  EXPECT_NE(std::find(log.begin(), log.end(), "Tools._NewEnum()"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "CustomCOD.AddEntry(\"T\", \"String:T1,Long:2,Double:3.5,Date:1/1/2026,\")"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "INI.Section = \"Spindle\""), log.end());
  EXPECT_EQ(f.items.axisTuning["KP"], 12);
  EXPECT_EQ(f.items.axisTuning["KI"], 3);

  // An object without an enumerator is no collection.
  HostFixture plain;
  EXPECT_TRUE(FAILED(plain.Execute("x = 1\nFor Each t In INI\nNext\n")));
  ASSERT_EQ(plain.messages.size(), 1u);
  EXPECT_EQ(plain.messages[0], "Error 'Object not a collection: 'INI''\nOn Line 2");
}

TEST(ScriptHost, OnlyTheNamedItemsAreReachable) {
  HostFixture f;
  // Names that would create outside objects or compile text at run time are refused when the
  // statement runs, with the ordinary line report.
  for (const char* text : {"Set fs = CreateObject(\"Scripting.FileSystemObject\")\n", "Set x = GetObject(\"x\")\n",
                           "Execute \"ini.SaveINI \"\"/etc/x\"\"\"\n", "ExecuteGlobal \"y = 1\"\n", "Eval \"1\"\n"}) {
    // The host is reused for all the texts, so old messages are dropped for the count of one to
    // hold in each round.
    f.messages.clear();
    EXPECT_TRUE(FAILED(f.Execute(text))) << text;
    ASSERT_EQ(f.messages.size(), 1u) << text;
    EXPECT_EQ(f.messages[0], "Error 'Permission denied'\nOn Line 1") << text;
  }
  // WScript and similar are plain unknown names.
  EXPECT_TRUE(FAILED(f.Execute("WScript.Echo \"x\"\n")));
  // An unknown name is an Empty variable, and calling a member on it fails for want of an object.
  // That is why the message differs from the refusals above.
  EXPECT_EQ(f.messages.back(), "Error 'Object required: 'WScript''\nOn Line 1");
  EXPECT_TRUE(f.log().empty());
}

TEST(ScriptHost, SiteInterfaces) {
  std::vector<std::string> shown;
  CScriptHost host([&](const std::string& t) { shown.push_back(t); });
  ASSERT_EQ(host.Start(), S_OK);
  InstallItems items;
  ASSERT_EQ(items.AddAll(host), S_OK);

  // QueryInterface: the site, the window part, nothing else.
  void* p = nullptr;
  EXPECT_EQ(host.QueryInterface(IID_IActiveScriptSite, &p), S_OK);
  // The host has two interface bases at different addresses, so the void pointer must be compared
  // with the host cast to the matching base.
  EXPECT_EQ(p, static_cast<IActiveScriptSite*>(&host));
  EXPECT_EQ(host.QueryInterface(IID_IActiveScriptSiteWindow, &p), S_OK);
  EXPECT_EQ(p, static_cast<IActiveScriptSiteWindow*>(&host));
  EXPECT_EQ(host.QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  // p still held the window pointer from the call before, so this shows that a refused query
  // clears the output.
  EXPECT_EQ(p, nullptr);
  // Gives back the references of the two successful queries. The refused one added none.
  host.Release();
  host.Release();

  // GetItemInfo: unknown names, null outs.
  IUnknown* unk = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(host.GetItemInfo("Nope", SCRIPTINFO_IUNKNOWN, &unk, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(unk, nullptr);
  EXPECT_EQ(host.GetItemInfo("TVX", SCRIPTINFO_IUNKNOWN, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(host.GetLCID(nullptr), E_NOTIMPL);
  EXPECT_EQ(host.GetWindow(nullptr), E_INVALIDARG);

  // An object without IDispatch cannot be a named item.
  struct Plain final : vm::com::ComObject<Plain, IErrorInfo> {
    HRESULT GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT GetSource(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetHelpFile(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetHelpContext(DWORD*) override { return E_NOTIMPL; }
  };
  auto plain = vm::com::MakeObject<Plain>();
  EXPECT_EQ(host.AddScriptItem("Plain", plain->GetUnknown()), E_NOINTERFACE);

  // Text parsed before Run waits for it; MsgBox goes to the host's message function.
  ASSERT_EQ(host.Execute("MsgBox \"Probe option installed\"\nCustomCOD.AddEntry \"M\", \"M1\"\n"), S_OK);
  EXPECT_TRUE(items.log->empty());
  ASSERT_EQ(host.Run(), S_OK);
  EXPECT_EQ(items.log->size(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Probe option installed");
}

TEST(ScriptHost, HostReleasesEveryItemWhenItGoes) {
  InstallItems items;
  // The extra reference makes the count readable after the host is gone.
  items.tvx->AddRef();
  {
    CScriptHost host([](const std::string&) {});
    ASSERT_EQ(host.Start(), S_OK);
    ASSERT_EQ(items.AddAll(host), S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    ASSERT_EQ(host.Execute("tvx.AddAxis 0, \"X\", 10, -0.1, 0\n"), S_OK);
  }
  // Only the fixture's own and the extra reference remain.
  EXPECT_EQ(items.tvx->Release(), 1u);
}

TEST(ScriptDispatchBridge, ValuesCrossToVariantsAndBack) {
  using detail::ValueToVariant;
  using detail::VariantToValue;
  const Value nested = Value::Arr({Value::Int(2), Value::Str("b")});
  const Value values[] = {Value(), Value::Null(), Value::Bool(true), Value::Int(-5), Value::Long(100000),
                          Value::Double(2.5), Value::Str("text"), Value::Nothing(), Value::Date(46023.75),
                          Value::Arr({Value::Int(1), Value::Str("a"), Value::Null(), nested})};
  for (const Value& v : values) {
    vm::com::Variant var;
    ASSERT_TRUE(ValueToVariant(v, &var));
    Value back;
    ASSERT_TRUE(VariantToValue(var, back));
    // The type has to survive as well as the text: Int and Long, for example, may not merge into
    // one on the way.
    EXPECT_EQ(back.type(), v.type());
    if (v.isArray()) {
      ASSERT_EQ(back.array().items.size(), 4u);
      EXPECT_EQ(detail::ToString(back.array().items[1]), "a");
      EXPECT_TRUE(back.array().items[2].isNull());
      ASSERT_TRUE(back.array().items[3].isArray());
      EXPECT_EQ(detail::ToString(back.array().items[3].array().items[1]), "b");
    } else if (!v.isNull() && !v.isObject()) {
      // Null and objects are left out of the text comparison; for them the type check above is the
      // test.
      EXPECT_EQ(detail::ToString(back), detail::ToString(v));
    }
  }
  // An array of two dimensions has no VARIANT form here: components take vectors.
  Value matrix = Value::Arr({Value(), Value(), Value(), Value()});
  // The four items now count as 2 by 2, so the sizes still match the number of items and the
  // dimensions alone are the reason for the refusal.
  matrix.array().sizes = {2, 2};
  vm::com::Variant refused;
  EXPECT_FALSE(ValueToVariant(matrix, &refused));
  // Types the language does not hold as such come back as its nearest type.
  vm::com::Variant big;
  big.vt = VT_UI4;
  // Above 2147483647, the largest Long, so the value comes back as a Double, which holds it
  // exactly.
  big.ulVal = 4000000000u;
  Value out;
  ASSERT_TRUE(VariantToValue(big, out));
  EXPECT_EQ(out.type(), VType::Double);
  LONG target = 7;
  ASSERT_TRUE(VariantToValue(vm::com::Variant::ByRef(VT_I4, &target), out));
  EXPECT_EQ(out.type(), VType::Long);
  EXPECT_EQ(out.longValue(), 7);
  vm::com::Variant unk;
  unk.vt = VT_UNKNOWN;
  // A null interface pointer becomes Nothing, an object value without an object, and not Empty or
  // Null.
  unk.punkVal = nullptr;
  ASSERT_TRUE(VariantToValue(unk, out));
  EXPECT_TRUE(out.isObject());
  EXPECT_EQ(out.object(), nullptr);
}

// A site that keeps what the engine reports.
class RecordingSite final : public vm::com::ComObject<RecordingSite, IActiveScriptSite> {
 public:
  // Holds copies of the strings, so a report stays valid after the engine has released its error
  // object.
  struct Report {
    SCODE scode;
    std::string description;
    std::string source;
    ULONG line;
    std::string lineText;
  };
  std::vector<Report> reports;
  std::vector<SCRIPTSTATE> states;

  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  // Finds no item, so texts run with this site can use nothing but the language itself.
  HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE s) override {
    states.push_back(s);
    return S_OK;
  }
  HRESULT OnScriptError(IActiveScriptError* e) override {
    EXCEPINFO info{};
    e->GetExceptionInfo(&info);
    Report r{info.scode, std::string(vm::com::BstrView(info.bstrDescription)),
             std::string(vm::com::BstrView(info.bstrSource)), 0, {}};
    // The strings belong to the receiver of the exception info and are freed here, after the
    // report has copied them.
    vm::com::ClearExcepInfo(&info);
    e->GetSourcePosition(nullptr, &r.line, nullptr);
    vm::com::Bstr text;
    e->GetSourceLineText(text.ReleaseAndGetAddressOf());
    r.lineText = text.Str();
    reports.push_back(r);
    // Success tells the engine that the error has been dealt with; ParseScriptText then returns
    // SCRIPT_E_REPORTED to its caller.
    return S_OK;
  }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
};

TEST(ScriptEngine, ReportsCodeLineAndLineTextCountedFromTheStartingLine) {
  vm::com::ComPtr<IActiveScript> engine;
  ASSERT_EQ(CreateScriptEngine(CLSID_InstallScriptEngine, IID_IActiveScript, engine.ReleaseAndGetVoidAddress()), S_OK);
  vm::com::ComPtr<IActiveScriptParse> parser;
  ASSERT_EQ(engine.As(&parser), S_OK);
  auto site = vm::com::MakeObject<RecordingSite>();
  ASSERT_EQ(engine->SetScriptSite(site.Get()), S_OK);
  ASSERT_EQ(parser->InitNew(), S_OK);
  ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_STARTED), S_OK);

  EXCEPINFO info{};
  EXPECT_EQ(parser->ParseScriptText("Function Half(x)\r\n  Half = x / 0\r\nEnd Function\r\n", nullptr, nullptr, nullptr, 0,
                                    100, 0, nullptr, &info),
            S_OK);
  EXPECT_EQ(parser->ParseScriptText("a = 1\nb = Half(a)\n", nullptr, nullptr, nullptr, 0, 20, 0, nullptr, &info),
            SCRIPT_E_REPORTED);
  EXPECT_EQ(info.scode, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 11));
  vm::com::ClearExcepInfo(&info);
  // The error happened inside the function: its line and text come from the text that defined it.
  ASSERT_EQ(site->reports.size(), 1u);
  EXPECT_EQ(site->reports[0].description, "Division by zero");
  EXPECT_EQ(site->reports[0].line, 101u);
  // The indentation is kept, and the carriage return of the line end is not part of the text.
  EXPECT_EQ(site->reports[0].lineText, "  Half = x / 0");

  EXPECT_EQ(parser->ParseScriptText("x = 1\ny = (2\n", nullptr, nullptr, nullptr, 0, 7, 0, nullptr, nullptr),
            SCRIPT_E_REPORTED);
  ASSERT_EQ(site->reports.size(), 2u);
  EXPECT_EQ(site->reports[1].scode, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 1006));
  EXPECT_EQ(site->reports[1].description, "Expected ')'");
  EXPECT_EQ(site->reports[1].source, "Script compilation error");
  EXPECT_EQ(site->reports[1].line, 8u);
  EXPECT_EQ(site->reports[1].lineText, "y = (2");

  // Items with their members as global names are refused; a closed engine takes nothing more.
  EXPECT_EQ(engine->AddNamedItem("G", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS), E_NOTIMPL);
  EXPECT_EQ(engine->Close(), S_OK);
  EXPECT_EQ(parser->ParseScriptText("x = 1", nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), E_UNEXPECTED);
  // The full list in order: running texts and reporting errors add no state changes of their own.
  const std::vector<SCRIPTSTATE> states = {SCRIPTSTATE_INITIALIZED, SCRIPTSTATE_STARTED, SCRIPTSTATE_CLOSED};
  EXPECT_EQ(site->states, states);

  vm::com::ComPtr<IActiveScript> other;
  EXPECT_EQ(CreateScriptEngine(IID_IDispatch, IID_IActiveScript, other.ReleaseAndGetVoidAddress()), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace vm::script::testing
