// The finish of a take with 1,000,000 marks (a script of distinct mark lines
// near the script size limit): its marks.json built and written, and the
// script of those marks read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services/output_file.h"
#include "take/take_outputs.h"
#include "take/take_script.h"

namespace take_marks_bench {

constexpr std::size_t MARKS = 1'000'000;

// Distinct names in an order that is not theirs (a stride through them),
// each reached a frame after the one before at 60 fps.
std::vector<std::pair<std::string, double>> million_marks() {
  std::vector<std::pair<std::string, double>> marks;
  marks.reserve(MARKS);
  for (std::size_t i = 0; i < MARKS; ++i)
    marks.emplace_back("mark" + std::to_string(i * 7919 % MARKS), static_cast<double>(i) / 60.0);
  return marks;
}

void BM_TakeMarksJsonMillion(benchmark::State& state) {
  const auto marks = million_marks();
  char tmpl[] = "/tmp/skorv-marks-bench-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(tmpl);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = app::marks_json(marks);
    bytes = text.size();
    benchmark::DoNotOptimize(app::files::replace_file(folder / "marks.json", text));
  }
  state.counters["marks"] = static_cast<double>(MARKS);
  state.counters["bytes"] = static_cast<double>(bytes);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_TakeMarksJsonMillion)->Unit(benchmark::kMillisecond);

void BM_TakeScriptMillionMarks(benchmark::State& state) {
  std::string script;
  for (const auto& [name, seconds] : million_marks()) script += "mark " + name + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(app::parse_take_script(script, 60));
  state.counters["bytes"] = static_cast<double>(script.size());
}
BENCHMARK(BM_TakeScriptMillionMarks)->Unit(benchmark::kMillisecond);

}  // namespace take_marks_bench
