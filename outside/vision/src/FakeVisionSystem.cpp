/*
 * Plays a vision system from a script of key=value lines, so that a caller meets chosen failures,
 * delays and results in a fixed order. Parsing fills the script, the object answers from it and
 * counts calls as they come. A measurement has to be started before it can be read; both read
 * methods then share one routine, which reports pending, invalid, failed or done.
 */
#include "outside/vision/FakeVisionSystem.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace outside {

namespace {

// Base 0 lets the prefix choose the radix, so "0x10" gives 16 and "010" gives 8. Trailing
// characters, even a space, reject the text.
bool ReadInt(const std::string& text, int32_t* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0') return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// Cuts the value to fit and ends it with a null: size 8 turns "Invalid response" into "Invalid".
void CopyText(char* text, int32_t size, const std::string& value) {
  if (text == nullptr || size <= 0) return;
  std::snprintf(text, static_cast<std::size_t>(size), "%s", value.c_str());
}

}  // namespace

VisionScript VisionScript::Parse(const std::string& text) {
  VisionScript script;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A carriage return left on the line would make ReadInt refuse its number, and the field would
    // keep its default.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    int32_t number = 0;
    if (key == "errorText") {
      script.errorText = value;
    } else if (key == "values") {
      std::vector<double> values;
      std::istringstream items(value);
      std::string item;
      while (std::getline(items, item, ',') && values.size() < 4) values.push_back(std::strtod(item.c_str(), nullptr));
      script.values = values;
    } else if (ReadInt(value, &number)) {
      if (key == "version") script.version = number;
      if (key == "initStatus") script.initStatus = number;
      if (key == "connectFailures") script.connectFailures = number;
      if (key == "startStatus") script.startStatus = number;
      if (key == "pollsBeforeReady") script.pollsBeforeReady = number;
      if (key == "invalidResponses") script.invalidResponses = number;
      if (key == "resultStatus") script.resultStatus = number;
    }
  }
  return script;
}

// The count is taken from script_ because the parameter has already been moved from.
FakeVisionSystem::FakeVisionSystem(VisionScript script, VisionCalls* calls)
    : script_(std::move(script)), calls_(calls != nullptr ? calls : &own_), invalidLeft_(script_.invalidResponses) {}

void FakeVisionSystem::Release() {
  // Counted before the delete, since the counters may be the object's own.
  ++calls_->release;
  delete this;
}

int32_t FakeVisionSystem::Initialise() {
  ++calls_->initialise;
  return script_.initStatus;
}

void FakeVisionSystem::Disconnect() { ++calls_->disconnect; }

int32_t FakeVisionSystem::CheckConnection() {
  ++calls_->connection;
  if (script_.connectFailures > 0) {
    --script_.connectFailures;
    return -1;
  }
  return 0;
}

int32_t FakeVisionSystem::StartMeasurement() {
  ++calls_->start;
  // A refused start leaves an earlier measurement and its poll count as they were.
  if (script_.startStatus < 0) return script_.startStatus;
  started_ = true;
  polls_ = 0;
  return script_.startStatus;
}

int32_t FakeVisionSystem::ReadResult(char* text, int32_t size, double* first, double* second) {
  // With no measurement running, the answer is the script's version; the outputs stay untouched
  // and no read is counted.
  if (!started_) return script_.version;
  double values[2] = {0, 0};
  const int32_t status = Read(text, size, values, 2);
  if (first != nullptr) *first = values[0];
  if (second != nullptr) *second = values[1];
  return status;
}

int32_t FakeVisionSystem::ReadResults(char* text, int32_t size, double* values, int32_t count) {
  if (!started_) return script_.version;
  return Read(text, size, values, count);
}

void FakeVisionSystem::Cancel() {
  ++calls_->cancel;
  started_ = false;
}

int32_t FakeVisionSystem::Read(char* text, int32_t size, double* values, int32_t count) {
  ++calls_->reads;
  CopyText(text, size, "");
  // With pollsBeforeReady at 2, two reads return 1 and the third ends the measurement, whatever
  // its outcome.
  if (polls_ < script_.pollsBeforeReady) {
    ++polls_;
    return 1;
  }
  started_ = false;
  // Starting again does not refill this count, so it spans measurements: 2 spoils the first two
  // that finish.
  if (invalidLeft_ > 0) {
    --invalidLeft_;
    CopyText(text, size, "Invalid response");
    return kVisionInvalidArgument;
  }
  if (script_.resultStatus < 0) {
    CopyText(text, size, script_.errorText);
    return script_.resultStatus;
  }
  for (int32_t i = 0; i < count && values != nullptr; ++i) {
    // Places beyond the scripted values get 0.
    values[i] = static_cast<std::size_t>(i) < script_.values.size() ? script_.values[static_cast<std::size_t>(i)] : 0.0;
  }
  return 0;
}

}  // namespace outside
