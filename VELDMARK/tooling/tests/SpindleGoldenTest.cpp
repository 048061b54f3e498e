// Golden call traces of the spindle family: each case folder under golden/spindle holds the
// machine profile (machine.ini), a script of operations (script.txt) and the reviewed trace
// (expected.txt): every operation, the controller calls it made and what it answered.
//
// Script lines ('#' starts a comment):
//   configure [axes]        the configuration block sent to the spindle (per-axis values 1..10)
//   output VALUE FORWARD    the spindle's SetOutput
//   servo ON                SetServoMode
//   position | degrees      GetPosition in revolutions or degrees
//   answer NAME V...        the controller's answers to NAME from now on
//   option HEX              the manager's option bits
//   inmap N ENTRY           the input map's entry for logical input N
//   cal MAX                 a linear speed calibration up to MAX (output value = speed)
//   spindle-on ON           the spindle output's state (output 0)
//   home [INPUT] | orient FIRST ANGLE | state ON   queue a spindle homing, positioning or state
//   pass                    one pass of the manager's service thread
//   show                    the spindle and manager state
// Log lines the operation wrote follow its calls; the status reads of a pass are left out.

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "SpindleFixture.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "platform/testing/GoldenCases.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;

class SpindleGoldenTest : public SpindleTest {
 protected:
  std::string Run(const fs::path& folder) {
    Start(vm::testing::ReadGoldenFile(folder / "machine.ini"));
    std::string out;
    std::size_t seen = 0;
    std::size_t logged = 0;
    std::istringstream script(vm::testing::ReadGoldenFile(folder / "script.txt"));
    std::string line;
    while (std::getline(script, line)) {
      if (line.empty() || line[0] == '#') continue;
      out += "> " + line + "\n";
      const std::string answer = Do(line);
      const auto calls = w_->Calls();
      for (; seen < calls.size(); ++seen) {
        if (!StatusRead(calls[seen])) out += "  " + calls[seen] + "\n";
      }
      {
        std::lock_guard lock(logMutex_);
        for (; logged < logLines_.size(); ++logged) out += "  log: " + logLines_[logged] + "\n";
      }
      if (!answer.empty()) out += "  = " + answer + "\n";
    }
    return out;
  }

  // The status reads of every service pass, left out of the traces.
  static bool StatusRead(const std::string& call) {
    return call.rfind("GetDPRLong(", 0) == 0 || call.rfind("GetDPRWord(", 0) == 0 || call == "getAsyncError()";
  }

  std::string Do(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    char text[200];
    if (op == "configure") {
      int axes = 4;
      in >> axes;
      return std::to_string(Configure(axes));
    }
    if (op == "output") {
      int value = 0, forward = 1;
      in >> value >> forward;
      return std::to_string(Spindle().SetOutput(value, forward));
    }
    if (op == "servo") {
      int on = 0;
      in >> on;
      return std::to_string(Spindle().SetServoMode(on));
    }
    if (op == "position" || op == "degrees") {
      double p = 0.0;
      const int rc = Spindle().GetPosition(&p, op == "degrees");
      std::snprintf(text, sizeof text, "%d %.6g", rc, p);
      return text;
    }
    if (op == "answer") {
      std::string name;
      in >> name;
      std::deque<double> values;
      for (double v; in >> v;) values.push_back(v);
      w_->SetOutput(name, values);
      return "";
    }
    if (op == "option") {
      std::string hex;
      in >> hex;
      tvx_->m_iOptions = static_cast<std::int32_t>(std::stoul(hex, nullptr, 16));
      return "";
    }
    if (op == "home" || op == "orient") {
      records_.emplace_back();
      MoveProfileRecord& r = records_.back();
      r.Init(op == "home" ? kMoveSpindleHoming : kMoveSpindlePositioning, static_cast<std::int32_t>(records_.size()));
      if (op == "home") {
        int input = 0;
        in >> input;
        r.spindleHoming.homeInput = static_cast<std::uint16_t>(input);
      } else {
        in >> r.spindlePosition.first >> r.spindlePosition.angle;
        r.feed = 300.0f;
      }
      return tvx_->QueueProfile(&r) ? "queued" : "full";
    }
    if (op == "cal") {
      int maximum = 0;
      in >> maximum;
      TVXConfigBlock& c = tvx_->Config();
      c.iMaxSpindleSpeed = maximum;
      c.iMinSpindleOutputVal = 0;
      c.iMaxSpindleOutputVal = maximum;
      tvx_->BuildSpindleCal();
      return "";
    }
    if (op == "spindle-on") {
      int on = 0;
      in >> on;
      Bits512_Set(&tvx_->GetOutputStateStruct(), 0, on != 0);
      return "";
    }
    if (op == "inmap") {
      int n = 0, entry = 0;
      in >> n >> entry;
      tvx_->Config().iInMap[n] = entry;
      return "";
    }
    if (op == "state") {
      int on = 0;
      in >> on;
      return tvx_->QueueSpindleState(on) ? "queued" : "full";
    }
    if (op == "pass") {
      tvx_->ServicePass();
      return "";
    }
    if (op == "show") {
      const ServoSpindleSettings* servo = Spindle().ServoSettings();
      std::snprintf(text, sizeof text,
                    "servo=%d homed=%d axesInUse=%d out0=%d out8=%d out106=%d out107=%d resetOut0=%d flags=%d in130=%d in132=%d",
                    Spindle().IsServoMode(), Spindle().IsHomed(), tvx_->NumAllAxes(), tvx_->IsOutputOn(0),
                    tvx_->IsOutputOn(8), tvx_->IsOutputOn(106), tvx_->IsOutputOn(107),
                    Bits512_Test(&tvx_->Config().ResetOut, 0) ? 1 : 0, servo ? servo->m_nFlags : -1,
                    tvx_->IsInputOn(130), tvx_->IsInputOn(132));
      return text;
    }
    ADD_FAILURE() << "unknown script line: " << line;
    return "";
  }

  std::deque<MoveProfileRecord> records_;
};

TEST_F(SpindleGoldenTest, ControllerCallsAsReviewed) {
  vm::testing::ForEachGoldenCase(fs::path(VELD_TOOLING_GOLDEN_DIR) / "spindle", [&](const fs::path& folder) {
    const std::string actual = Run(folder);
    vm::testing::ExpectGoldenFile(folder / "expected.txt", actual);
    tvx_.reset();
    records_.clear();
  });
}

}  // namespace
}  // namespace veld::testing
