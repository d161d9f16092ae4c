/*
 * Keeps runs and mails in one SQLite file through a single writer connection and a pool of
 * query-only reader connections. Each add goes through Insert, which queues its StoreAddition
 * under the store's lock. The first caller that finds no commit under way takes the whole queue
 * and writes it in one transaction in CommitBatch, while the others wait on the condition variable
 * until their add is marked done. The row counts held in the store are checked against each
 * table's limit before every insert and are put back when a commit fails. Each read borrows a
 * Reader, which hands its connection back to the pool when it goes. Store_Open must succeed before
 * any other call.
 */
#include "ScoreStore.h"

#include <sqlite3.h>

#include <functional>

namespace
{
// IF NOT EXISTS lets an existing file be reopened with its rows kept.
const char *const kSchema = "CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY, "
                            "received TEXT NOT NULL, cmd TEXT NOT NULL, request BLOB NOT NULL, "
                            "answer BLOB NOT NULL, rating INTEGER, possible INTEGER);"
                            "CREATE TABLE IF NOT EXISTS mails(id INTEGER PRIMARY KEY, "
                            "received TEXT NOT NULL, subject TEXT NOT NULL, body_html TEXT NOT "
                            "NULL, body_text TEXT NOT NULL);"
                            // The scores page reads its columns from here alone: in the table
                            // its rating and possible lie beyond the run's bodies, a chain of
                            // overflow pages for every row.
                            "CREATE INDEX IF NOT EXISTS runs_list "
                            "ON runs(id, received, cmd, rating, possible);";

// A prepared statement that finalises itself.
struct Statement
{
    // Null when preparing failed; every caller checks it before stepping, and finalising a null
    // statement does nothing.
    sqlite3_stmt *s = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            s = nullptr;
    }
    ~Statement() { sqlite3_finalize(s); }
    void Text(int i, const std::string &v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go before the statement
        // is stepped.
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Blob(int i, const std::string &v)
    {
        sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    std::string Column(int i)
    {
        // Read as a blob, so text and blob columns both come back byte for byte, NULs included; a
        // NULL or zero-length value gives an empty string.
        const void *p = sqlite3_column_blob(s, i);
        return p ? std::string(static_cast<const char *>(p), sqlite3_column_bytes(s, i))
                 : std::string();
    }
};

// Counts a table's rows on the given connection; -1 when it cannot.
int64_t CountRows(sqlite3 *db, const std::string &table)
{
    // The table name is pasted into the SQL; its callers pass only "runs" or "mails".
    Statement st(db, ("SELECT COUNT(*) FROM " + table).c_str());
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(st.s, 0);
}

} // namespace

// One pending insert. CommitBatch writes result, and the leader of its commit sets done under the
// store's lock.
struct StoreAddition
{
    const char *table;
    int64_t *rows; // the writer's count of the table's rows
    int64_t limit;
    const char *sql;
    std::function<void(Statement &)> bind;
    StoreAdd result = StoreAdd::Failed;
    bool done = false;
};

namespace
{
// Writes a batch of adds in one transaction, each to a table of at most its limit of rows.
// When a count is at its limit the table is counted afresh first, so rows deleted by hand make
// room without a restart. The results stand once the commit is on the disk.
void CommitBatch(ScoreStore *store, const std::vector<StoreAddition *> &batch)
{
    // Kept so that a failed commit can put back the counts its inserts raised.
    const int64_t runs = store->runs, mails = store->mails;
    // IMMEDIATE takes the write lock at once. If it fails, the loop still runs and every add in
    // the batch stays Failed.
    bool ok = sqlite3_exec(store->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (StoreAddition *a : batch)
    {
        a->result = StoreAdd::Failed;
        if (!ok)
            continue;
        if (*a->rows >= a->limit)
        {
            // Example: with limit 20000 and a count of 20000 after five rows were deleted by hand,
            // the recount gives 19995, the insert goes ahead and the count becomes 19996.
            const int64_t counted = CountRows(store->db, a->table);
            if (counted < 0)
                continue;
            *a->rows = counted;
            if (*a->rows >= a->limit)
            {
                a->result = StoreAdd::Full;
                continue;
            }
        }
        Statement st(store->db, a->sql);
        if (!st.s)
            continue;
        a->bind(st);
        // A failed insert fails only its own add; the others in the batch are still committed.
        if (sqlite3_step(st.s) != SQLITE_DONE)
            continue;
        ++*a->rows;
        a->result = StoreAdd::Stored;
    }
    if (ok && sqlite3_exec(store->db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return;
    // Nothing of the batch reached the disk, so the counts are restored and every Stored is turned
    // to Failed.
    sqlite3_exec(store->db, "ROLLBACK", nullptr, nullptr, nullptr);
    store->runs = runs;
    store->mails = mails;
    for (StoreAddition *a : batch)
        if (a->result == StoreAdd::Stored)
            a->result = StoreAdd::Failed;
}

// Adds one row: waits for the commit under way to end, then either leads the next commit
// (with every add waiting by then) or finds its own add done by another's.
StoreAdd Insert(ScoreStore *store, StoreAddition *add)
{
    // Example: A leads a commit of [A]; B and C arrive meanwhile and wait. When it ends, whichever
    // of them wakes first takes [B, C] and commits both, and the other wakes to find its add done.
    std::unique_lock<std::mutex> hold(store->lock);
    store->waiting.push_back(add);
    while (!add->done)
    {
        if (store->committing)
        {
            store->committed.wait(hold);
            continue;
        }
        std::vector<StoreAddition *> batch;
        batch.swap(store->waiting);
        store->committing = true;
        // The lock is dropped while the commit syncs so that new adds can queue for the next
        // batch; the committing flag keeps a second leader out, so only one thread uses the writer
        // at a time.
        hold.unlock();
        CommitBatch(store, batch);
        hold.lock();
        store->committing = false;
        // Marked under the lock before the notify, so every waiter that wakes sees its result.
        for (StoreAddition *a : batch)
            a->done = true;
        store->committed.notify_all();
    }
    return add->result;
}

// A reader connection for one query, taken from the store's idle ones (or opened) and given
// back when it goes.
class Reader
{
public:
    explicit Reader(ScoreStore *store) : store_(store)
    {
        {
            std::lock_guard<std::mutex> hold(store->readersLock);
            if (!store->readers.empty())
            {
                db_ = store->readers.back();
                store->readers.pop_back();
                return;
            }
        }
        // Opened without CREATE and set query-only, so a reader neither makes a file nor writes.
        // On failure db_ stays null, which every caller checks.
        if (sqlite3_open_v2(store->path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
                SQLITE_OK ||
            sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        // Waits up to 5000 ms when the database is locked instead of failing at once.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Reader()
    {
        // Only a connection that opened goes back to the idle pool.
        if (!db_)
            return;
        std::lock_guard<std::mutex> hold(store_->readersLock);
        store_->readers.push_back(db_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    sqlite3 *db() const { return db_; }

private:
    ScoreStore *store_;
    sqlite3 *db_ = nullptr;
};
} // namespace

bool Store_Open(ScoreStore *store, const std::string &path, int64_t maxRuns, int64_t maxMails,
                std::string *error)
{
    sqlite3 *db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char *message = nullptr;
    // The log is synced at every commit: a run that was answered is on the disk.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr,
                          nullptr, &message);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &message);
    std::string mode;
    if (rc == SQLITE_OK)
    {
        Statement st(db, "PRAGMA journal_mode");
        if (st.s && sqlite3_step(st.s) == SQLITE_ROW)
            mode = st.Column(0);
    }
    const int64_t runs = rc == SQLITE_OK ? CountRows(db, "runs") : -1;
    const int64_t mails = rc == SQLITE_OK ? CountRows(db, "mails") : -1;
    if (rc != SQLITE_OK || mode != "wal" || runs < 0 || mails < 0)
    {
        *error = "the database " + path + " cannot be used: " +
                 (message           ? message
                  : !db             ? "no memory"
                  : rc != SQLITE_OK ? sqlite3_errmsg(db)
                  : mode != "wal"   ? "it cannot keep a write-ahead log"
                                    : sqlite3_errmsg(db));
        sqlite3_free(message);
        sqlite3_close(db);
        return false;
    }
    // The writer also waits up to 5000 ms for a lock.
    sqlite3_busy_timeout(db, 5000);
    store->path = path;
    store->db = db;
    store->runs = runs;
    store->mails = mails;
    store->maxRuns = maxRuns;
    store->maxMails = maxMails;
    return true;
}

void Store_Close(ScoreStore *store)
{
    // Closes only the idle readers in the pool.
    for (sqlite3 *reader : store->readers)
        sqlite3_close(reader);
    store->readers.clear();
    // The writer goes last: closing it folds the log back into the file.
    sqlite3_close(store->db);
    store->db = nullptr;
}

StoreAdd Store_AddRun(ScoreStore *store, const std::string &cmd, const std::string &request,
                      const std::string &answer, int32_t rating, int32_t possible)
{
    // The bind lambda captures the arguments by reference; they outlive it because Insert returns
    // only after the commit holding this add has ended.
    StoreAddition add = {"runs", &store->runs, store->maxRuns,
                         "INSERT INTO runs(received, cmd, request, answer, rating, possible) "
                         "VALUES(datetime('now'), ?1, ?2, ?3, ?4, ?5)",
                         [&](Statement &st)
                         {
                             st.Text(1, cmd);
                             st.Blob(2, request);
                             st.Blob(3, answer);
                             sqlite3_bind_int(st.s, 4, rating);
                             sqlite3_bind_int(st.s, 5, possible);
                         }};
    return Insert(store, &add);
}

StoreAdd Store_AddMail(ScoreStore *store, const std::string &subject, const std::string &bodyHtml,
                       const std::string &bodyText)
{
    StoreAddition add = {"mails", &store->mails, store->maxMails,
                         "INSERT INTO mails(received, subject, body_html, body_text) "
                         "VALUES(datetime('now'), ?1, ?2, ?3)",
                         [&](Statement &st)
                         {
                             st.Text(1, subject);
                             st.Text(2, bodyHtml);
                             st.Text(3, bodyText);
                         }};
    return Insert(store, &add);
}

int64_t Store_Count(ScoreStore *store, const std::string &table)
{
    // Checked before the name is pasted into the SQL.
    if (table != "runs" && table != "mails")
        return -1;
    Reader reader(store);
    return reader.db() ? CountRows(reader.db(), table) : -1;
}

std::vector<StoredRun> Store_ListRuns(ScoreStore *store, int32_t limit)
{
    std::vector<StoredRun> runs;
    Reader reader(store);
    if (!reader.db())
        return runs;
    // Reads only columns kept in the runs_list index, so the run's bodies are not read.
    Statement st(reader.db(), "SELECT id, received, cmd, rating, possible FROM runs "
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
    std::vector<StoredMail> mails;
    Reader reader(store);
    if (!reader.db())
        return mails;
    Statement st(reader.db(), "SELECT id, received, subject FROM mails ORDER BY id DESC LIMIT ?1");
    if (!st.s)
        return mails;
    sqlite3_bind_int(st.s, 1, limit);
    while (sqlite3_step(st.s) == SQLITE_ROW)
        mails.push_back({sqlite3_column_int64(st.s, 0), st.Column(1), st.Column(2), {}, {}});
    return mails;
}

bool Store_GetRunBytes(ScoreStore *store, int64_t id, const std::string &which, std::string *out)
{
    // Checked before the column name is pasted into the SQL.
    if (which != "request" && which != "answer")
        return false;
    Reader reader(store);
    if (!reader.db())
        return false;
    Statement st(reader.db(), ("SELECT " + which + " FROM runs WHERE id = ?1").c_str());
    if (!st.s)
        return false;
    sqlite3_bind_int64(st.s, 1, id);
    // An id with no row gives false and leaves out unchanged.
    if (sqlite3_step(st.s) != SQLITE_ROW)
        return false;
    *out = st.Column(0);
    return true;
}

bool Store_GetMail(ScoreStore *store, int64_t id, StoredMail *out)
{
    Reader reader(store);
    if (!reader.db())
        return false;
    Statement st(reader.db(),
                 "SELECT id, received, subject, body_html, body_text FROM mails WHERE id = ?1");
    if (!st.s)
        return false;
    sqlite3_bind_int64(st.s, 1, id);
    if (sqlite3_step(st.s) != SQLITE_ROW)
        return false;
    *out = {sqlite3_column_int64(st.s, 0), st.Column(1), st.Column(2), st.Column(3), st.Column(4)};
    return true;
}
