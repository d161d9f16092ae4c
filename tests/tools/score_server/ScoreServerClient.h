// A client of the score server for its tests and its load program: sample uploads, a raw HTTP
// exchange on loopback byte for byte as a client sends it, and the server's program started on
// its own.
#pragma once

#include "ScoreServer.h"

#include "ScoreRecordSamples.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// The reference the tests judge against; the judging tests work out their figures from it.
inline const char *const kTestReference = R"(# test reference
[CASUALTIES]
0 2 1000
1 0 500
2 1 300
3 3 200

[SHOT]
timing 226.0 2.0 12.0 300
path 0 0 Neck 0.0 0.5 0.0 600 200 0.25 1.25
path 2 0 Neck 0.0 -0.5 0.0 100 0 0.0 0.0

[SHOT]
timing 240.0 0.0 10.0 100
path 4 -1 Body 0 0 0 50 40 0.0 1.0

[PENALTY]
250
)";

// A record with the CRC word as given (0 or sealed) as a form's "data" letters.
inline std::string Letters(ScoreResult r, bool seal)
{
    r.crc = 0;
    std::string bytes = ScoreWire(r);
    if (seal)
        ScoreRecord_Seal(reinterpret_cast<uint8_t *>(bytes.data()));
    return Wire_EncodeLetters(bytes);
}

inline std::string ScoreBody(const ScoreResult &r, const char *cmd = "score", bool seal = false)
{
    return std::string("cmd=") + cmd + "&data=" + Letters(r, seal);
}

inline ScoreResult SampleRun(unsigned start)
{
    ScoreRecordSamples samples(start);
    ScoreResult r;
    samples.Random(&r);
    return r;
}

struct RawAnswer
{
    int status = 0;      // 0 when no status line came
    std::string headers; // the head, status line included
    std::string body;
    bool closed = false; // the server closed the connection
};

// Connects to 127.0.0.1:port; -1 on failure.
inline int ConnectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Reads until the server closes or waitMs pass without data.
inline RawAnswer ReadAnswer(int fd, int waitMs)
{
    RawAnswer answer;
    std::string all;
    char piece[65536];
    for (;;)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
        {
            answer.closed = true;
            break;
        }
        all.append(piece, static_cast<size_t>(n));
    }
    const size_t head = all.find("\r\n\r\n");
    answer.headers = all.substr(0, head);
    answer.body = head == std::string::npos ? std::string() : all.substr(head + 4);
    if (all.compare(0, 5, "HTTP/") == 0 && all.size() > 12)
        answer.status = std::atoi(all.c_str() + 9);
    return answer;
}

// Sends a whole request (send errors are ignored: a server may close early) and reads the
// answer.
inline RawAnswer Exchange(int port, const std::string &request, int waitMs = 5000)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return {};
    size_t sent = 0;
    while (sent < request.size())
    {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    RawAnswer answer = ReadAnswer(fd, waitMs);
    close(fd);
    return answer;
}

inline std::string PostRequest(const std::string &path, const std::string &body)
{
    return "POST " + path + " HTTP/1.0\r\nContent-type: application/x-www-form-urlencoded\r\n" +
           "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string GetRequest(const std::string &path)
{
    return "GET " + path + " HTTP/1.0\r\n\r\n";
}

// Starts a program with its output and errors on a pipe (*out, the reading end); false when it
// cannot start.
inline bool SpawnProgram(std::vector<std::string> args, pid_t *pid, int *out)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const bool started = posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    *out = pipeFds[0];
    if (!started)
        close(pipeFds[0]);
    return started;
}

// One line of a program's output, its newline kept; what came when a minute passes first.
inline std::string ReadLine(int fd)
{
    std::string line;
    char c;
    pollfd p = {fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0 && read(fd, &c, 1) == 1)
        line += c;
    return line;
}

// The port of a score server program from its first line, "score_server: listening on
// http://127.0.0.1:PORT/"; 0 when the line is not that.
inline int ListeningPort(const std::string &line)
{
    const std::string prefix = "score_server: listening on http://127.0.0.1:";
    return line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : 0;
}
