// The score server under load: eight clients post runs as fast as they are answered while a
// ninth views the scores page every 10 ms, against a fresh database file on disk. Gives the
// posts answered a second and the page's times during the burst (median, 99th centile and
// slowest), and the posts' own median time; with no posting clients, the page's times alone.
#include "ScoreServerClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Centile(std::vector<double> times, double fraction)
{
    if (times.empty())
        return 0.0;
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, static_cast<size_t>(fraction * times.size()))];
}

void BM_UploadBurstWithPageViews(benchmark::State &state)
{
    const int clients = static_cast<int>(state.range(0));
    const auto burst = std::chrono::seconds(3);
    char pattern[] = "score_server_bench_XXXXXX"; // in the working folder: on a disk
    if (!mkdtemp(pattern))
        return state.SkipWithError("cannot make a folder");
    const std::string dir = pattern;
    std::ofstream(dir + "/reference.txt") << kTestReference;
    ScoreServerOptions options;
    options.port = 0;
    options.database = dir + "/scores.db";
    options.reference = dir + "/reference.txt";
    std::string error;
    ScoreServer *server = Server_Start(options, &error);
    if (!server)
        return state.SkipWithError(error.c_str());
    const int port = Server_Port(server);
    // The uploads are made before the clock starts.
    std::vector<std::string> uploads;
    for (unsigned i = 0; i < 64; ++i)
        uploads.push_back(PostRequest("/score.aspx", ScoreBody(SampleRun(500 + i))));

    std::atomic<int> posted{0}, failed{0};
    std::mutex lock;
    std::vector<double> pageMs, postMs;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back(
                [&, c]
                {
                    std::vector<double> mine;
                    for (size_t k = static_cast<size_t>(c); Clock::now() - start < burst; k += 7)
                    {
                        const Clock::time_point t = Clock::now();
                        const int status = Exchange(port, uploads[k % uploads.size()]).status;
                        mine.push_back(Ms(t));
                        ++(status == 200 ? posted : failed);
                    }
                    std::lock_guard<std::mutex> hold(lock);
                    postMs.insert(postMs.end(), mine.begin(), mine.end());
                });
        threads.emplace_back(
            [&]
            {
                std::vector<double> mine;
                while (Clock::now() - start < burst)
                {
                    const Clock::time_point t = Clock::now();
                    failed += Exchange(port, GetRequest("/")).status != 200;
                    mine.push_back(Ms(t));
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                std::lock_guard<std::mutex> hold(lock);
                pageMs = std::move(mine);
            });
        for (std::thread &t : threads)
            t.join();
        state.SetIterationTime(Ms(start) / 1000.0);
    }
    Server_Stop(server);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (failed > 0)
        return state.SkipWithError("a post or a page was not answered 200");
    const double seconds = std::chrono::duration<double>(burst).count();
    state.counters["posts_per_s"] = posted / seconds / static_cast<double>(state.iterations());
    state.counters["post_ms_median"] = Centile(postMs, 0.5);
    state.counters["page_ms_median"] = Centile(pageMs, 0.5);
    state.counters["page_ms_p99"] = Centile(pageMs, 0.99);
    state.counters["page_ms_max"] = Centile(pageMs, 1.0);
    state.counters["pages"] = static_cast<double>(pageMs.size());
}
BENCHMARK(BM_UploadBurstWithPageViews)
    ->Arg(0)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
