#include "ScoreStore.h"

#include <sqlite3.h>

namespace
{
const char *const kSchema = "CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY, "
                            "received TEXT NOT NULL, cmd TEXT NOT NULL, request BLOB NOT NULL, "
                            "answer BLOB NOT NULL, rating INTEGER, possible INTEGER);"
                            "CREATE TABLE IF NOT EXISTS mails(id INTEGER PRIMARY KEY, "
                            "received TEXT NOT NULL, subject TEXT NOT NULL, body_html TEXT NOT "
                            "NULL, body_text TEXT NOT NULL);";

// A prepared statement that finalises itself.
struct Statement
{
    sqlite3_stmt *s = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            s = nullptr;
    }
    ~Statement() { sqlite3_finalize(s); }
    void Text(int i, const std::string &v)
    {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Blob(int i, const std::string &v)
    {
        sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    std::string Column(int i)
    {
        const void *p = sqlite3_column_blob(s, i);
        return p ? std::string(static_cast<const char *>(p), sqlite3_column_bytes(s, i))
                 : std::string();
    }
};

// Runs one insert under the lock, its values bound by bind.
template <typename Bind> bool Insert(ScoreStore *store, const char *sql, Bind bind)
{
    std::lock_guard<std::mutex> hold(store->lock);
    Statement st(store->db, sql);
    if (!st.s)
        return false;
    bind(st);
    return sqlite3_step(st.s) == SQLITE_DONE;
}
} // namespace

bool Store_Open(ScoreStore *store, const std::string &path, std::string *error)
{
    sqlite3 *db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char *message = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
    {
        *error = "the database " + path + " cannot be used: " +
                 (message ? message
                  : db    ? sqlite3_errmsg(db)
                          : "no memory");
        sqlite3_free(message);
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    store->db = db;
    return true;
}

void Store_Close(ScoreStore *store)
{
    sqlite3_close(store->db);
    store->db = nullptr;
}

bool Store_AddRun(ScoreStore *store, const std::string &cmd, const std::string &request,
                  const std::string &answer, int32_t rating, int32_t possible)
{
    return Insert(store,
                  "INSERT INTO runs(received, cmd, request, answer, rating, possible) "
                  "VALUES(datetime('now'), ?1, ?2, ?3, ?4, ?5)",
                  [&](Statement &st)
                  {
                      st.Text(1, cmd);
                      st.Blob(2, request);
                      st.Blob(3, answer);
                      sqlite3_bind_int(st.s, 4, rating);
                      sqlite3_bind_int(st.s, 5, possible);
                  });
}

bool Store_AddMail(ScoreStore *store, const std::string &subject, const std::string &bodyHtml,
                   const std::string &bodyText)
{
    return Insert(store,
                  "INSERT INTO mails(received, subject, body_html, body_text) "
                  "VALUES(datetime('now'), ?1, ?2, ?3)",
                  [&](Statement &st)
                  {
                      st.Text(1, subject);
                      st.Text(2, bodyHtml);
                      st.Text(3, bodyText);
                  });
}

int64_t Store_Count(ScoreStore *store, const std::string &table)
{
    if (table != "runs" && table != "mails")
        return -1;
    std::lock_guard<std::mutex> hold(store->lock);
    Statement st(store->db, ("SELECT COUNT(*) FROM " + table).c_str());
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(st.s, 0);
}

std::vector<StoredRun> Store_ListRuns(ScoreStore *store, int32_t limit)
{
    std::lock_guard<std::mutex> hold(store->lock);
    std::vector<StoredRun> runs;
    Statement st(store->db, "SELECT id, received, cmd, rating, possible FROM runs "
                            "ORDER BY id DESC LIMIT ?1");
    if (!st.s)
        return runs;
    sqlite3_bind_int(st.s, 1, limit);
    while (sqlite3_step(st.s) == SQLITE_ROW)
        runs.push_back({sqlite3_column_int64(st.s, 0), st.Column(1), st.Column(2),
                        sqlite3_column_int(st.s, 3), sqlite3_column_int(st.s, 4)});
    return runs;
}

std::vector<StoredMail> Store_ListMails(ScoreStore *store, int32_t limit)
{
    std::lock_guard<std::mutex> hold(store->lock);
    std::vector<StoredMail> mails;
    Statement st(store->db, "SELECT id, received, subject FROM mails ORDER BY id DESC LIMIT ?1");
    if (!st.s)
        return mails;
    sqlite3_bind_int(st.s, 1, limit);
    while (sqlite3_step(st.s) == SQLITE_ROW)
        mails.push_back({sqlite3_column_int64(st.s, 0), st.Column(1), st.Column(2), {}, {}});
    return mails;
}

bool Store_GetRunBytes(ScoreStore *store, int64_t id, const std::string &which, std::string *out)
{
    if (which != "request" && which != "answer")
        return false;
    std::lock_guard<std::mutex> hold(store->lock);
    Statement st(store->db, ("SELECT " + which + " FROM runs WHERE id = ?1").c_str());
    if (!st.s)
        return false;
    sqlite3_bind_int64(st.s, 1, id);
    if (sqlite3_step(st.s) != SQLITE_ROW)
        return false;
    *out = st.Column(0);
    return true;
}

bool Store_GetMail(ScoreStore *store, int64_t id, StoredMail *out)
{
    std::lock_guard<std::mutex> hold(store->lock);
    Statement st(store->db,
                 "SELECT id, received, subject, body_html, body_text FROM mails WHERE id = ?1");
    if (!st.s)
        return false;
    sqlite3_bind_int64(st.s, 1, id);
    if (sqlite3_step(st.s) != SQLITE_ROW)
        return false;
    *out = {sqlite3_column_int64(st.s, 0), st.Column(1), st.Column(2), st.Column(3), st.Column(4)};
    return true;
}
