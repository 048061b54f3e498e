// The keywords of the servo loop (gains, following-error and velocity-error limits with their
// error actions) and of the target-reached test. Gains stored per servo sample are converted
// with the axis's servo period; the tick reads the record each sample without a lock, so a new
// value takes effect on the next sample.
#include <cmath>
#include <mutex>

#include "AxisData.h"
#include "AxisDrive.h"
#include "AxisKeywordSupport.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::axes {

namespace {

// The code less 10000 is the index of its entry in errorModes->errors, so 10005 uses entry 5 and
// 10006 entry 6.
constexpr int kCodeFollowing = 10005 - 10000;
constexpr int kCodeVelocity = 10006 - 10000;
// Multiplies on writing, while the next constant multiplies on reading. The two must change
// together or a limit would not read back as written: 50 percent is stored as 1023.5, and 1023.5 *
// 0.048851978 gives 50 again.
constexpr float kIntegratorFullScale = 20.47f;      // type 5: 100 percent = 2047
constexpr float kIntegratorPercent = 0.048851978f;  // its inverse

// fn(AxisRecord&, ServoGains&) for an axis of type 1 or 5 (else 11).
template <typename Fn>
uint16_t OnServo(uint32_t axis, Fn fn) {
    // The servo pointer is tested before it is dereferenced, so fn can use the gains without a
    // test of its own. The lambda names its return type because its two returns need not have the
    // same type.
    return OnAxis(axis, [&](AxisRecord& a) -> uint16_t {
        if ((a.config != 1 && a.config != 5) || !a.servo) return kErrKwConfiguration;
        return fn(a, *a.servo);
    });
}

float ServoPeriodSeconds(const AxisRecord& a) {
    // The period is taken in microseconds: an entry of 500 gives 0.0005 s.
    return static_cast<float>(Axes().maps[static_cast<size_t>(a.axisNumber)].period[1]) * 0.000001f;
}
// Reads multiply by this rate while writes multiply by the period, so a gain comes back as written
// only if rate[1] is the reciprocal of period[1]: a period of 500 goes with a rate of 2000.
float ServoRate(const AxisRecord& a) { return static_cast<float>(Axes().maps[static_cast<size_t>(a.axisNumber)].rate[1]); }

// Gains kept as stored: plain float fields.
uint16_t ReadGain(const uint32_t* args, uint32_t* reply, float ServoGains::*field) {
    // The member pointer selects the gain, so one body serves every unscaled field and the axis
    // type and servo tests stay in OnServo.
    return OnServo(args[0], [&](AxisRecord&, ServoGains& g) {
        reply[0] = FloatWord(g.*field);
        return uint16_t{0};
    });
}
uint16_t WriteGain(const uint32_t* args, float ServoGains::*field) {
    return OnServo(args[0], [&](AxisRecord&, ServoGains& g) {
        g.*field = AsFloat(args[1]);
        return uint16_t{0};
    });
}

// Gains stored per servo sample (power 1) or per sample squared (power 2).
uint16_t ReadPerSample(const uint32_t* args, uint32_t* reply, float ServoGains::*field, int power) {
    // Undoes the scaling of WritePerSample. At 1000 samples per second a stored 0.002 reads as 2
    // with power 1, and a stored 0.000005 reads as 5 with power 2.
    return OnServo(args[0], [&](AxisRecord& a, ServoGains& g) {
        const float rate = ServoRate(a);
        reply[0] = FloatWord(power == 2 ? g.*field * rate * rate : g.*field * rate);
        return uint16_t{0};
    });
}
uint16_t WritePerSample(const uint32_t* args, float ServoGains::*field, int power) {
    return OnServo(args[0], [&](AxisRecord& a, ServoGains& g) {
        const float period = ServoPeriodSeconds(a);
        // The conversion happens once, here, so the stored gain belongs to the servo period in
        // force at the write. With a period of 0.001 s, 5 is stored as 0.005 for power 1 and as
        // 0.000005 for power 2; a power other than 2 counts as 1.
        g.*field = AsFloat(args[1]) * (power == 2 ? period * period : period);
        return uint16_t{0};
    });
}

// The error action of an axis error code as a mode.
uint16_t ReadMode(AxisRecord& a, uint32_t* reply, int code) {
    if (!a.errorModes) return kErrKwConfiguration;
    // The mode is not kept as a number but derived from the action flags, so it also reflects
    // flags that were set by other means than WriteMode.
    reply[0] = IntWord(ErrorModeOf(a.errorModes->errors[static_cast<size_t>(code)].actions));
    return 0;
}
uint16_t WriteMode(AxisRecord& a, int32_t mode, int code, int32_t extraBit) {
    if (!a.errorModes) return kErrKwConfiguration;
    int32_t flags = ErrorModeFlags(mode);
    // The extra bit goes only with a mode that has actions. Added to 0, it would turn a mode
    // without actions into one with a flag set.
    if (flags != 0) flags |= extraBit;
    // The whole action word is replaced, so flags from an earlier mode do not survive.
    a.errorModes->errors[static_cast<size_t>(code)].actions = flags;
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::axes

namespace vm::simvanta::handlers {

using namespace axes;

uint16_t ReadFolError(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // The source follows the feedback kind: 0 takes the error the servo last computed, 1 takes
        // the one the drive reports. Without a servo record, kind 0 answers 0 instead of an error.
        if (a.feedbackKind == 0) {
            reply[0] = FloatWord(a.servo ? a.servo->lastFolError : 0.0f);
            return 0;
        }
        if (a.feedbackKind != 1) return kErrKwConfiguration;
        // The drive's value counts only if the object is mapped into the process data; otherwise
        // the caller gets an error and not a meaningless number.
        if (!a.driveData || a.driveData->folError.mapped == 0) return kErrProcessData;
        reply[0] = FloatWord(static_cast<float>(a.driveData->folError.value));
        return 0;
    });
}

// The limits go through OnServo and so need an axis of type 1 or 5 with a servo, unlike
// ReadFolError, which goes by the feedback kind.
uint16_t ReadFolErrorFatal(const uint32_t* args, uint32_t* reply) { return ReadGain(args, reply, &ServoGains::folErrorFatal); }
uint16_t WriteFolErrorFatal(const uint32_t* args) { return WriteGain(args, &ServoGains::folErrorFatal); }
uint16_t ReadFolErrorWarning(const uint32_t* args, uint32_t* reply) {
    return ReadGain(args, reply, &ServoGains::folErrorWarning);
}
uint16_t WriteFolErrorWarning(const uint32_t* args) { return WriteGain(args, &ServoGains::folErrorWarning); }

uint16_t CheckErrorMode(const uint32_t* args) {
    // The word is taken as signed so that 0xFFFFFFFF is tested as -1 and refused.
    const int32_t mode = static_cast<int32_t>(args[1]);
    // Modes 0 to 3 and 5 pass; 4 lies in the gap and is refused. WriteMode does not repeat this
    // test but hands the mode straight to ErrorModeFlags.
    return (mode >= 0 && mode <= 3) || mode == 5 ? 0 : kErrKwValue;
}

uint16_t ReadFolErrorMode(const uint32_t* args, uint32_t* reply) {
    // Only the error-mode table is required, with no test of the axis type, so this also answers
    // for axes without a servo.
    return OnAxis(args[0], [&](AxisRecord& a) { return ReadMode(a, reply, kCodeFollowing); });
}
uint16_t WriteFolErrorMode(const uint32_t* args) {
    // Bit 0x20 accompanies the actions of a following error only; the velocity error passes 0 in
    // its place.
    return OnAxis(args[0], [&](AxisRecord& a) { return WriteMode(a, static_cast<int32_t>(args[1]), kCodeFollowing, 0x20); });
}

uint16_t ReadVelFatalMode(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // The type test is made here because ReadMode looks only at the error-mode table. A servo
        // record is not needed.
        if (a.config != 1 && a.config != 5) return kErrKwConfiguration;
        return ReadMode(a, reply, kCodeVelocity);
    });
}
uint16_t WriteVelFatalMode(const uint32_t* args) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.config != 1 && a.config != 5) return kErrKwConfiguration;
        return WriteMode(a, static_cast<int32_t>(args[1]), kCodeVelocity, 0);
    });
}

uint16_t ReadVelError(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // Here the drive kind decides, not the feedback kind as in ReadFolError, and a missing
        // servo is an error instead of a reading of 0.
        if (a.driveKind == 1) {
            if (!a.driveData || a.driveData->velError.mapped == 0) return kErrProcessData;
            reply[0] = FloatWord(static_cast<float>(a.driveData->velError.value));
            return 0;
        }
        if (a.driveKind != 0 || !a.servo) return kErrKwConfiguration;
        reply[0] = FloatWord(a.servo->lastVelError);
        return 0;
    });
}

uint16_t ReadVelFatal(const uint32_t* args, uint32_t* reply) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // The servo record alone is enough; the axis type is not tested as it is in OnServo.
        if (!a.servo) return kErrKwConfiguration;
        reply[0] = FloatWord(a.servo->velFatal);
        return 0;
    });
}
uint16_t WriteVelFatal(const uint32_t* args) {
    return OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (!a.servo) return kErrKwConfiguration;
        a.servo->velFatal = AsFloat(args[1]);
        return 0;
    });
}

// The acceleration gain scales with the square of the servo rate, the two velocity gains below
// with its first power. Read and write of a gain must pass the same power, or the value would
// change on its way through.
uint16_t ReadKAccel(const uint32_t* args, uint32_t* reply) { return ReadPerSample(args, reply, &ServoGains::kAccel, 2); }
uint16_t WriteKAccel(const uint32_t* args) { return WritePerSample(args, &ServoGains::kAccel, 2); }
uint16_t ReadKVel(const uint32_t* args, uint32_t* reply) { return ReadPerSample(args, reply, &ServoGains::kVel, 1); }
uint16_t WriteKVel(const uint32_t* args) { return WritePerSample(args, &ServoGains::kVel, 1); }
uint16_t ReadKVelFF(const uint32_t* args, uint32_t* reply) { return ReadPerSample(args, reply, &ServoGains::kVelFF, 1); }
uint16_t WriteKVelFF(const uint32_t* args) { return WritePerSample(args, &ServoGains::kVelFF, 1); }
// The derivative, integral and proportional gains pass through unscaled, so the servo period has
// no part in what is stored or read.
uint16_t ReadKDeriv(const uint32_t* args, uint32_t* reply) { return ReadGain(args, reply, &ServoGains::kDeriv); }
uint16_t WriteKDeriv(const uint32_t* args) { return WriteGain(args, &ServoGains::kDeriv); }
uint16_t ReadKInt(const uint32_t* args, uint32_t* reply) { return ReadGain(args, reply, &ServoGains::kInt); }
uint16_t WriteKInt(const uint32_t* args) { return WriteGain(args, &ServoGains::kInt); }
uint16_t ReadKProp(const uint32_t* args, uint32_t* reply) { return ReadGain(args, reply, &ServoGains::kProp); }
uint16_t WriteKProp(const uint32_t* args) { return WriteGain(args, &ServoGains::kProp); }

uint16_t ReadKIntMode(const uint32_t* args, uint32_t* reply) {
    return OnServo(args[0], [&](AxisRecord&, ServoGains& g) {
        reply[0] = IntWord(g.kIntMode);
        return uint16_t{0};
    });
}
uint16_t WriteKIntMode(const uint32_t* args) {
    return OnServo(args[0], [&](AxisRecord&, ServoGains& g) {
        // Only the low 16 bits are kept, and they are read back with their sign.
        g.kIntMode = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadKIntLimit(const uint32_t* args, uint32_t* reply) {
    return OnServo(args[0], [&](AxisRecord& a, ServoGains& g) {
        // This is the type 5 result; type 1 replaces it below, since its full scale comes from its
        // output and is not fixed.
        float percent = g.kIntLimit * kIntegratorPercent;
        if (a.config == 1) {
            const float full = OutputFullScale(a);
            // A full scale of 0 would divide by zero, so the limit then reads 0. With a full scale
            // of 10, a stored 5 reads as 50 percent.
            percent = full > 0 ? g.kIntLimit * 100.0f / full : 0.0f;
        }
        reply[0] = FloatWord(percent);
        return uint16_t{0};
    });
}
uint16_t WriteKIntLimit(const uint32_t* args) {
    return OnServo(args[0], [&](AxisRecord& a, ServoGains& g) {
        const float value = AsFloat(args[1]);
        // The limit is stored in output units, not in percent. For type 1 a later change of the
        // output's full scale therefore changes the percentage read back, though the stored limit
        // stays.
        g.kIntLimit = a.config == 1 ? value * OutputFullScale(a) * 0.01f : value * kIntegratorFullScale;
        return uint16_t{0};
    });
}

uint16_t ReadIdle(const uint32_t* args, uint32_t* reply) {
    const uint32_t now = Controller().ControllerTimeMs();
    return OnAxis(args[0], [&](AxisRecord& a) {
        // The answer is worked out on each read from the axis record and the controller time taken
        // above; no stored flag is returned.
        reply[0] = Idle(a, now) ? 1 : 0;
        return uint16_t{0};
    });
}

uint16_t ReadIdlePos(const uint32_t* args, uint32_t* reply) {
    // The settings of the target-reached test live in the local drive record, so OnLocal replaces
    // OnServo and no servo gains are needed.
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = FloatWord(l.idle.pos);
        return uint16_t{0};
    });
}
uint16_t WriteIdlePos(const uint32_t* args) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        l.idle.pos = AsFloat(args[1]);
        return uint16_t{0};
    });
}
uint16_t ReadIdleVel(const uint32_t* args, uint32_t* reply) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = FloatWord(l.idle.vel);
        return uint16_t{0};
    });
}
uint16_t WriteIdleVel(const uint32_t* args) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        l.idle.vel = AsFloat(args[1]);
        return uint16_t{0};
    });
}
uint16_t ReadIdleTime(const uint32_t* args, uint32_t* reply) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = IntWord(l.idle.time);
        return uint16_t{0};
    });
}
uint16_t WriteIdleTime(const uint32_t* args) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        // The time is held in 16 signed bits, so 32767 is the largest value that keeps its
        // meaning; 40000 would be kept as -25536.
        l.idle.time = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}
uint16_t ReadIdleSettlingTime(const uint32_t* args, uint32_t* reply) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = IntWord(l.idle.settlingTime);
        return uint16_t{0};
    });
}
uint16_t ReadIdleMode(const uint32_t* args, uint32_t* reply) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = IntWord(l.idle.mode);
        return uint16_t{0};
    });
}
uint16_t WriteIdleMode(const uint32_t* args) {
    return OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        l.idle.mode = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
