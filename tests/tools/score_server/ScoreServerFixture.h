// The score server started in the test's own process on a free loopback port, with a real
// SQLite file and a reference record in a fresh folder, and a raw HTTP exchange with it.
#pragma once

#include "ScoreServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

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

class ScoreServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/score_server_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        WriteFile(Path("reference.txt"), kTestReference);
        Start();
    }
    void TearDown() override
    {
        Server_Stop(server_);
        server_ = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    static void WriteFile(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    ScoreServerOptions Options() const
    {
        ScoreServerOptions o;
        o.port = 0;
        o.database = Path("scores.db");
        o.reference = Path("reference.txt");
        return o;
    }
    void Start()
    {
        std::string error;
        server_ = Server_Start(Options(), &error);
        ASSERT_NE(server_, nullptr) << error;
        port_ = Server_Port(server_);
    }
    void Restart()
    {
        Server_Stop(server_);
        server_ = nullptr;
        Start();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int64_t Runs() { return Store_Count(Server_Store(server_), "runs"); }
    int64_t Mails() { return Store_Count(Server_Store(server_), "mails"); }
    RawAnswer Post(const std::string &path, const std::string &body)
    {
        return Exchange(port_, PostRequest(path, body));
    }
    RawAnswer Get(const std::string &path) { return Exchange(port_, GetRequest(path)); }

    std::string dir_;
    ScoreServer *server_ = nullptr;
    int port_ = 0;
};
