#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "common/host/HostErrors.h"
#include "common/components/Components.h"
#include "VELDMARK/core/ScriptedUiPort.h"

#include "V5Fixture.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "VELDMARK/controller/ThreadCleanup.h"

namespace veld::testing {
namespace {

namespace id = vorn_dispid;

// A one-shot signal between two threads.
class Signal {
 public:
  void Raise() {
    std::lock_guard lock(m_mutex);
    m_raised = true;
    m_cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_raised; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_raised = false;
};

// Calls of every shape; each must answer -1 and leave its output alone while not connected.
void ExpectEveryCallRefused(CTVXWrapperV5& w) {
  std::int32_t i = 77;
  double d = 7.5;
  float f = 2.5f;
  std::uint16_t word = 0x7777;
  ControllerAsyncError async;
  async.present = 5;
  ControllerProdInfo info;
  info.boardType = 42;
  const std::int32_t axes[] = {0, 1};
  const double positions[] = {1, 2};
  const float table[] = {1, 0.5f};
  const std::function<std::int32_t()> calls[] = {
      [&] { return w.getAAABuild(&i); },          [&] { return w.GetVORNExecuting(&i); },
      [&] { return w.getNumberOf(1, &i); },       [&] { return w.COMMSRead(1, &d); },
      [&] { return w.getFloat(1, &f); },          [&] { return w.GetDPRLong(280, &i); },
      [&] { return w.GetDPRWord(272, &word); },   [&] { return w.GetDPRWord(282, &word); },
      [&] { return w.GetIdle(0, &i); },           [&] { return w.GetPos(0, &d); },
      [&] { return w.GetBufferMoveFree(&i, 0); }, [&] { return w.getRelay(&i); },
      [&] { return w.getAsyncError(&async); },    [&] { return w.getControllerProdInfo(&info); },
      [&] { return w.ABORT(); },                  [&] { return w.PutPos(0, 1.0); },
      [&] { return w.SetVectorA(2, axes, positions); }, [&] { return w.VectorR(2, axes, positions); },
      [&] { return w.setPrecisionTable(0, table, table); }, [&] { return w.PutNodeType(3, 2); },
      [&] { return w.updateFirmware("fw.bin"); }, [&] { return w.downloadVORNFile("p.vrn"); },
      [&] { return w.SetContourParameter(0, 1.0f); }, [&] { return w.PutDAC(0, 2047); },
      [&] { return w.SetAsyncError(ControllerAsyncError{}); }, [&] { return w.SetPCAuxOutput(4, 1); },
  };
  for (std::size_t n = 0; n < std::size(calls); ++n) EXPECT_EQ(calls[n](), -1) << "call " << n;
  EXPECT_EQ(i, 77);
  EXPECT_EQ(d, 7.5);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(word, 0x7777);
  EXPECT_EQ(async.present, 5);
  EXPECT_EQ(info.boardType, 42);
}

TEST_F(V5Test, BeforeConnectEveryCallAnswersMinusOneWithoutTouchingTheController) {
  ExpectEveryCallRefused(wrapper);
  EXPECT_EQ(control.InstancesCreated(), 0);
  EXPECT_TRUE(log.All().empty());
  // Operations that never call the controller answer as usual.
  EXPECT_EQ(wrapper.GetExpectedBuild(), 5411);
  EXPECT_EQ(wrapper.IsVorn5Interface(), 1);
  EXPECT_EQ(wrapper.OnError(59), 0);
  EXPECT_EQ(wrapper.SetCardMode(true), 0);
}

TEST_F(V5Test, FirmwareBuildsOfThisPathAreCompatible) {
  const std::pair<int, bool> cases[] = {{5399, false}, {5400, true}, {5411, true}, {5499, true}, {5500, false}, {1415, false}};
  for (const auto& [build, compatible] : cases) EXPECT_EQ(wrapper.IsFirmwareCompatible(build, "x") != 0, compatible) << build;
}

TEST_F(V5Test, AfterDisconnectEveryCallAnswersMinusOneAlsoOnThreadsHoldingAnInstance) {
  ConnectAs(3);
  Signal created, disconnected;
  std::int32_t before = 0, after = 0;
  double position = 9;
  std::thread worker([&] {
    CThreadCleanupGuard guard;
    before = wrapper.GetPos(0, &position);
    created.Raise();
    disconnected.Wait();
    after = wrapper.GetPos(0, &position);
    ExpectEveryCallRefused(wrapper);
  });
  created.Wait();
  wrapper.Disconnect();
  disconnected.Raise();
  worker.join();
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, -1);
  ExpectEveryCallRefused(wrapper);
  EXPECT_EQ(control.InstancesAlive(), 0);
}

TEST_F(V5Test, ConnectChoosesTheLinkAndTheCanBusByControllerType) {
  struct Case {
    int type;
    DISPID link;
    int canBus;
  };
  const Case cases[] = {{0, id::SetTavrixPCIFastLink, 2}, {1, id::SetTavrixPCIFastLink, 2},
                        {2, id::SetTavrixPCIFastLink, 2}, {3, id::SetTavrixPCI2FastLink, 2},
                        {4, id::SetTavrixPCI2FastLink, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    control.ClearCalls();
    ASSERT_EQ(wrapper.Connect(c.type, 0x300), 0);
    EXPECT_TRUE(CTVXWrapperV5::IsConnected());
    EXPECT_EQ(CTVXWrapperV5::ControllerType(), c.type);
    EXPECT_EQ(wrapper.CanBus(), c.canBus);
    const RecordedCall link = OnlyCall();
    EXPECT_EQ(link.id, c.link);
    EXPECT_EQ(link.kind, DISPATCH_METHOD);
    ASSERT_EQ(link.args.size(), 2u);
    EXPECT_EQ(link.args[0].vt, VT_I2);
    EXPECT_EQ(link.args[0].iVal, 0);  // node 0
    EXPECT_EQ(link.args[1].iVal, 0);  // card 0
    wrapper.Disconnect();
    EXPECT_FALSE(CTVXWrapperV5::IsConnected());
    EXPECT_EQ(control.InstancesAlive(), 0);
  }
}

TEST_F(V5Test, TheConnectingThreadKeepsItsInstanceWithoutCreatingAnother) {
  ConnectAs(3);
  double position = 0;
  EXPECT_EQ(wrapper.GetPos(1, &position), 0);
  EXPECT_EQ(wrapper.GetPos(2, &position), 0);
  EXPECT_EQ(control.InstancesCreated(), 1);
  EXPECT_EQ(host.registered, 0);  // the connecting thread is the application's own
}

TEST_F(V5Test, ConnectFailuresAnswerANegativeResultAndLeaveThePathClosed) {
  control.SetCreateFailure(REGDB_E_CLASSNOTREG);
  EXPECT_EQ(wrapper.Connect(3, 0), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(CTVXWrapperV5::IsConnected());

  control.SetCreateFailure(S_OK);
  control.SetError(id::SetTavrixPCI2FastLink, 1014);  // card not found
  EXPECT_EQ(wrapper.Connect(3, 0), Refused(1014));
  EXPECT_FALSE(CTVXWrapperV5::IsConnected());
  EXPECT_EQ(control.InstancesAlive(), 0);
  EXPECT_TRUE(log.Has("VORN5: Connect returns (1014) : erCARD_NOT_FOUND\t" + vm::host::ErrorText(1014)));
  double position = 3;
  EXPECT_EQ(wrapper.GetPos(0, &position), -1);
}

TEST_F(V5Test, EachThreadCreatesLinksAndReleasesItsOwnInstance) {
  ConnectAs(4);
  const std::thread::id mainId = std::this_thread::get_id();
  std::thread::id workerIds[2];
  int createdDuringWork[2] = {};
  Signal bothCalled[2], release;
  auto work = [&](int n) {
    CThreadCleanupGuard guard;
    workerIds[n] = std::this_thread::get_id();
    double position = 0;
    EXPECT_EQ(wrapper.GetPos(n, &position), 0);
    EXPECT_EQ(wrapper.GetPos(n, &position), 0);  // the second call creates nothing
    bothCalled[n].Raise();
    release.Wait();
  };
  std::thread a(work, 0), b(work, 1);
  bothCalled[0].Wait();
  bothCalled[1].Wait();
  createdDuringWork[0] = control.InstancesCreated();
  createdDuringWork[1] = control.InstancesAlive();
  release.Raise();
  a.join();
  b.join();

  EXPECT_EQ(createdDuringWork[0], 3);  // the connection's and one per worker
  EXPECT_EQ(createdDuringWork[1], 3);
  EXPECT_EQ(control.InstancesAlive(), 1);  // the workers' instances went with their threads
  EXPECT_EQ(host.registered, 2);
  EXPECT_EQ(control.CreatorOf(1), mainId);
  std::set<std::thread::id> creators{control.CreatorOf(2), control.CreatorOf(3)};
  EXPECT_EQ(creators, (std::set<std::thread::id>{workerIds[0], workerIds[1]}));
  // Each worker instance chose the second-generation link with node 0, card 0 before its calls.
  for (int instance : {2, 3}) {
    std::vector<RecordedCall> mine;
    for (const RecordedCall& call : control.Calls()) {
      if (call.instance == instance) mine.push_back(call);
    }
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0].id, id::SetTavrixPCI2FastLink);
    EXPECT_EQ(mine[0].args[0].iVal, 0);
    EXPECT_EQ(mine[0].args[1].iVal, 0);
    EXPECT_EQ(mine[1].id, id::Pos);
    EXPECT_EQ(mine[2].id, id::Pos);
  }
}

void UnrelatedCleanup() {}

TEST_F(V5Test, AThreadWithoutGuardReleasesItsInstanceWhenItEnds) {
  ConnectAs(3);
  // Once with the instance made before the thread's cleanup list, once after it.
  for (bool listFirst : {false, true}) {
    SCOPED_TRACE(listFirst);
    std::thread([&] {
      if (listFirst) AddThreadCleanupFn(&UnrelatedCleanup);
      double position = 0;
      EXPECT_EQ(wrapper.GetPos(0, &position), 0);
    }).join();
    EXPECT_EQ(control.InstancesAlive(), 1);  // only the connecting thread's
  }
  EXPECT_EQ(control.InstancesCreated(), 3);
}

TEST_F(V5Test, AWorkerThatCannotGetAnInstanceAnswersAFailureInsteadOfEndingTheProcess) {
  ConnectAs(3);
  std::int32_t created = 0, linked = 0, recovered = 0;
  std::thread([&] {
    CThreadCleanupGuard guard;
    double position = 5;
    control.SetCreateFailure(REGDB_E_CLASSNOTREG);
    created = wrapper.GetPos(0, &position);
    control.SetCreateFailure(S_OK);
    control.SetError(id::SetTavrixPCI2FastLink, 1127);
    linked = wrapper.GetPos(0, &position);
    EXPECT_EQ(position, 5);
    control.SetError(id::SetTavrixPCI2FastLink, 0);
    recovered = wrapper.GetPos(0, &position);
  }).join();
  EXPECT_EQ(created, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(linked, 1127);
  EXPECT_EQ(recovered, 0);
  EXPECT_TRUE(log.Has("VORN5: GetPos returns unknown error 0x80040154"));
  EXPECT_TRUE(log.Has("VORN5: GetPos returns (1127) : erNO_LINK_TO_CONTROLLER\tMust use a setXXXLink function"));
  EXPECT_EQ(control.InstancesAlive(), 1);
}

// An unregistered controller control is named with the command that registers it.
TEST_F(V5Test, AConnectWithoutTheControlNamesTheComponentAndTheRegistrationCommand) {
  ScriptedUiPort port;
  SetUiPort(&port);
  control.SetCreateFailure(REGDB_E_CLASSNOTREG);
  EXPECT_EQ(wrapper.Connect(4, 0), REGDB_E_CLASSNOTREG);
  SetUiPort(nullptr);
  EXPECT_FALSE(CTVXWrapperV5::IsConnected());
  const std::string text =
      vm::components::ComponentFailureText(vm::components::kControllerControlClass, REGDB_E_CLASSNOTREG);
  ASSERT_EQ(port.MessageBoxes().size(), 1u);
  EXPECT_EQ(port.MessageBoxes()[0].text, text);
  EXPECT_NE(text.find("\"VornControls5563.VornController.1\" (libVornControls.so)"), std::string::npos) << text;
  EXPECT_NE(text.find("veld-register"), std::string::npos) << text;
}

// An answer that came too late (the driver's 1094: it waited its ICM time for the card) is asked
// for again where asking again changes nothing on the controller: a read, a property that sets a
// value, a command that stops or cancels; a motion or a program that may have started is not
// started twice, and a homing cycle is settled by the axis's idle flag. A driver that did not
// answer at all (the host's 1092) is not waited on again. Each row: how many answers come late.
TEST_F(V5Test, AnAnswerTooLateIsAskedAgainWhereAskingAgainChangesNothing) {
  struct Row {
    const char* call;
    DISPID id;
    std::function<std::int32_t(CTVXWrapperV5&)> make;
    WORD failure;
    int late;            // answers of `failure` before the controller answers
    std::int32_t result;  // what the wrapper returns
    std::size_t calls;    // calls of the member that reached the controller
  };
  double position = 0;
  const Row rows[] = {
      {"a read", id::Pos, [&](CTVXWrapperV5& w) { return w.GetPos(0, &position); }, 1094, 2, 0, 3},
      {"a read late every time", id::Pos, [&](CTVXWrapperV5& w) { return w.GetPos(0, &position); }, 1094, 9, 1094, 3},
      {"a read of a driver that did not answer", id::Pos, [&](CTVXWrapperV5& w) { return w.GetPos(0, &position); },
       1092, 1, 1092, 1},
      {"a controller's own ICM time-out", id::Pos, [&](CTVXWrapperV5& w) { return w.GetPos(0, &position); }, 65, 1, 0, 2},
      {"a value set", id::Pos, [](CTVXWrapperV5& w) { return w.PutPos(0, 1.5); }, 1094, 1, 0, 2},
      {"an abort", id::DoAbort, [](CTVXWrapperV5& w) { return w.ABORT(); }, 1094, 1, 0, 2},
      {"a relative move", id::MoveR, [](CTVXWrapperV5& w) { return w.SetMoveR(0, 0.25); }, 1094, 1, 1094, 1},
      {"the buffered moves' start", id::DoGo1, [](CTVXWrapperV5& w) { return w.GO(0); }, 1094, 1, 1094, 1},
      {"a comms value a program takes as its message", id::Comms, [](CTVXWrapperV5& w) { return w.COMMSWrite(3, 7.0); },
       1094, 1, 1094, 1},
      {"a dual-port word", id::DPRFloat, [](CTVXWrapperV5& w) { return w.putFloat(300, 1.5f); }, 1094, 1, 1094, 1},
      {"a refusal is no late answer", id::Pos, [](CTVXWrapperV5& w) { return w.PutPos(0, 1.5); }, 40, 1, 40, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    ConnectAs(4);
    int late = row.late;
    control.SetHandler(row.id, [&](const std::vector<VARIANT*>&, VARIANT* result) -> WORD {
      if (late-- > 0) return row.failure;
      if (result != nullptr) {
        result->vt = VT_R4;
        result->fltVal = 2.5f;
      }
      return 0;
    });
    EXPECT_EQ(row.make(wrapper), row.result);
    EXPECT_EQ(control.CallsTo(row.id).size(), row.calls);
    control.SetHandler(row.id, nullptr);
    wrapper.Disconnect();
  }
}

// A homing request answered too late: an axis that moves runs the cycle, and the request stands
// answered; an idle axis has not taken it (or has ended it where a second cycle ends), and it is
// made again.
TEST_F(V5Test, AHomingRequestAnsweredTooLateIsSettledByTheAxisIdleFlag) {
  for (const bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "idle" : "moving");
    ConnectAs(4);
    int late = 1;
    control.SetHandler(id::Home, [&](const std::vector<VARIANT*>&, VARIANT*) -> WORD { return late-- > 0 ? 1094 : 0; });
    control.SetValue(id::Idle, vm::com::Variant(idle));
    EXPECT_EQ(wrapper.setHOME(1, 3), 0);
    EXPECT_EQ(control.CallsTo(id::Home).size(), idle ? 2u : 1u);
    ASSERT_EQ(control.CallsTo(id::Idle).size(), 1u);
    EXPECT_EQ(control.CallsTo(id::Idle)[0].args.front().iVal, 1) << "the idle flag of the homed axis";
    control.SetHandler(id::Home, nullptr);
    wrapper.Disconnect();
  }
}

// A call that waited out the controller's time-out: every later call, on any thread, answers the
// time-out at once without going to the controller (a stop sequence would wait it out on each
// call); a probe goes to it, and the first answer ends that state. A failure that does not wait
// (a refusal) leaves later calls alone.
TEST_F(V5Test, AfterATimeOutCallsAnswerItAtOnceUntilAProbeIsAnswered) {
  ConnectAs(4);
  double position = 0;
  control.SetError(id::Pos, 40);
  EXPECT_EQ(wrapper.GetPos(0, &position), 40);
  control.ClearCalls();
  EXPECT_EQ(wrapper.GetPos(0, &position), 40);
  EXPECT_EQ(control.Calls().size(), 1u) << "a refusing controller is asked again";

  control.SetError(id::Pos, 1092);
  EXPECT_EQ(wrapper.GetPos(0, &position), 1092);
  control.SetError(id::Pos, 0);
  control.ClearCalls();
  std::int32_t other = 0;
  std::thread([&] { other = wrapper.GetPos(1, &position); }).join();
  EXPECT_EQ(other, 1092);
  EXPECT_EQ(wrapper.GetPos(0, &position), 1092);
  EXPECT_TRUE(control.Calls().empty()) << "nothing went to the controller";
  {
    controller_reach::Probe probe;
    EXPECT_EQ(wrapper.GetPos(0, &position), 0);
  }
  EXPECT_EQ(control.Calls().size(), 1u);
  EXPECT_EQ(wrapper.GetPos(0, &position), 0) << "answered again";
  EXPECT_EQ(control.Calls().size(), 2u);

  // A new connection starts without the state.
  control.SetError(id::Pos, 1092);
  EXPECT_EQ(wrapper.GetPos(0, &position), 1092);
  control.SetError(id::Pos, 0);
  wrapper.Disconnect();
  ConnectAs(4);
  EXPECT_EQ(wrapper.GetPos(0, &position), 0);
}

// A thread that runs one call at a time, for as long as it lives.
class LastingThread {
 public:
  LastingThread() : m_thread([this] { Loop(); }) {}
  ~LastingThread() {
    {
      std::lock_guard hold(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  std::int32_t Run(std::function<std::int32_t()> call) {
    std::unique_lock hold(m_mutex);
    m_call = std::move(call);
    m_done = false;
    m_wake.notify_all();
    m_wake.wait(hold, [this] { return m_done; });
    return m_result;
  }

 private:
  void Loop() {
    std::unique_lock hold(m_mutex);
    for (;;) {
      m_wake.wait(hold, [this] { return m_stop || m_call; });
      if (m_stop) return;
      m_result = m_call();
      m_call = nullptr;
      m_done = true;
      m_wake.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::function<std::int32_t()> m_call;
  std::int32_t m_result = 0;
  bool m_done = false;
  bool m_stop = false;
  std::thread m_thread;
};

// A call that found the driver gone (1084), or the card started afresh by the link (1025): every
// later call, on any thread, answers that failure at once (no thread asks the dead link again and
// again, or reads the fresh card's positions as the machine's); a probe goes to the controller,
// but its answer does not end the state. Only a new connection does, and every thread's instance
// of the earlier connection is then made again on its next call.
TEST_F(V5Test, AfterTheControllersStateWentWithItsLinkOnlyANewConnectionReachesItAgain) {
  for (const std::int32_t gone : {1084, 1025}) {
    SCOPED_TRACE(gone);
    ConnectAs(4);
    double position = 0;
    // A thread of its own that lives across the connections, as the service thread does.
    LastingThread other;
    ASSERT_EQ(other.Run([&] { return wrapper.GetPos(1, &position); }), 0);
    control.SetError(id::Pos, gone);
    EXPECT_EQ(wrapper.GetPos(0, &position), gone);
    control.SetError(id::Pos, 0);
    control.ClearCalls();
    EXPECT_EQ(other.Run([&] { return wrapper.GetPos(1, &position); }), gone);
    EXPECT_EQ(wrapper.GetPos(0, &position), gone);
    EXPECT_TRUE(control.Calls().empty()) << "nothing went to the controller";
    {
      controller_reach::Probe probe;
      EXPECT_EQ(wrapper.GetPos(0, &position), 0);
    }
    EXPECT_EQ(control.Calls().size(), 1u);
    EXPECT_EQ(wrapper.GetPos(0, &position), gone) << "an answered probe does not end the state";

    wrapper.Disconnect();
    const int made = control.InstancesCreated();
    ConnectAs(4);
    EXPECT_EQ(wrapper.GetPos(0, &position), 0);
    EXPECT_EQ(other.Run([&] { return wrapper.GetPos(1, &position); }), 0);
    EXPECT_EQ(control.InstancesCreated(), made + 2) << "the other thread's instance is made again";
    wrapper.Disconnect();
  }
}

TEST_F(V5Test, ProbeTellsWhichCardGenerationAnswers) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    int answer;
    const char* line;
  };
  const Case cases[] = {
      {"first generation runs", [] {}, 1, " --> PCI1 appears to be running"},
      {"first generation resets",
       [&] { control.SetError(id::GetCommsRead, 1068); }, 1, " --> PCI1 reset successfully"},
      {"second generation runs",
       [&] {
         control.SetError(id::SetTavrixPCIFastLink, 1014);
       },
       2, " --> VEV2 appears to be running"},
      {"second generation resets",
       [&] {
         control.SetError(id::SetTavrixPCIFastLink, 1014);
         control.SetError(id::GetCommsRead, 1068);
       },
       2, " --> VEV2 reset successfully"},
      {"nothing answers",
       [&] {
         control.SetError(id::GetCommsRead, 1068);
         control.SetError(id::DoControllerReset, 1014);
       },
       0, nullptr},
      {"no control", [&] { control.SetCreateFailure(REGDB_E_CLASSNOTREG); }, 0,
       "Unable to create VornController object: 0x80040154"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DISPID d : {id::SetTavrixPCIFastLink, id::GetCommsRead, id::DoControllerReset}) control.SetError(d, 0);
    control.SetCreateFailure(S_OK);
    c.setUp();
    control.ClearCalls();
    log.Clear();
    EXPECT_EQ(CTVXWrapperV5::ProbePCICardType(2), c.answer);
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line));
    }
    EXPECT_EQ(control.InstancesAlive(), 0);
    for (const RecordedCall& call : control.Calls()) {
      if (call.id == id::SetTavrixPCIFastLink || call.id == id::SetTavrixPCI2FastLink) {
        EXPECT_EQ(call.args[0].iVal, 0);  // node
        EXPECT_EQ(call.args[1].iVal, 2);  // card
      }
    }
  }
}

}  // namespace
}  // namespace veld::testing
