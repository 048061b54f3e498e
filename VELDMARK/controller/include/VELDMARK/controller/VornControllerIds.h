/*
 * Names the VornControls controller control for late-bound calls: the class to create, the
 * interface to call it through, the interface its events arrive on, and the number of each member
 * VELDMARK uses. A call passes a number from vorn_dispid to IDispatch::Invoke on the control's
 * dispatch interface, so no GetIDsOfNames step comes first. The numbers and GUIDs are a contract
 * with the installed control and have to match its type library. The file holds constants and one
 * interface declaration, with no state of its own.
 */
#pragma once
// The controller control of VornControls as VELDMARK calls it: its class, its dispatch interface
// and the fixed dispatch identifiers of the members VELDMARK uses (no name lookup at run time).

#include "platform/com/Dispatch.h"

namespace veld {

// CLSID and IID are two names for the same GUID structure, so exchanging this value with an
// interface identifier still compiles and shows up only when the object is created or queried.
inline constexpr CLSID CLSID_VornController = vm::com::MakeGuid("{2B2217B7-A524-4ECD-8B75-1E431783064B}");
// The control's events (_DVornControllerEvents).
inline constexpr IID DIID__DVornControllerEvents = vm::com::MakeGuid("{467249C9-C55D-4A89-99E7-2A4A1A0E1A8F}");

// The control's dispatch interface: every member is reached through IDispatch::Invoke.
struct _DVornControllerCtrl : IDispatch {
  // The identifier to ask for in QueryInterface. The struct adds no virtual functions to
  // IDispatch, so its method table stays that of IDispatch.
  static constexpr IID kIid = vm::com::MakeGuid("{1758C1DD-BE55-44D4-8780-01039237629E}");
  using InterfaceBase = IDispatch;

 protected:
  // Protected, so code holding an interface pointer cannot delete the object; a COM object's
  // lifetime goes by AddRef and Release.
  ~_DVornControllerCtrl() = default;
};

namespace vorn_dispid {
// The compiler cannot check these numbers against the control. A wrong one either fails at run
// time with DISP_E_MEMBERNOTFOUND or quietly reaches another member.
inline constexpr DISPID AAABuild = 2;
inline constexpr DISPID Looptime = 75;
inline constexpr DISPID VornExecuting = 77;
inline constexpr DISPID PWMPeriod = 107;
inline constexpr DISPID SystemState = 118;
inline constexpr DISPID DoAbort = 123;
inline constexpr DISPID DoCANBusReset = 134;
inline constexpr DISPID DoCancel = 135;
inline constexpr DISPID DoCompileVornProgram = 141;
inline constexpr DISPID DoControllerReset = 144;
inline constexpr DISPID DoErrorClear = 158;
inline constexpr DISPID DoGo1 = 169;
inline constexpr DISPID DoVornBreak = 179;
inline constexpr DISPID DoVornFileDownload = 182;
inline constexpr DISPID DoVornRun = 184;
inline constexpr DISPID DoNodeScan = 186;
inline constexpr DISPID DoStop = 205;
inline constexpr DISPID DoUpdateFirmware = 211;
inline constexpr DISPID DoUpdateFPGA = 214;
// These three links have consecutive numbers, 255 to 257, so a slip of one selects a different
// link instead of failing.
inline constexpr DISPID SetTavrixPCI1Link = 255;
inline constexpr DISPID SetTavrixPCIFastLink = 256;
inline constexpr DISPID SetTavrixPCI2FastLink = 257;
// Reading and writing the error state are separate members here, 276 and 277, unlike a property
// such as Pos, where one number serves both and Invoke's flags choose the direction.
inline constexpr DISPID GetAsyncError = 276;
inline constexpr DISPID SetAsyncError = 277;
inline constexpr DISPID CircleA = 297;
inline constexpr DISPID GetCommsRead = 301;
inline constexpr DISPID GetControllerProdInfo = 309;
inline constexpr DISPID HelixA = 323;
inline constexpr DISPID PrecisionTable = 341;
// The wrapper hands positions to VectorA and distances to VectorR in lists of the same shape.
// Exchanging 358 and 359 would therefore raise no type error, yet a target of 100 would become a
// travel of 100.
inline constexpr DISPID VectorA = 358;
inline constexpr DISPID VectorR = 359;
inline constexpr DISPID AbortMode = 384;
inline constexpr DISPID Accel = 391;
inline constexpr DISPID ADC = 413;
inline constexpr DISPID ADCMode = 423;
inline constexpr DISPID AxisError = 452;
// Out of numerical order (452 stands before 451); the order of the lines has no effect, only the
// values count.
inline constexpr DISPID AxisDAC = 451;
inline constexpr DISPID AxisMode = 454;
inline constexpr DISPID AxisPDOutput = 456;
inline constexpr DISPID AxisPosEncoder = 457;
inline constexpr DISPID AxisStatus = 458;
inline constexpr DISPID AxisVelEncoder = 460;
inline constexpr DISPID Backlash = 463;
inline constexpr DISPID BacklashInterval = 464;
inline constexpr DISPID BacklashMode = 465;
inline constexpr DISPID Comms = 518;
inline constexpr DISPID Config = 531;
inline constexpr DISPID Connect = 532;
inline constexpr DISPID ContourMode = 536;
inline constexpr DISPID ContourParameter = 537;
inline constexpr DISPID DAC = 548;
inline constexpr DISPID Decel = 573;
inline constexpr DISPID DPRFloat = 584;
inline constexpr DISPID DPRLong = 585;
inline constexpr DISPID DriveEnable = 592;
inline constexpr DISPID DriveEnableOutput = 595;
inline constexpr DISPID EncoderScale = 644;
inline constexpr DISPID EncoderVel = 649;
inline constexpr DISPID ErrorInput = 655;
inline constexpr DISPID ErrorList = 657;
inline constexpr DISPID ErrorString = 664;
inline constexpr DISPID FeedrateMode = 682;
inline constexpr DISPID FeedrateParameter = 684;
inline constexpr DISPID FolErrorFatal = 688;
inline constexpr DISPID Follow = 691;
inline constexpr DISPID Home = 713;
inline constexpr DISPID HomeBackoff = 715;
inline constexpr DISPID HomeInput = 718;
inline constexpr DISPID HomePos = 721;
inline constexpr DISPID HomeSpeed = 724;
inline constexpr DISPID Idle = 735;
inline constexpr DISPID InputActiveLevel = 746;
inline constexpr DISPID InState = 751;
inline constexpr DISPID KDeriv = 767;
inline constexpr DISPID KInt = 772;
inline constexpr DISPID KIntLimit = 773;
inline constexpr DISPID KProp = 777;
inline constexpr DISPID KVel = 780;
inline constexpr DISPID KVelFF = 781;
inline constexpr DISPID LimitForwardInput = 806;
inline constexpr DISPID LimitMode = 807;
inline constexpr DISPID LimitReverseInput = 809;
inline constexpr DISPID MasterChannel = 813;
inline constexpr DISPID MasterSource = 815;
inline constexpr DISPID MaxSpeed = 818;
inline constexpr DISPID MoveBufferFree = 881;
// Next to MoveBufferIDLast (883): this one is the identifier the wrapper both reads and sets, the
// other belongs to a move already retired from the buffer.
inline constexpr DISPID MoveBufferID = 882;
inline constexpr DISPID MoveBufferIDLast = 883;
inline constexpr DISPID MoveBufferSize = 885;
inline constexpr DISPID MoveBufferStatus = 886;
inline constexpr DISPID MoveR = 892;
inline constexpr DISPID NodeType = 900;
inline constexpr DISPID NumberOf = 902;
inline constexpr DISPID Out = 911;
inline constexpr DISPID OutputActiveLevel = 912;
inline constexpr DISPID OutX = 916;
inline constexpr DISPID Pos = 938;
inline constexpr DISPID PrecisionIncrement = 957;
inline constexpr DISPID PrecisionMode = 958;
inline constexpr DISPID PrecisionOffset = 959;
inline constexpr DISPID PWMOnTime = 980;
inline constexpr DISPID Relay = 982;
inline constexpr DISPID RemoteIn = 997;
inline constexpr DISPID RemoteOut = 1007;
inline constexpr DISPID RemoteOutX = 1011;
inline constexpr DISPID ScaleFactor = 1018;
inline constexpr DISPID SoftLimitMode = 1037;
inline constexpr DISPID Speed = 1040;
inline constexpr DISPID StepperIO = 1078;
inline constexpr DISPID StopInput = 1083;
inline constexpr DISPID StopInputMode = 1084;
inline constexpr DISPID Suspend = 1087;
inline constexpr DISPID Vel = 1124;
inline constexpr DISPID MotionStoppedForGoneHost = 1145;
}  // namespace vorn_dispid

}  // namespace veld
