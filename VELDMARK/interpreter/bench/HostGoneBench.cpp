// How far the machine runs after the program that set it moving dies: veld-nc runs a feed move of
// machine X from 2.0 to 3.0 in on a fresh copy of the card's demonstration mill (the card driver's
// program, its simulated controller and the machine behind it), on the card's fast link and
// through the communication server, at F6 and at F60, and is killed (SIGKILL) once X has passed
// 2.3. A second client, a handle of its own on the card, reads X about every millisecond (more
// often than the controller's servo tick) from before the kill until X has stood still for half a
// second. For each road and feed, the median of three runs of:
//   - run-on: how far X went from where it was at the kill (its cruise speed carried to the kill's
//     instant) to where it came to rest, in inches;
//   - slowed: when the controller's demand speed of X (read beside X) first fell below the
//     cruise's, in ms after the kill: the stop had begun in the controller's profile by then;
//   - at rest: when X stood still for good, in ms after the kill.
// Their baselines are the same figures of runs where, at the same place, veld-nc is left alone and
// the watcher sends the controller's stop of X itself: the controller's own time from a stop to its
// profile slowing down. The slowed figure less its baseline is the time the stop took to reach the
// controller after the kill; less the time the killed process took to end (to be a zombie, its
// handles closed), the time after the host's death: its baseline is the goal of 20 ms and the
// ratio the figure over it. The fast link at F6 runs a second set of kills: its ratio to the first is the A/A
// figure, the noise of the host. Prints one row per figure, tab-separated: figure, value, unit,
// baseline, ratio.
//
//   HostGoneBench                 the runs of veld-nc
//   HostGoneBench --kill PID      another program's run, on the card of the caller's folders: kills
//                                 PID once X is past the kill's place, and prints "RUN-ON SLOWED
//                                 AT-REST ENDED" (in, ms, ms, ms; the last when the process had
//                                 ended, its handles closed)
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/CardRunClients.h"

namespace {

namespace fs = std::filesystem;
using veld::cardrun::Clock;
using veld::cardrun::OpenCard;
using veld::cardrun::ReadPos;
using veld::cardrun::VeldNc;

constexpr double kKillAtX = 2.3;
constexpr double kGoalMs = 20;
// The demand speed (VelRef's read), and the fraction of the cruise's below which it is the stop's:
// a cruise's demand speeds agree to far better than that.
constexpr int kDemandSpeedKeyword = 819;
constexpr double kSlower = 0.999;
constexpr auto kStillFor = std::chrono::milliseconds(500);
constexpr int kRuns = 3;

struct Sample {
  double ms;  // since the kill
  double x;
  double speed;  // the controller's demand speed, in/s
};

struct Outcome {
  double runOn = NAN;
  double stopMs = NAN;
  double restMs = NAN;
  double deadMs = NAN;  // when the killed host's process had ended (its handles closed)
};

// Whether the process has ended: gone, or a zombie (its files, the handles among them, closed).
bool Ended(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t name = text.rfind(')');
  return name == std::string::npos || (name + 2 < text.size() && (text[name + 2] == 'Z' || text[name + 2] == 'X'));
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The private folders of one run: the programs' data, registry and runtime folders.
void UseFolders(const fs::path& at) {
  for (const auto& [variable, folder] : {std::pair{"VELD_COMMON_APPDATA", "appdata"}, {"VELD_TEMP_DIR", "tmp"},
                                         {"VELD_HKCU_DIR", "hkcu"}, {"VELD_HKLM_DIR", "hklm"},
                                         {"VELD_USER_CONFIG_DIR", "config"}, {"VELD_RUNTIME_DIR", "run"}}) {
    fs::create_directories(at / folder);
    ::setenv(variable, (at / folder).c_str(), 1);
  }
}

// What happens at the kill's place: the host killed, or (the baseline) the host left alone and the
// controller's stop of X sent by the watcher itself.
enum class Act { Kill, Stop };

std::optional<Outcome> KillAndMeasure(pid_t host, const std::function<bool()>& ended, Act act = Act::Kill);

std::optional<Outcome> Measure(const fs::path& work, bool throughServer, int feed, Act act) {
  static int run = 0;
  const fs::path at = work / ("run" + std::to_string(++run));
  UseFolders(at);
  fs::copy(VELD_SAMPLE_MACHINES_DIR "/DemoMill3Card", at / "machine", fs::copy_options::recursive);
  fs::copy_file(TAVRIXPCI_FIRMWARE_FILE, at / "machine" / "TVXPCI2.CHX", fs::copy_options::overwrite_existing);
  const fs::path program = at / "move.nc";
  std::ofstream(program) << "G20 G90\nG0 X0 Y0 Z0.1\nG1 X1.0 F" << feed << "\nM30\n";

  VeldNc veldNc(VELD_NC_PROGRAM, at / "machine", program, throughServer);
  if (!veldNc.Started()) return std::nullopt;
  const std::optional<Outcome> outcome = KillAndMeasure(veldNc.Pid(), [&] {
    if (!veldNc.WaitEnd(std::chrono::milliseconds(0))) return false;
    std::fprintf(stderr, "HostGoneBench: veld-nc ended before X reached %.1f\n%s", kKillAtX, veldNc.Output().c_str());
    return true;
  }, act);
  veldNc.WaitEnd(std::chrono::seconds(act == Act::Kill ? 10 : 0));
  return outcome;
}

// Kills the host once X is past the kill's place, and measures; nothing when the card could not be
// opened or read, or the host ended first (`ended`, which says why).
std::optional<Outcome> KillAndMeasure(pid_t host, const std::function<bool()>& ended, Act act) {
  std::unique_ptr<vm::kernel::DeviceFile> card = OpenCard(std::chrono::seconds(120));
  if (!card) return std::nullopt;
  // Until X is past the kill's place; the readings of the last 200 ms before it kept.
  std::vector<std::pair<Clock::time_point, Sample>> readings;
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(240);
  for (;;) {
    if (Clock::now() > limit || ended()) return std::nullopt;
    const std::optional<double> x = ReadPos(*card, 0);
    const std::optional<double> speed = ReadPos(*card, 0, kDemandSpeedKeyword);
    if (x && speed) readings.emplace_back(Clock::now(), Sample{0, *x, *speed});
    while (!readings.empty() && readings.back().first - readings.front().first > std::chrono::milliseconds(200))
      readings.erase(readings.begin());
    if (x && *x >= kKillAtX && *x < 2.9) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Clock::time_point killed = Clock::now();
  if (act == Act::Kill) {
    ::kill(host, SIGKILL);
  } else {
    // The controller's stop of axis 0: keyword 450, a write of the count and the axis.
    uint8_t input[12] = {0xC2, 0x01, 0x01, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t output[16] = {};
    uint32_t returned = 0;
    vm::kernel::NTSTATUS status = 0;
    card->IoControl(tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION, input, output, &returned, &status, 2000);
  }
  std::vector<Sample> samples;
  for (const auto& [when, sample] : readings) samples.push_back({Ms(when - killed), sample.x, sample.speed});
  const size_t before = samples.size();
  Clock::time_point stillSince = killed;
  double deadMs = act == Act::Kill ? NAN : 0;
  while (Clock::now() - stillSince < kStillFor && Clock::now() - killed < std::chrono::seconds(20)) {
    if (std::isnan(deadMs) && Ended(host)) deadMs = Ms(Clock::now() - killed);
    const std::optional<double> x = ReadPos(*card, 0);
    const std::optional<double> speed = ReadPos(*card, 0, kDemandSpeedKeyword);
    if (!x || !speed) continue;
    const Clock::time_point now = Clock::now();
    if (samples.empty() || *x != samples.back().x) stillSince = now;
    samples.push_back({Ms(now - killed), *x, *speed});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (before < 2 || samples.size() <= before) return std::nullopt;

  // The cruise speed before the kill, and where X was at the kill's instant.
  const Sample& first = samples.front();
  const Sample& last = samples[before - 1];
  if (last.ms <= first.ms) return std::nullopt;
  const double speed = (last.x - first.x) / (last.ms - first.ms);  // in per ms
  const double atKill = last.x + speed * (0 - last.ms);
  Outcome outcome;
  outcome.deadMs = deadMs;
  outcome.runOn = samples.back().x - atKill;
  // The first demand speed after the kill below the cruise's: the controller's profile had begun
  // the stop by then (it computes the demand speed once a profile sample, so the stop reached it
  // within the sample before). The demand is the controller's own figure, unlike the encoder's
  // position, which moves in counts and lags the demand by the servo's following.
  std::vector<double> cruise;
  for (size_t i = 0; i < before; ++i) cruise.push_back(samples[i].speed);
  const double cruiseSpeed = Median(cruise);
  outcome.stopMs = NAN;
  for (size_t i = before; i < samples.size(); ++i) {
    if (samples[i].speed < kSlower * cruiseSpeed) {
      outcome.stopMs = samples[i].ms;
      break;
    }
  }
  // When X stopped changing for good.
  outcome.restMs = 0;
  for (size_t i = before; i < samples.size(); ++i)
    if (samples[i].x != samples.back().x) outcome.restMs = samples[i + 1 < samples.size() ? i + 1 : i].ms;
  return outcome;
}

struct Set {
  std::vector<double> runOn, stopMs, restMs, deadMs;
};

Set MeasureSet(const fs::path& work, bool throughServer, int feed, Act act = Act::Kill) {
  Set set;
  for (int i = 0; i < kRuns; ++i) {
    const std::optional<Outcome> o = Measure(work, throughServer, feed, act);
    if (!o) continue;
    set.runOn.push_back(o->runOn);
    set.stopMs.push_back(o->stopMs);
    set.restMs.push_back(o->restMs);
    set.deadMs.push_back(o->deadMs);
  }
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  // The watcher of another program's run (VELDMARK/shell/bench/veldmark_card_run_bench.sh): the
  // card of the caller's folders, the host's process.
  if (argc == 3 && std::string(argv[1]) == "--kill") {
    const pid_t host = static_cast<pid_t>(std::atol(argv[2]));
    const std::optional<Outcome> o = KillAndMeasure(host, [host] { return ::kill(host, 0) != 0; });
    if (!o) return 1;
    std::printf("%.4f %.0f %.0f %.0f\n", o->runOn, o->stopMs, o->restMs, o->deadMs);
    return 0;
  }
  char folder[] = "/tmp/hostgone-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const fs::path work = folder;
  int status = 0;
  for (const bool throughServer : {false, true}) {
    for (const int feed : {6, 60}) {
      const Set set = MeasureSet(work, throughServer, feed);
      const Set stopped = MeasureSet(work, throughServer, feed, Act::Stop);
      const std::string name =
          std::string("host gone: veld-nc killed, ") + (throughServer ? "through the server" : "fast link") +
          ", F" + std::to_string(feed);
      if (set.runOn.empty() || stopped.runOn.empty()) {
        std::printf("%s\tfailed\t\n", name.c_str());
        status = 1;
        continue;
      }
      const double slowed = Median(set.stopMs), own = Median(stopped.stopMs);
      std::printf("%s, run-on\t%.4f\tin\t%.4f in\t%.2f\n", name.c_str(), Median(set.runOn), Median(stopped.runOn),
                  Median(set.runOn) / Median(stopped.runOn));
      std::printf("%s, first slowed demand\t%.0f\tms\t%.0f ms\t%.2f\n", name.c_str(), slowed, own, slowed / own);
      const double dead = Median(set.deadMs);
      std::printf("%s, the stop at the controller after the kill\t%.0f\tms\n", name.c_str(), slowed - own);
      std::printf("%s, the stop at the controller after the process ended\t%.0f\tms\t%.0f ms\t%.2f\n", name.c_str(),
                  slowed - own - dead, kGoalMs, (slowed - own - dead) / kGoalMs);
      std::printf("%s, at rest\t%.0f\tms\t%.0f ms\t%.2f\n", name.c_str(), Median(set.restMs), Median(stopped.restMs),
                  Median(set.restMs) / Median(stopped.restMs));
      std::printf("%s, its process ended\t%.1f\tms\n", name.c_str(), Median(set.deadMs));
      if (!throughServer && feed == 6) {
        const Set again = MeasureSet(work, throughServer, feed);
        if (!again.runOn.empty()) {
          const double b = Median(again.stopMs);
          std::printf("%s, first slowed demand, A/A\t%.0f\tms\t%.0f ms\t%.2f\n", name.c_str(), b, slowed, b / slowed);
          std::printf("%s, run-on, A/A\t%.4f\tin\t%.4f in\t%.2f\n", name.c_str(), Median(again.runOn),
                      Median(set.runOn), Median(again.runOn) / Median(set.runOn));
        }
      }
      std::fflush(stdout);
    }
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return status;
}
