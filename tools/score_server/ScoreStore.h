// The score server's database: one SQLite file that keeps every judged run (its request and
// answer as they crossed the wire) and every report mail (the outbox: no mail leaves the
// machine), up to a limit of rows for each. The file keeps a write-ahead log: one connection
// writes, and every add is synced to the disk before it returns, while readers on connections
// of their own read the last committed rows without waiting for the writer. Adds that come
// while a commit is syncing wait for it and go to the disk together, in one commit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct StoreAddition; // an add waiting for its commit

struct ScoreStore
{
    std::string path;
    sqlite3 *db = nullptr; // the writer, used by the add that leads a commit
    int64_t runs = 0;      // rows, counted at the start and kept by the writer
    int64_t mails = 0;
    int64_t maxRuns = 0; // more are refused
    int64_t maxMails = 0;
    std::mutex lock;                      // guards what follows
    std::condition_variable committed;    // a commit has ended
    std::vector<StoreAddition *> waiting; // adds for the next commit
    bool committing = false;
    std::mutex readersLock;
    std::vector<sqlite3 *> readers; // reader connections not in use
};

enum class StoreAdd
{
    Stored,
    Full, // the table holds its limit of rows
    Failed
};

struct StoredRun
{
    int64_t id;
    std::string received; // UTC, "YYYY-MM-DD HH:MM:SS"
    std::string cmd;
    int32_t rating;
    int32_t possible;
};

struct StoredMail
{
    int64_t id;
    std::string received;
    std::string subject;
    std::string bodyHtml;
    std::string bodyText;
};

// Opens (creating when missing) the database file and its tables, keeping at most maxRuns
// runs and maxMails mails. False with a message when the file cannot be opened, is not a
// database or cannot keep a write-ahead log.
bool Store_Open(ScoreStore *store, const std::string &path, int64_t maxRuns, int64_t maxMails,
                std::string *error);
void Store_Close(ScoreStore *store);
// Adds a run, on the disk when it returns Stored; Full (nothing written) when the runs are at
// their limit.
StoreAdd Store_AddRun(ScoreStore *store, const std::string &cmd, const std::string &request,
                      const std::string &answer, int32_t rating, int32_t possible);
StoreAdd Store_AddMail(ScoreStore *store, const std::string &subject, const std::string &bodyHtml,
                       const std::string &bodyText);
// Rows of the table "runs" or "mails"; -1 for any other name.
int64_t Store_Count(ScoreStore *store, const std::string &table);
// The newest runs or mails first, at most limit.
std::vector<StoredRun> Store_ListRuns(ScoreStore *store, int32_t limit);
std::vector<StoredMail> Store_ListMails(ScoreStore *store, int32_t limit);
// One run's raw request body or answer body ("request" or "answer"); false when there is none.
bool Store_GetRunBytes(ScoreStore *store, int64_t id, const std::string &which, std::string *out);
bool Store_GetMail(ScoreStore *store, int64_t id, StoredMail *out);
