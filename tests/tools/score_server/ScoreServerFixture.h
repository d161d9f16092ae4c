// The score server started in the test's own process on a free loopback port, with a real
// SQLite file and a reference record in a fresh folder.
#pragma once

#include "ScoreServer.h"
#include "ScoreServerClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Each test gets its own folder, database file and server. Tests reach the server only through
// port_ and the store counts, so a test that replaces the server must go through Start or Restart
// to keep port_ current.
class ScoreServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, and a fatal failure here ends SetUp before a
        // server starts.
        char pattern[] = "/tmp/score_server_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        WriteFile(Path("reference.txt"), kTestReference);
        Start();
    }
    void TearDown() override
    {
        // The server is stopped before the folder is removed, and remove_all reports errors into
        // ignored rather than throwing.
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
        // Port 0 lets the system choose a free port, which Start reads back with Server_Port.
        o.port = 0;
        o.database = Path("scores.db");
        o.reference = Path("reference.txt");
        return o;
    }
    void Start() { Start(Options()); }
    void Start(const ScoreServerOptions &options)
    {
        std::string error;
        server_ = Server_Start(options, &error);
        // ASSERT_NE leaves only Start itself, so a caller such as Restart carries on with server_
        // null.
        ASSERT_NE(server_, nullptr) << error;
        port_ = Server_Port(server_);
    }
    void Restart() { Restart(Options()); }
    void Restart(const ScoreServerOptions &options)
    {
        // The database path stays the same, so rows written before the restart are still there
        // after it. The port may change, and Start updates port_.
        Server_Stop(server_);
        server_ = nullptr;
        Start(options);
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
