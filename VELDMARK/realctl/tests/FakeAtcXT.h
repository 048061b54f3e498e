/*
 * Station and simple commands all pass through Sent, which logs the call's text and then looks up
 * the same text in results for the return value. FakeXTTooling owns one FakeAtcXT and lends out
 * its address, so a test scripts and inspects the changer through the tooling's own member. Tool
 * data flows one way: SetToolHeight writes to heights, while GetTool answers from tools, so a
 * stored height does not show up in a later GetTool.
 */
#pragma once
// A recording serial (XT) tool changer: records the commands program blocks send and answers each
// from a script; and tooling services that present it as the core's changer, with a tool-height
// sensor and a tool library of heights.

#include <map>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlServices.h"

namespace veld::testing {

class FakeAtcXT : public CtlSerialChanger {
 public:
  int SendStationCommand25(int station) override { return Sent("SendStationCommand25(" + std::to_string(station) + ")"); }
  int SendStationCommand26(int station) override { return Sent("SendStationCommand26(" + std::to_string(station) + ")"); }
  int SendSimpleCommand14() override { return Sent("SendSimpleCommand14"); }
  int SendSimpleCommand18() override { return Sent("SendSimpleCommand18"); }
  int SendSimpleCommand19() override { return Sent("SendSimpleCommand19"); }
  int SendSimpleCommand22() override { return Sent("SendSimpleCommand22"); }
  int SendSimpleCommand27() override { return Sent("SendSimpleCommand27"); }
  int SendSimpleCommand28() override { return Sent("SendSimpleCommand28"); }
  int SendSimpleCommand29() override { return Sent("SendSimpleCommand29"); }
  int SendSimpleCommand40() override { return Sent("SendSimpleCommand40"); }
  // Reading clears the error, so a second call returns 0. Unlike SetPendingError, this leaves no
  // entry in sent.
  int TakePendingError() override {
    const int old = pendingError;
    pendingError = 0;
    return old;
  }
  int SetPendingError(int value) override {
    const int old = pendingError;
    pendingError = value;
    sent.push_back("SetPendingError(" + std::to_string(value) + ")");
    return old;
  }

  std::vector<std::string> sent;
  std::map<std::string, int> results;  // by the recorded text; 0 when missing
  int pendingError = 0;

 private:
  // The text is logged before the lookup, so a command scripted to fail still appears in sent. The
  // argument is part of the key: a result for "SendStationCommand25(3)" does not affect station 4.
  int Sent(const std::string& text) {
    sent.push_back(text);
    auto it = results.find(text);
    return it == results.end() ? 0 : it->second;
  }
};

class FakeXTTooling : public CtlTooling {
 public:
  // The pointer stays owned by this object and must not outlive it; a null atc or a cleared
  // present flag means no serial changer.
  CtlSerialChanger* SerialChanger(CATC* atc) override { return atc != nullptr && present ? &changer : nullptr; }
  int StationCount(const CATC*) override { return stations; }
  bool GetSensorInfo(double position[3]) override {
    // The position is filled in even when the return value says that no sensor is defined.
    for (int i = 0; i < 3; ++i) position[i] = sensor[i];
    return sensorDefined;
  }
  bool GetToolSensorRecord(int tool, double offsets[2], double* orientation, bool* orient) override {
    auto it = toolRecords.find(tool);
    // For a tool without a record the output arguments stay untouched.
    if (it == toolRecords.end()) return false;
    offsets[0] = it->second.x;
    offsets[1] = it->second.y;
    *orientation = it->second.orientation;
    *orient = it->second.orient;
    return true;
  }
  bool IsSensorDefined() override { return sensorDefined; }
  void SetToolHeight(int tool, double height) override { heights[tool] = height; }
  bool GetTool(int number, CtlToolInfo* out) override {
    auto it = tools.find(number);
    if (it == tools.end()) return false;
    *out = it->second;
    return true;
  }

  struct SensorRecord {
    double x = 0;
    double y = 0;
    double orientation = 0;
    bool orient = false;
  };
  FakeAtcXT changer;
  bool present = true;
  int stations = 20;
  bool sensorDefined = false;
  double sensor[3] = {};
  std::map<int, SensorRecord> toolRecords;
  std::map<int, double> heights;
  std::map<int, CtlToolInfo> tools;
};

}  // namespace veld::testing
