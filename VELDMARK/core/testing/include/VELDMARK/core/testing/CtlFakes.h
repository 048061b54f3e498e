#pragma once
// Test doubles for the core: a driver table that records the entries called and answers as the
// test sets, an interpreter that hands out scripted blocks, and shell and tooling doubles.

#include <deque>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld::test {

struct FakeDriver {
  FakeDriver();
  ~FakeDriver();

  CtlDriverTable table{};
  std::vector<int> calls;  // slot numbers, in call order
  int Count(int slot) const;

  // Answers.
  int sendResult = 1;        // slot 28
  int pollResult = 1;        // slot 25
  int pollActiveResult = 1;  // slot 26
  int resetResult = 1;       // slot 41
  int homedResult = 0;       // slot 51
  int nodeInitRefuseAt = -1; // slot 29 refuses the n-th call
  int drainSetsBit = 1;      // slot 49 sets status bit 0x100
  int closeResult = 7;       // slot 0
  int moving = 0;            // slot 7
  uint32_t prepareFlags = kNodeMotion;  // slot 24 sets these flags on every node
  std::vector<CtlMotionNode*> sent;     // nodes given to slot 28
  std::vector<std::pair<int, int>> outputs;  // slot 21 (bit, on)
  int nodeInits = 0;
  int nodeFrees = 0;
};

// The fake whose table is in use (one at a time).
FakeDriver* CurrentFakeDriver();

class FakeInterpreter : public CtlInterpreterLink {
 public:
  std::deque<NcBlock*> blocks;  // handed out in order
  bool ended = false;
  int produceCalls = 0;
  // Produce calls each block needs before it is ready (as the interpreter's stages take a call
  // each); 0: every block is ready at once.
  int producesPerBlock = 0;
  int producedSinceBlock = 0;
  int creates = 0;
  int destroys = 0;
  int customCodResult = 0;
  bool hasCustomCodes = false;
  uint32_t optionalFlags = 0;
  CtlTypeHandler defaults[77] = {};
  int dummy = 0;  // its address is the interpreter object

  ~FakeInterpreter() override;
  bool Create(CtlCore* core) override;
  void Destroy(CtlCore* core) override;
  int Produce(NcInterpreter* interp) override;
  bool Ready(NcInterpreter* interp) override;
  int NextBlock(NcInterpreter* interp, CtlMotionNode* node) override;
  bool HasBlocks(NcInterpreter* interp) override;
  bool Ended(NcInterpreter* interp) override;
  void SetOptionalFlags(NcInterpreter* interp, uint32_t statusBits) override;
  CtlTypeHandler DefaultHandler(int type) override;
  bool HasCustomCodes(NcInterpreter* interp) override;
  int LoadCustomCodes(NcInterpreter* interp, const char* fileName) override;
  NcInterpreter* Object() { return reinterpret_cast<NcInterpreter*>(&dummy); }
};

class FakeShell : public CtlShell {
 public:
  int loads = 0;
  int unloads = 0;
  int homingWarningResets = 0;
  int spindleDialogs = 0;
  std::vector<std::string> messages;
  std::vector<std::string> pauses;
  void LoadExtensionDlls() override { ++loads; }
  void UnloadExtensionDlls() override { ++unloads; }
  void ResetHomingWarning() override { ++homingWarningResets; }
  int RunSpindleDialog(CtlCore*) override { return ++spindleDialogs; }
  void ShowStatusMessage(CtlCore*, const char* text, int) override {
    messages.push_back(text != nullptr ? text : "");
  }
  bool EnterPause(CtlCore*, const char* text) override {
    pauses.push_back(text != nullptr ? text : "");
    return true;
  }
};

class FakeTooling : public CtlTooling {
 public:
  int made = 0;
  int deleted = 0;
  int attached = 0;
  int addOns = 0;
  CATC* CreatePlainChanger() override;
  bool Attach(CATC* atc, CtlCore* core) override;
  void DeleteChanger(CATC* atc) override;
  void InstallAddOns(CtlCore*) override { ++addOns; }
};

// A core ready to step without ctl_init: the fake driver's table, an empty handler table, the
// fake interpreter and the node pool.
struct SteppingCore {
  SteppingCore(FakeDriver& driver, FakeInterpreter& interp, int motionLimit, int nodeLimit);
  ~SteppingCore();
  CtlCore core;
};

}  // namespace veld::test
