// The score server's database: one SQLite file that keeps every judged run (its request and
// answer as they crossed the wire) and every report mail (the outbox: no mail leaves the
// machine). One connection, used by one thread at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

struct ScoreStore
{
    sqlite3 *db = nullptr;
    std::mutex lock;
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

// Opens (creating when missing) the database file and its tables. False with a message when
// the file cannot be opened or is not a database.
bool Store_Open(ScoreStore *store, const std::string &path, std::string *error);
void Store_Close(ScoreStore *store);
// Adds a run; false when the database refused it.
bool Store_AddRun(ScoreStore *store, const std::string &cmd, const std::string &request,
                  const std::string &answer, int32_t rating, int32_t possible);
bool Store_AddMail(ScoreStore *store, const std::string &subject, const std::string &bodyHtml,
                   const std::string &bodyText);
// Rows of the table "runs" or "mails"; -1 for any other name.
int64_t Store_Count(ScoreStore *store, const std::string &table);
// The newest runs or mails first, at most limit.
std::vector<StoredRun> Store_ListRuns(ScoreStore *store, int32_t limit);
std::vector<StoredMail> Store_ListMails(ScoreStore *store, int32_t limit);
// One run's raw request body or answer body ("request" or "answer"); false when there is none.
bool Store_GetRunBytes(ScoreStore *store, int64_t id, const std::string &which, std::string *out);
bool Store_GetMail(ScoreStore *store, int64_t id, StoredMail *out);
