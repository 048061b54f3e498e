#pragma once
// Sessions of veld-nc runs on a machine folder, each session in folders of its own (data, registry,
// runtime) and on a copy of the machine folder that its runs change as the program does. On the
// card's mill a second client of the card (card_second_client, a program of its own, as a support
// program or a service tool reaches the card) takes steps while each run goes on, and reads the
// axes for a second once the run has ended. The test target defines VELD_NC_PROGRAM,
// CARD_SECOND_CLIENT and VELD_SAMPLE_MACHINES_DIR.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {

// veld-nc prints positions to four places.
constexpr double kVeldNcPrinted = 0.00005;

// What one run printed, and what the second client read of the axes.
struct CardRunEnd {
  std::string output;
  int exitCode = -1;
  std::string status;
  int stopLine = -1;
  std::array<double, 3> machine{NAN, NAN, NAN};
  std::string client;  // the second client's output
  // Its readings through the run (traced runs), machine coordinates, the milliseconds each
  // reading's three reads took and the milliseconds from the trace's start to each reading.
  std::vector<std::array<double, 3>> path;
  std::vector<double> pathReadMs;
  std::vector<double> pathAtMs;
  // Once the run had ended: how far each axis went in a second, and where it stood then.
  std::array<double, 3> movedAfter{NAN, NAN, NAN};
  std::array<double, 3> standsAfter{NAN, NAN, NAN};
  std::vector<std::string> faults;  // the lines the run added to the Faults log
  // A third client's output and exit code (runs with one, CardRunOptions::going).
  std::string goingOutput;
  std::optional<int> goingExit;
};

// How a run is made: more words for "veld-nc run --home" ("--through-server", "--blocks"), more
// files beside the program (name, text), whether there is a second client (none on the simulation
// control's mill), whether it reads the axes through the whole run, and whether it reads them for a
// second once the run has ended. The second client takes the road of the run ("--through-server"
// among the words: through the server, on its link to a first-generation card). A third client,
// when `going` has steps, takes them meanwhile and ends; `meanwhile`, when given, runs beside the
// run too.
struct CardRunOptions {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> files;
  bool client = true;
  bool trace = false;
  bool readAfter = true;
  std::vector<std::string> going;
  std::function<void()> meanwhile;
};

class CardSession {
 public:
  explicit CardSession(const std::string& machine = "DemoMill3Card") : work_(vm::testing::MakeTempFolder("card-session")) {
    namespace fs = std::filesystem;
    for (const char* folder : {"appdata", "tmp", "hkcu", "hklm", "config"}) fs::create_directories(work_ / folder);
    fs::copy(fs::path(VELD_SAMPLE_MACHINES_DIR) / machine, work_ / "machine", fs::copy_options::recursive);
    // The sockets of the programs the runs start live in the runtime folder: a short path.
    std::snprintf(runtime_, sizeof runtime_, "/tmp/veldcard-XXXXXX");
    if (mkdtemp(runtime_) == nullptr) runtime_[0] = '\0';
  }
  ~CardSession() {
    std::error_code ignored;
    if (runtime_[0] != '\0') std::filesystem::remove_all(runtime_, ignored);
  }
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  // veld-nc run --home of the program text, with the second client taking `steps` meanwhile; once
  // the run has ended the same client (the card's driver serves on while it is linked) reads the
  // axes for a second.
  CardRunEnd Run(const std::string& text, std::vector<std::string> steps, const CardRunOptions& options = {}) {
    namespace fs = std::filesystem;
    CardRunEnd end;
    if (runtime_[0] == '\0') {
      ADD_FAILURE() << "no runtime folder under /tmp";
      return end;
    }
    const fs::path program = work_ / ("run" + std::to_string(++runs_) + ".nc");
    std::ofstream(program) << text;
    for (const auto& [name, content] : options.files) std::ofstream(work_ / name) << content;
    const size_t faultsBefore = FaultLines().size();
    const fs::path ended = work_ / ("ended" + std::to_string(runs_));
    steps.insert(steps.end(), {options.trace ? "trace" : "after", ended.string()});
    if (options.readAfter) {
      steps.insert(steps.end(), {"watch", "1000"});
      for (const char* axis : {"0", "1", "2"}) steps.insert(steps.end(), {"get", "Pos", axis});
    }
    // The second client takes the run's road to the card.
    for (const std::string& word : options.words)
      if (word == "--through-server") steps.insert(steps.begin(), word);
    std::future<std::optional<int>> client;
    if (options.client) client = std::async(std::launch::async, [&] { return Client(steps, &end.client); });
    std::future<void> third;
    if (!options.going.empty())
      third = std::async(std::launch::async, [&] { end.goingExit = Client(options.going, &end.goingOutput); });
    std::future<void> beside;
    if (options.meanwhile) beside = std::async(std::launch::async, options.meanwhile);
    std::vector<std::string> args = Environment();
    for (const char* word : {VELD_NC_PROGRAM, "run", "--home"}) args.push_back(word);
    args.insert(args.end(), options.words.begin(), options.words.end());
    args.push_back((work_ / "machine").string());
    args.push_back(program.string());
    std::string error;
    const std::optional<int> code = vm::sys::RunProcessForOutput("/usr/bin/env", args, &end.output, kRunLimitMs, &error);
    EXPECT_TRUE(code.has_value()) << error;
    end.exitCode = code.value_or(-1);
    if (third.valid()) third.get();
    if (beside.valid()) beside.get();
    std::ofstream{ended};
    if (options.client) {
      EXPECT_EQ(client.get(), 0) << "the second client's steps did not all run:\n" << Tail(end.client) << "\n" << end.output;
    }

    end.status = After(end.output, "status: ");
    int column = 0;
    std::sscanf(After(end.output, "stopped at line ").c_str(), "%d column %d", &end.stopLine, &column);
    std::sscanf(After(end.output, "machine: ").c_str(), "X=%lf Y=%lf Z=%lf", &end.machine[0], &end.machine[1], &end.machine[2]);
    std::sscanf(After(end.client, "moved ").c_str(), "X %lf Y %lf Z %lf", &end.movedAfter[0], &end.movedAfter[1], &end.movedAfter[2]);
    for (int axis = 0; axis < 3; ++axis)
      std::sscanf(After(end.client, "Pos(" + std::to_string(axis) + ") = ").c_str(), "%lf", &end.standsAfter[static_cast<size_t>(axis)]);
    std::istringstream lines(end.client);
    for (std::string line; std::getline(lines, line);) {
      std::array<double, 3> at{};
      double took = 0;
      double since = 0;
      if (std::sscanf(line.c_str(), "at %lf %lf %lf %lf %lf", &at[0], &at[1], &at[2], &took, &since) == 5) {
        end.path.push_back(at);
        end.pathReadMs.push_back(took);
        end.pathAtMs.push_back(since);
      }
    }
    const std::vector<std::string> faults = FaultLines();
    if (faults.size() > faultsBefore) end.faults.assign(faults.begin() + static_cast<std::ptrdiff_t>(faultsBefore), faults.end());
    return end;
  }

  // The text after `prefix` on the first line that starts with it (empty when none does).
  static std::string After(const std::string& output, const std::string& prefix) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
  }

  // The environment of the session's programs: its own data, registry and runtime folders.
  std::vector<std::string> Environment() const {
    return {"VELD_COMMON_APPDATA=" + (work_ / "appdata").string(), "VELD_TEMP_DIR=" + (work_ / "tmp").string(),
            std::string("VELD_RUNTIME_DIR=") + runtime_,            "VELD_HKCU_DIR=" + (work_ / "hkcu").string(),
            "VELD_HKLM_DIR=" + (work_ / "hklm").string(),          "VELD_USER_CONFIG_DIR=" + (work_ / "config").string()};
  }
  // A second client's steps in a program of their own (its output to *output).
  std::optional<int> Client(const std::vector<std::string>& steps, std::string* output) const {
    std::vector<std::string> args = Environment();
    args.push_back(CARD_SECOND_CLIENT);
    args.insert(args.end(), steps.begin(), steps.end());
    std::string error;
    const std::optional<int> code = vm::sys::RunProcessForOutput("/usr/bin/env", args, output, kRunLimitMs, &error);
    if (!code) *output += error;
    return code;
  }

 private:
  static constexpr std::uint32_t kRunLimitMs = 240000;

  // The last lines of a long output (a traced run's readings are many).
  static std::string Tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }
  static std::vector<std::string> FileLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every line of the Faults logs of the session's data folder.
  std::vector<std::string> FaultLines() const {
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_ / "appdata", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Control.Faults.", 0) != 0) continue;
      const std::vector<std::string> more = FileLines(entry.path());
      lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
  }

  std::filesystem::path work_;
  char runtime_[32] = {};
  int runs_ = 0;
};

}  // namespace veld::testing
