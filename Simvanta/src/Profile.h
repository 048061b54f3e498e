#pragma once
// The velocity profile of one move, one profile sample at a time, in counts and samples: the
// trapezoid and the jerk-limited profile towards a target velocity, the distance needed to slow
// to a velocity, and the final approach that slows down to end exactly on a target.
#include "MoveData.h"

namespace vm::simvanta::moves {

// One sample towards `target` (counts per sample, not negative): the state's velocity,
// acceleration, jerk and phase advance; answers the sample's distance.
float ProfileSample(ProfileState& s, const SampleLimits& l, float target, bool jerkLimited, bool errorDecel);

// The distance the profile needs to slow from its velocity to `end` (0 when it is not faster).
float StoppingDistance(const ProfileState& s, const SampleLimits& l, float end, bool jerkLimited, bool errorDecel);

// Starts a final approach from the state's velocity to `end` over `span` counts; the following
// samples come from FinalApproachSample.
void StartFinalApproach(ProfileState& s, float end, float span);
// One sample of the final approach: answers its distance. Once the plan's time has passed the
// velocity stays at the end velocity.
float FinalApproachSample(ProfileState& s, bool jerkLimited);
// Whether the final approach's time has passed.
bool FinalApproachDone(const ProfileState& s);

}  // namespace vm::simvanta::moves
