#pragma once
// The spindle tests: the controller manager of the manager tests, built with services that answer
// the real spindle classes, its controller interface recording every call.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CtvxFixture.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/tooling/SpindleFactory.h"

namespace veld::testing {

class SpindleServices : public RecordingServices {
 public:
  std::unique_ptr<CSpindle> CreateSpindle(SpindleClass cls, int argument, CTVX& owner) override {
    spindleRequests.push_back({cls, argument});
    return CreateSpindleObject(cls, argument, owner);
  }
};

class SpindleTest : public CtvxTest {
 protected:
  // A manager through its first start-up stage on the machine profile text; its move buffer
  // completes every started move.
  void Start(const std::string& profile) {
    WriteProfile(profile);
    spindleServices_.moveBuffer = true;
    tvx_ = std::make_unique<CTVX>(&spindleServices_);
    ASSERT_EQ(tvx_->Init(1), 1);
    w_ = spindleServices_.wrapper;
    w_->ClearCalls();
    ClearLog();
  }
  // The configuration block of a machine whose spindle is axis `axes` (1-based, the last one),
  // with its per-axis values numbered from `first`, sent to the spindle.
  int Configure(int axes = 4, float first = 1.0f) {
    TVXConfigBlock& c = tvx_->Config();
    c.iNumAxes = axes;
    const int i = axes - 1;
    float v = first;
    for (float* field : {c.fSPU, c.fKP, c.fKI, c.fKD, c.fIntRange, c.fAccel, c.fDecel, c.fFollowErr, c.fKV, c.fKVFF}) {
      field[i] = v++;
    }
    return tvx_->Spindle()->Configure(c);
  }
  CSpindle& Spindle() { return *tvx_->Spindle(); }

  SpindleServices spindleServices_;
  std::unique_ptr<CTVX> tvx_;
  RecordingTVXWrapper* w_ = nullptr;
};

}  // namespace veld::testing
