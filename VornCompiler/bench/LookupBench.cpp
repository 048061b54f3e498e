// Name lookup, the compiler's innermost loop: a statement inside a Sub looks names up through
// the Sub, "ParentTask" and the predefined task, whose tables hold 10,000 names each (grown
// under the default hash options). Reports lookups per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VornCompiler/ProgramTree.h"

namespace {

using namespace vm::compiler;

void Declare(CScope& scope, const std::string& name, CCompiler& compiler) {
  auto variable = std::make_unique<CVariable>(&scope, 1, name);
  CVariable* raw = variable.get();
  scope.Append(std::move(variable));
  scope.Insert(raw, compiler);
}

void BM_Lookup(benchmark::State& state) {
  CCompiler compiler;
  CProgram& program = compiler.Program();
  CTask& user = *program.OutermostTask();
  CTask& predefined = *program.PredefinedTask();
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    names.push_back("Predefined_Name" + std::to_string(i));
    Declare(predefined, names.back(), compiler);
    names.push_back("userVariable" + std::to_string(i));
    Declare(user, names.back(), compiler);
  }
  auto sub = std::make_unique<CSubroutine>(&user, 1, "Work");
  CSubroutine* work = sub.get();
  user.Append(std::move(sub));
  for (int i = 0; i < 20; ++i) Declare(*work, "local" + std::to_string(i), compiler);
  auto statement = std::make_unique<CReturn>(work, 2);
  CReturn* context = statement.get();
  work->Append(std::move(statement));
  names.push_back("LOCAL7");
  names.push_back("missing_name");

  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += Lookup(context, names[i], true) != nullptr ? 1 : 0;
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup);

}  // namespace
