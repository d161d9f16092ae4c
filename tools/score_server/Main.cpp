// score_server: the judging score server on its own.
//
//   score_server --reference FILE [--database FILE] [--host ADDRESS] [--port N] [--fault MODE]
//                [--request-timeout-ms N] [--read-timeout-ms N] [--workers N]
//                [--max-connections N] [--max-runs N] [--max-mails N]
//
// Prints "score_server: listening on http://HOST:PORT/" once it serves, then serves until
// SIGINT or SIGTERM.
#include "ScoreServer.h"

#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// Set only by OnSignal; the main loop polls it, which is why it is a volatile sig_atomic_t rather
// than a plain int.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

// Returns 2 so that main can return it directly as the exit status for every bad command line,
// distinct from 1 for a server that fails to start.
int Usage(const char *why)
{
    std::fprintf(
        stderr,
        "score_server: %s\n"
        "usage: score_server --reference FILE [--database FILE] [--host ADDRESS]\n"
        "                    [--port N (0 = a free one)] [--fault MODE]\n"
        "                    [--request-timeout-ms N] [--read-timeout-ms N] [--workers N]\n"
        "                    [--max-connections N] [--max-runs N] [--max-mails N]\n",
        why);
    return 2;
}

// Reads a whole number from low to high; false for any other text.
bool Number(const char *text, long long low, long long high, long long *out)
{
    char *end = nullptr;
    // strtoll leaves errno untouched on success, so it is cleared first; then ERANGE alone marks
    // an overflow. "12x" fails because end stops at 'x', and "" fails on *text.
    errno = 0;
    *out = std::strtoll(text, &end, 10);
    return *text && !*end && !errno && *out >= low && *out <= high;
}
} // namespace

int main(int argc, char **argv)
{
    ScoreServerOptions options;
    options.database = "scores.db";
    // The options that take a number: their range and where the number goes.
    const struct
    {
        const char *name;
        long long low, high;
        const char *range;
        int *asInt;
        int64_t *asInt64;
    } numbers[] = {
        {"--port", 0, 65535, "the port is a number from 0 to 65535", &options.port, nullptr},
        {"--request-timeout-ms", 1, 600000, "the request time-out is 1 to 600000 ms",
         &options.requestTimeoutMs, nullptr},
        {"--read-timeout-ms", 1, 600000, "the read time-out is 1 to 600000 ms",
         &options.readTimeoutMs, nullptr},
        {"--workers", 1, 256, "the workers are 1 to 256", &options.workers, nullptr},
        {"--max-connections", 1, 900, "the connections are 1 to 900", &options.maxConnections,
         nullptr},
        {"--max-runs", 0, 1000000000, "the stored runs are 0 to 1000000000", nullptr,
         &options.maxRuns},
        {"--max-mails", 0, 1000000000, "the stored mails are 0 to 1000000000", nullptr,
         &options.maxMails},
    };
    // Every option, even --fault, takes the next argument as its value, so i advances twice per
    // option and a trailing option with nothing after it is refused.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage(("the option " + arg + " needs a value").c_str());
        const char *value = argv[++i];
        const auto number = std::find_if(std::begin(numbers), std::end(numbers),
                                         [&](const auto &n) { return arg == n.name; });
        long long v = 0;
        // The numeric table is searched before the named options, so a name in both would be read
        // as a number.
        if (number != std::end(numbers))
        {
            if (!Number(value, number->low, number->high, &v))
                return Usage(number->range);
            // Each table entry sets exactly one of asInt and asInt64, and every asInt range fits
            // in an int.
            if (number->asInt)
                *number->asInt = static_cast<int>(v);
            else
                *number->asInt64 = v;
        }
        else if (arg == "--reference")
            options.reference = value;
        else if (arg == "--database")
            options.database = value;
        else if (arg == "--host")
            options.host = value;
        else if (arg == "--fault")
        {
            if (!Server_ParseFault(value, &options.fault))
                return Usage("unknown fault mode");
        }
        else
            return Usage(("unknown option " + arg).c_str());
    }
    // Checked after the loop, so --reference may appear anywhere on the line.
    if (options.reference.empty())
        return Usage("no reference record (--reference FILE)");

    std::string error;
    ScoreServer *server = Server_Start(options, &error);
    if (!server)
    {
        std::fprintf(stderr, "score_server: %s\n", error.c_str());
        return 1;
    }
    // The handlers are installed only once the server runs; a signal before then ends the process
    // the default way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Server_Port is printed rather than options.port, so --port 0 reports the port actually
    // chosen; the flush lets a reader on a pipe see the line at once.
    std::printf("score_server: listening on http://%s:%d/\n", options.host.c_str(),
                Server_Port(server));
    std::fflush(stdout);
    // Polling every 100 ms means a stop begins at most about 0.1 s after the signal.
    while (!gStop)
        usleep(100000);
    Server_Stop(server);
    return 0;
}
