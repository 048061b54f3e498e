#pragma once
// TVXConfigBlock: the configuration the controller manager sends to the controller. The
// real-controller layer fills it from the machine profile and installs it with CTVX::SetConfig.
// Per-axis arrays are indexed by logical axis unless said otherwise. A copy of the block gets its
// own clones of the analogue evaluators.

#include <cstdint>
#include <memory>
#include <vector>

#include "VELDMARK/controller/ADCRaw.h"
#include "VELDMARK/core/Bits512.h"

namespace veld {

struct TVXConfigBlock {
  static constexpr int kAxes = 8;
  static constexpr int kMapEntries = 512;
  static constexpr int kCanSlots = 4;

  TVXConfigBlock();
  TVXConfigBlock(const TVXConfigBlock& other);
  TVXConfigBlock& operator=(const TVXConfigBlock& other);
  ~TVXConfigBlock();

  // Deletes the evaluators and empties the list.
  void FreeEvaluators();

  std::int32_t iNumAxes = 0;
  float fSPU[kAxes] = {};
  std::int32_t bAxisReversed[kAxes] = {};  // by physical axis
  float fKP[kAxes] = {};
  float fKI[kAxes] = {};
  float fKD[kAxes] = {};
  float fIntRange[kAxes] = {};
  float fAccel[kAxes] = {};
  float fDecel[kAxes] = {};
  float fFollowErr[kAxes] = {};
  float fKV[kAxes] = {};
  float fKVFF[kAxes] = {};
  float fMaxFeed[kAxes] = {};
  std::int32_t iOutMap[kMapEntries] = {};
  std::int32_t iInMap[kMapEntries] = {};
  std::int8_t bCANInMap[kCanSlots] = {};
  std::int8_t bCANOutMap[kCanSlots] = {};
  std::uint8_t bCANInType[kCanSlots] = {};
  std::uint8_t bCANOutType[kCanSlots] = {};
  Bits512 InvertIn{};
  Bits512 InvertOut{};
  Bits512 ResetOut{};
  std::int32_t iMoveBufferSize = 64;
  std::int32_t iActiveInLevel = 0x7BBD80;
  std::int32_t iActiveOutLevel = 0xFFD;
  std::int32_t iMinSpindleSpeed = 0;
  std::int32_t iMinSpindleOutputVal = 16000;
  std::int32_t iMaxSpindleSpeed = 0;
  std::int32_t iMaxSpindleOutputVal = 1;
  std::uint16_t wServoUpdateTime = 500;
  std::int32_t iSpindlePWMFreq = 16000;
  std::int32_t iPrecisionMode[kAxes] = {};
  std::vector<std::unique_ptr<ADCRaw>> ADCEvaluators;
  std::int32_t iADCModes[kAxes] = {};
  std::int32_t iSpindleOverloadTime = 5000;
  std::int32_t iSpindleStartDelay = 0;
  std::int32_t iFlags = 0;
  std::int32_t iSpindleStopDelay = 0;
  std::int32_t iPowerDelayAmps = 1000;
  std::int32_t iPowerDelaySpindle = 1500;
  std::int32_t iDefaultErrorInput = 116;
  std::int32_t iMasterAxis = -1;
  std::int32_t iSlaveAxis = -1;
  double dMasterSlaveRatio = 1.0;
  float fContourThreshold[kAxes] = {};
  std::uint8_t bEnableAutoContour = 1;
};

}  // namespace veld
