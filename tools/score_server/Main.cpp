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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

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

template <typename T> bool Number(const char *text, long long low, long long high, T *out)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || errno || v < low || v > high)
        return false;
    *out = static_cast<T>(v);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    ScoreServerOptions options;
    options.database = "scores.db";
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage(("the option " + arg + " needs a value").c_str());
        const char *value = argv[++i];
        if (arg == "--reference")
            options.reference = value;
        else if (arg == "--database")
            options.database = value;
        else if (arg == "--host")
            options.host = value;
        else if (arg == "--port")
        {
            if (!Number(value, 0, 65535, &options.port))
                return Usage("the port is a number from 0 to 65535");
        }
        else if (arg == "--request-timeout-ms")
        {
            if (!Number(value, 1, 600000, &options.requestTimeoutMs))
                return Usage("the request time-out is 1 to 600000 ms");
        }
        else if (arg == "--read-timeout-ms")
        {
            if (!Number(value, 1, 600000, &options.readTimeoutMs))
                return Usage("the read time-out is 1 to 600000 ms");
        }
        else if (arg == "--workers")
        {
            if (!Number(value, 1, 256, &options.workers))
                return Usage("the workers are 1 to 256");
        }
        else if (arg == "--max-connections")
        {
            if (!Number(value, 1, 900, &options.maxConnections))
                return Usage("the connections are 1 to 900");
        }
        else if (arg == "--max-runs")
        {
            if (!Number(value, 0, 1000000000, &options.maxRuns))
                return Usage("the stored runs are 0 to 1000000000");
        }
        else if (arg == "--max-mails")
        {
            if (!Number(value, 0, 1000000000, &options.maxMails))
                return Usage("the stored mails are 0 to 1000000000");
        }
        else if (arg == "--fault")
        {
            if (!Server_ParseFault(value, &options.fault))
                return Usage("unknown fault mode");
        }
        else
            return Usage(("unknown option " + arg).c_str());
    }
    if (options.reference.empty())
        return Usage("no reference record (--reference FILE)");

    std::string error;
    ScoreServer *server = Server_Start(options, &error);
    if (!server)
    {
        std::fprintf(stderr, "score_server: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("score_server: listening on http://%s:%d/\n", options.host.c_str(),
                Server_Port(server));
    std::fflush(stdout);
    while (!gStop)
        usleep(100000);
    Server_Stop(server);
    return 0;
}
