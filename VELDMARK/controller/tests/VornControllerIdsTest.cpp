#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "VELDMARK/controller/VornControllerIds.h"

namespace veld {
namespace {

// The dispatch identifiers this side calls must be those the controller control declares in its
// member list (id, name, kind, params, type, access), and be of the kind this side calls them as.
TEST(VornControllerIds, MatchTheControlsMemberList) {
  std::ifstream in(VORN_MEMBERS_FILE);
  if (!in) GTEST_SKIP() << "no member list at " << VORN_MEMBERS_FILE;
  struct Member {
    DISPID id;
    std::string kind;
  };
  std::map<std::string, Member> members;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, name, kind;
    std::getline(fields, id, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    members[name] = Member{std::stoi(id), kind};
  }
  struct Used {
    const char* name;
    DISPID id;
    bool method;
  };
#define M(name, method) Used{#name, vorn_dispid::name, method}
  const Used used[] = {
      M(AAABuild, false),
      M(Looptime, false),
      M(VornExecuting, false),
      M(PWMPeriod, false),
      M(DoAbort, true),
      M(DoCANBusReset, true),
      M(DoCancel, true),
      M(DoCompileVornProgram, true),
      M(DoControllerReset, true),
      M(DoGo1, true),
      M(DoVornBreak, true),
      M(DoVornFileDownload, true),
      M(DoVornRun, true),
      M(DoNodeScan, true),
      M(DoStop, true),
      M(DoUpdateFirmware, true),
      M(DoUpdateFPGA, true),
      M(SetTavrixPCIFastLink, true),
      M(SetTavrixPCI2FastLink, true),
      M(GetAsyncError, true),
      M(SetAsyncError, true),
      M(CircleA, true),
      M(GetCommsRead, true),
      M(GetControllerProdInfo, true),
      M(HelixA, true),
      M(PrecisionTable, true),
      M(VectorA, true),
      M(VectorR, true),
      M(AbortMode, false),
      M(Accel, false),
      M(ADC, false),
      M(ADCMode, false),
      M(AxisError, false),
      M(AxisMode, false),
      M(AxisStatus, false),
      M(Backlash, false),
      M(BacklashInterval, false),
      M(BacklashMode, false),
      M(Comms, false),
      M(Config, false),
      M(Connect, false),
      M(ContourMode, false),
      M(ContourParameter, false),
      M(DAC, false),
      M(Decel, false),
      M(DPRFloat, false),
      M(DPRLong, false),
      M(DriveEnable, false),
      M(DriveEnableOutput, false),
      M(EncoderScale, false),
      M(EncoderVel, false),
      M(ErrorInput, false),
      M(FeedrateMode, false),
      M(FeedrateParameter, false),
      M(FolErrorFatal, false),
      M(Follow, false),
      M(Home, false),
      M(HomeBackoff, false),
      M(HomeInput, false),
      M(HomePos, false),
      M(HomeSpeed, false),
      M(Idle, false),
      M(InputActiveLevel, false),
      M(InState, false),
      M(KDeriv, false),
      M(KInt, false),
      M(KIntLimit, false),
      M(KProp, false),
      M(KVel, false),
      M(KVelFF, false),
      M(LimitForwardInput, false),
      M(LimitMode, false),
      M(LimitReverseInput, false),
      M(MasterChannel, false),
      M(MasterSource, false),
      M(MaxSpeed, false),
      M(MoveBufferFree, false),
      M(MoveBufferID, false),
      M(MoveBufferSize, false),
      M(MoveBufferStatus, false),
      M(MoveR, false),
      M(NodeType, false),
      M(NumberOf, false),
      M(Out, false),
      M(OutputActiveLevel, false),
      M(OutX, false),
      M(Pos, false),
      M(PrecisionIncrement, false),
      M(PrecisionMode, false),
      M(PrecisionOffset, false),
      M(PWMOnTime, false),
      M(Relay, false),
      M(RemoteIn, false),
      M(RemoteOut, false),
      M(RemoteOutX, false),
      M(ScaleFactor, false),
      M(SoftLimitMode, false),
      M(Speed, false),
      M(StepperIO, false),
      M(StopInput, false),
      M(StopInputMode, false),
      M(Suspend, false),
      M(Vel, false)
  };
#undef M
  EXPECT_EQ(std::size(used), 103u);
  for (const Used& u : used) {
    SCOPED_TRACE(u.name);
    auto it = members.find(u.name);
    ASSERT_NE(it, members.end());
    EXPECT_EQ(it->second.id, u.id);
    EXPECT_EQ(it->second.kind, u.method ? "method" : "property");
  }
}

}  // namespace
}  // namespace veld
