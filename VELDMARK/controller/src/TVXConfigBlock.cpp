/*
 * Copies a block of controller settings by value, with its own clones of the ADC evaluators. The
 * copy constructor goes through the assignment operator, so that one list of members serves both.
 * The list is written out by hand: a member added to the class must be added to it, or copies
 * silently miss its value. The remaining functions are a defaulted constructor and destructor and
 * one that empties the evaluator list.
 */
#include "VELDMARK/controller/TVXConfigBlock.h"

#include <algorithm>
#include <cstring>

namespace veld {

TVXConfigBlock::TVXConfigBlock() = default;

TVXConfigBlock::TVXConfigBlock(const TVXConfigBlock& other) { *this = other; }

TVXConfigBlock& TVXConfigBlock::operator=(const TVXConfigBlock& other) {
  // Without this test, assigning a block to itself would clear ADCEvaluators below and then find
  // nothing left to clone.
  if (this == &other) return *this;
  iNumAxes = other.iNumAxes;
  // The end comes from the source array and nothing checks the target; both are the same member of
  // the same class, so their lengths agree.
  std::copy(std::begin(other.fSPU), std::end(other.fSPU), fSPU);
  std::copy(std::begin(other.bAxisReversed), std::end(other.bAxisReversed), bAxisReversed);
  std::copy(std::begin(other.fKP), std::end(other.fKP), fKP);
  std::copy(std::begin(other.fKI), std::end(other.fKI), fKI);
  std::copy(std::begin(other.fKD), std::end(other.fKD), fKD);
  std::copy(std::begin(other.fIntRange), std::end(other.fIntRange), fIntRange);
  std::copy(std::begin(other.fAccel), std::end(other.fAccel), fAccel);
  std::copy(std::begin(other.fDecel), std::end(other.fDecel), fDecel);
  std::copy(std::begin(other.fFollowErr), std::end(other.fFollowErr), fFollowErr);
  std::copy(std::begin(other.fKV), std::end(other.fKV), fKV);
  std::copy(std::begin(other.fKVFF), std::end(other.fKVFF), fKVFF);
  std::copy(std::begin(other.fMaxFeed), std::end(other.fMaxFeed), fMaxFeed);
  std::copy(std::begin(other.iOutMap), std::end(other.iOutMap), iOutMap);
  std::copy(std::begin(other.iInMap), std::end(other.iInMap), iInMap);
  std::copy(std::begin(other.bCANInMap), std::end(other.bCANInMap), bCANInMap);
  std::copy(std::begin(other.bCANOutMap), std::end(other.bCANOutMap), bCANOutMap);
  std::copy(std::begin(other.bCANInType), std::end(other.bCANInType), bCANInType);
  std::copy(std::begin(other.bCANOutType), std::end(other.bCANOutType), bCANOutType);
  InvertIn = other.InvertIn;
  InvertOut = other.InvertOut;
  ResetOut = other.ResetOut;
  iMoveBufferSize = other.iMoveBufferSize;
  iActiveInLevel = other.iActiveInLevel;
  iActiveOutLevel = other.iActiveOutLevel;
  iMinSpindleSpeed = other.iMinSpindleSpeed;
  iMinSpindleOutputVal = other.iMinSpindleOutputVal;
  iMaxSpindleSpeed = other.iMaxSpindleSpeed;
  iMaxSpindleOutputVal = other.iMaxSpindleOutputVal;
  wServoUpdateTime = other.wServoUpdateTime;
  iSpindlePWMFreq = other.iSpindlePWMFreq;
  std::copy(std::begin(other.iPrecisionMode), std::end(other.iPrecisionMode), iPrecisionMode);
  ADCEvaluators.clear();
  // Null entries are skipped, so the copy can be shorter than the source: a list of A, null, B
  // becomes A, B.
  for (const auto& evaluator : other.ADCEvaluators) {
    if (evaluator) ADCEvaluators.emplace_back(evaluator->Clone());
  }
  std::copy(std::begin(other.iADCModes), std::end(other.iADCModes), iADCModes);
  iSpindleOverloadTime = other.iSpindleOverloadTime;
  iSpindleStartDelay = other.iSpindleStartDelay;
  iFlags = other.iFlags;
  iSpindleStopDelay = other.iSpindleStopDelay;
  iPowerDelayAmps = other.iPowerDelayAmps;
  iPowerDelaySpindle = other.iPowerDelaySpindle;
  iDefaultErrorInput = other.iDefaultErrorInput;
  iMasterAxis = other.iMasterAxis;
  iSlaveAxis = other.iSlaveAxis;
  dMasterSlaveRatio = other.dMasterSlaveRatio;
  std::copy(std::begin(other.fContourThreshold), std::end(other.fContourThreshold), fContourThreshold);
  bEnableAutoContour = other.bEnableAutoContour;
  return *this;
}

TVXConfigBlock::~TVXConfigBlock() = default;

// Copies made earlier keep their evaluators, because they hold clones.
void TVXConfigBlock::FreeEvaluators() { ADCEvaluators.clear(); }

}  // namespace veld
