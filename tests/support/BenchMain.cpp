// Main of the benchmark programs: starts the engine core once, runs the benchmarks named on the
// command line (all by default) and shuts the memory manager down. A benchmark that finds a
// wrong answer stops with an error (State::SkipWithError); the program then exits non-zero, so
// that no figure of a run whose answers disagree passes for a result.
#include "core/Error.h"
#include "core/Memory.h"
#include "models/Material.h"
#include "startup/Engine.h"

#include "RunFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// Passes every run on to the reporter the command line asked for and notes the runs that
// ended in an error.
class ErrorCountingReporter : public benchmark::BenchmarkReporter
{
public:
    explicit ErrorCountingReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner)
        : inner_(std::move(inner))
    {
    }
    bool ReportContext(const Context &context) override { return inner_->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.error_occurred)
            {
                if (errors_++ == 0)
                    first_ = run.benchmark_name() + ": " + run.error_message;
            }
        inner_->ReportRuns(runs);
    }
    void Finalize() override { inner_->Finalize(); }
    int errors() const { return errors_; }
    const std::string &first() const { return first_; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> inner_;
    int errors_ = 0;
    std::string first_;
};

std::unique_ptr<benchmark::BenchmarkReporter> DisplayReporter(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--benchmark_format=json") == 0)
            return std::make_unique<benchmark::JSONReporter>();
    }
    return std::make_unique<benchmark::ConsoleReporter>(isatty(STDOUT_FILENO)
                                                            ? benchmark::ConsoleReporter::OO_Color
                                                            : benchmark::ConsoleReporter::OO_None);
}
} // namespace

int main(int argc, char **argv)
{
    RunFolder_Enter(argv[0]);
    bzInitRecord record = {};
    bz_InitEngine(&record);
    // Each benchmark opens the material library under the renderer it installs.
    bz_ReleaseMaterial(bz_GetDefaultMaterial());
    bzgNoFatalExit = 1;
    ErrorCountingReporter reporter(DisplayReporter(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bz_MemPools_DestroyAll();
    if (reporter.errors())
    {
        std::fprintf(stderr, "%d benchmark run(s) found a wrong answer; the first: %s\n",
                     reporter.errors(), reporter.first().c_str());
        return 1;
    }
    return 0;
}
