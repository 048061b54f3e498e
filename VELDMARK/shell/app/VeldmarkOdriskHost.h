#pragma once
// The thinning worksheet in the program: its window owned by the main window, the application's
// run mode, the Run/Continue command and the running document's path. UI thread only.
#include "VELDMARK/tooling/odrisk/OdriskResults.h"

class CQOVA32App;
class VeldmarkHost;

class VeldmarkOdriskHost final : public veld::OdriskHost {
 public:
  VeldmarkOdriskHost(VeldmarkHost& host, CQOVA32App& app) : host_(host), app_(app) {}

  std::unique_ptr<veld::OdriskWorksheet> CreateWorksheet(veld::ProbeSampleSet& samples) override;
  std::string RunningProgramPath() override;

 private:
  VeldmarkHost& host_;
  CQOVA32App& app_;
};
