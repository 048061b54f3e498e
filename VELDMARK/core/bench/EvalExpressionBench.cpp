/*
 * Times veld::EvalExpression on fixed texts, from a bare number to a long mix of operators and
 * functions, each registered as its own benchmark.
 */
#include <benchmark/benchmark.h>

#include "VELDMARK/core/EvalExpression.h"

namespace {

void Evaluate(benchmark::State& state, const char* text) {
  int error = 0;
  for (auto _ : state) benchmark::DoNotOptimize(veld::EvalExpression(text, &error));
  // Tested after the loop, so the check adds nothing to the measured time.
  if (error != 0) state.SkipWithError("expression failed");
}

BENCHMARK_CAPTURE(Evaluate, number, "1234");
BENCHMARK_CAPTURE(Evaluate, axis_word, "12.5*2+0.125");
BENCHMARK_CAPTURE(Evaluate, condition, "1+1 = 2 AND 3 > 2");
BENCHMARK_CAPTURE(Evaluate, functions, "SQRT(SIN(RAD(30))^2+COS(RAD(30))^2)*ROUND(2.5)");
// The adjacent literals join into one text, so an operator must stand at each seam.
BENCHMARK_CAPTURE(
    Evaluate, longest,
    "1+2*3-4/5+6*(7-8)+9^2-10%3+SIN(0.5)+COS(0.5)+TAN(0.5)+SQRT(16)+ROUND(2.5)+INT(3.7)+"
    "FLOOR(1.5)+CEIL(1.5)+DEG(RAD(45))+(1 AND 1)+(0 OR 1)+NOT 0+(3>=3)+(2<=4)+(5!=4)+"
    "((((1+2)*3)-4)/5)+1E2-2E1+0.5*0.5+ASIN(0.5)+ACOS(0.5)+ATAN(1)+11+12+13+14+15");

}  // namespace
