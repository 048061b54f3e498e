// The worksheet's template language: fields, expressions, integers, escaping and the header page;
// the golden cases fill whole pages from fixture samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"
#include "VELDMARK/tooling/odrisk/ResultsTemplate.h"
#include "platform/testing/GoldenCases.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

// Dates and times of the pages are local: the tests read them in one zone.
class ResultsTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    savedZone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (savedZone_) setenv("TZ", savedZone_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> savedZone_;
};

// Sample 0 holds 1250..1254 ten-thousandths, sample 2 holds 10, 20, 30, 40, 51; sample 3 is
// current (a copy of sample 2 with point 0 at -14).
void FillFixture(ProbeSampleSet& set) {
  set.Reset(ProbePartStart{1700000000, ProbeFrame{0, false}, "/shop/Part <A>&B.nc"});
  for (int p = 0; p < 5; ++p) set.RecordValue(p, (1250 + p) / 10000.0, ProbeFrame{});
  set.SetCurrentSample(2);
  const double second[] = {10, 20, 30, 40, 51};
  for (int p = 0; p < 5; ++p) set.RecordValue(p, second[p] / 10000.0, ProbeFrame{});
  set.SetCurrentSample(3);
  set.RecordValue(0, -14 / 10000.0, ProbeFrame{});
  set.SetStatusMessage("Probe <ok>");
}

TEST_F(ResultsTemplate, FieldsAndExpressions) {
  ProbeSampleSet set;
  FillFixture(set);
  ResultsTemplateContext context;
  context.samples = &set;
  context.variable = [](int n, double* v) {
    if (n != 140) return false;
    *v = 7.9999996;
    return true;
  };
  context.forScreen = true;
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"@={{SMP0.0}+{SMP0.1}}", "2501"},
      {"@{SMP0.4}", "1254"},
      {"@{smp2.avg}", "30"},         // (10+20+30+40+51)/5 = 30.2
      {"@{SMP.AVG}", "25"},          // current sample 3: (-14+20+30+40+51)/5 = 25.4
      {"@{smp.0}", "-14"},
      {"@{SMP2}", ""},
      {"@{SMPx.1}", ""},
      {"@{SMP0.5}", ""},
      {"@{SMP9.0}", ""},
      {"@{SMP2.}", ""},
      {"[@{SAMPLESEL3}|@{samplesel2}]", "[selected|]"},
      {"@{CURSAMPLE} @{SAMPLESMASK}", "3 13"},
      {"@{#140} @{#141} @{#x}", "8  "},
      {"@{PARTPROGRAM}", "/shop/Part &lt;A&gt;&amp;B.nc"},
      {"@{STATUSMSG}", "Probe &lt;ok&gt;"},
      {"@{DATE} @{TIME}", "11/14/2023 10:13 PM"},
      {"@{NOSUCHFIELD}.", "."},
      {"mail@shop and @ alone", "mail@shop and @ alone"},
      {"@{SMP0.0} @{unclosed {x}", "1250 @{unclosed {x}"},
      {"@={{SMP0.0} / 0}", ""},
      {"@={ {#140} * 2 }", "16"},
      {"@={{SMP{CURSAMPLE}.0} - 1}", "-15"},  // inner braces give the name "SMP3.0"
  };
  for (const auto& c : cases) EXPECT_EQ(FillResultsTemplate(c.text, context), c.expected) << c.text;
}

TEST_F(ResultsTemplate, NestedNamesAreFilledFromTheInside) {
  ProbeSampleSet set;
  FillFixture(set);
  ResultsTemplateContext context;
  context.samples = &set;
  // {CURSAMPLE} inside a field name: SMP3.0 of the current sample.
  EXPECT_EQ(FillResultsTemplate("@{SMP{CURSAMPLE}.0}", context), "-14");
}

TEST_F(ResultsTemplate, IntegersMoveAMillionthAwayFromZeroThenTruncate) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.9999995, "3"},   {-1.4, "-1"}, {-2.9999995, "-3"}, {0.0, "0"},
               {1e12, ""},         {-1e12, ""},  {std::nan(""), ""}, {2147483647.0, "2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(FormatTemplateInteger(c.value), c.text) << c.value;
}

TEST_F(ResultsTemplate, TheHeaderIsFilledOneLevelDeepAndOnlyOnScreen) {
  ProbeSampleSet set;
  FillFixture(set);
  ResultsTemplateContext context;
  context.samples = &set;
  context.headerTemplate = "<h1>@{CURSAMPLE}@{HEADERHTML}</h1>";
  context.forScreen = true;
  EXPECT_EQ(FillResultsTemplate("[@{HEADERHTML}] @{STATUSMSG}", context), "[<h1>3</h1>] Probe &lt;ok&gt;");
  context.forScreen = false;
  EXPECT_EQ(FillResultsTemplate("[@{HEADERHTML}] @{STATUSMSG}", context), "[] ");
}

// Each folder under golden/worksheet/ is a case:
//   template.htm  the worksheet template
//   header.htm    optional: the header page; the page is then filled for the screen
//   samples.txt   lines of "part <epoch> <program>", "units inch|metric <work offset Z>",
//                 "current <sample>", "value <point> <z>", "status <text>", "var <n> <value>"
//   expected.htm  the filled page
TEST_F(ResultsTemplate, PagesFillAsReviewed) {
  vm::testing::ForEachGoldenCase(fs::path(VELD_ODRISK_GOLDEN_DIR) / "worksheet", [](const fs::path& folder) {
    ProbeSampleSet set;
    std::map<int, double> variables;
    ProbeFrame frame;
    std::istringstream lines(vm::testing::ReadGoldenFile(folder / "samples.txt"));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      std::string word;
      in >> word;
      if (word == "part") {
        long long epoch = 0;
        std::string program;
        in >> epoch >> std::ws;
        std::getline(in, program);
        set.Reset(ProbePartStart{static_cast<std::time_t>(epoch), frame, program});
      } else if (word == "units") {
        std::string units;
        in >> units >> frame.workOffsetZ;
        frame.metric = units == "metric";
      } else if (word == "current") {
        int sample = 0;
        in >> sample;
        set.SetCurrentSample(sample);
      } else if (word == "value") {
        int point = 0;
        double z = 0;
        in >> point >> z;
        set.RecordValue(point, z, frame);
      } else if (word == "status") {
        std::string text;
        std::getline(in >> std::ws, text);
        set.SetStatusMessage(text);
      } else if (word == "var") {
        int n = 0;
        double v = 0;
        in >> n >> v;
        variables[n] = v;
      } else if (!word.empty()) {
        ADD_FAILURE() << "unknown line: " << line;
      }
    }
    ResultsTemplateContext context;
    context.samples = &set;
    context.variable = [&variables](int n, double* v) {
      const auto it = variables.find(n);
      if (it == variables.end()) return false;
      *v = it->second;
      return true;
    };
    context.forScreen = fs::exists(folder / "header.htm");
    if (context.forScreen) context.headerTemplate = vm::testing::ReadGoldenFile(folder / "header.htm");
    vm::testing::ExpectGoldenFile(folder / "expected.htm",
                                  FillResultsTemplate(vm::testing::ReadGoldenFile(folder / "template.htm"), context));
  });
}

}  // namespace
}  // namespace veld
