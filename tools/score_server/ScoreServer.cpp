/*
 * Runs an HTTP server on cpp-httplib that answers score and mail form posts and shows what it
 * stored. Routes registers two POST form pages, which read their body through ReadRequestForm.
 * ScorePage decodes a letter-encoded score record, judges it against the loaded reference, stores
 * the request and the answer, and returns the resealed record; MailPage stores a mail. GET pages
 * list and show stored runs and mails. A fault value, read atomically on each request and
 * changeable while running, alters or withholds answers. Server_Start loads the reference and
 * opens the store before starting the gate, and Server_Stop wakes held requests before stopping
 * the gate and closing the store.
 */
#include "ScoreServer.h"

#include "RequestGate.h"
#include "core/Ascii.h"
#include "core/Bytes.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <regex>
#include <strings.h>
#include <vector>

// Shared by every handler through a pointer captured in Routes.
struct ScoreServer
{
    ScoreServerOptions options;
    JudgeReference reference;
    ScoreStore store;
    GateRoutes http;
    RequestGate *gate = nullptr;
    // Atomic so that Server_SetFault can change it while worker threads read it.
    std::atomic<ServerFault> fault{ServerFault::None};
    // Held and dripping answers end when the server stops.
    std::mutex stopLock;
    std::condition_variable stopSignal;
    // Guarded by stopLock. Once set it is never cleared, so every later Hold returns false at
    // once.
    bool stopping = false;
};

namespace
{
constexpr const char *kText = "text/plain; charset=utf-8";
constexpr const char *kHtml = "text/html; charset=utf-8";
// Reports are the players' own texts: shown with their inline styles, never with scripts,
// frames, forms or anything fetched.
constexpr const char *kReportPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; form-action 'none'; "
    "frame-ancestors 'none'; sandbox";
// The most rows a listing page shows.
constexpr int32_t kListRows = 200;
// The pause, in milliseconds, of each Hold inside a dripping answer.
constexpr int kDripMs = 20;

// Sets the status and a one-line text body "error: why".
void Refuse(httplib::Response &res, int status, const std::string &why)
{
    res.status = status;
    res.set_content("error: " + why + "\n", kText);
}

// The text of an error answer that the library made without one.
const char *ErrorText(int status)
{
    switch (status)
    {
    case 400: return "the request cannot be read";
    case 404: return "no such page";
    case 405: return "the page does not take this method";
    case 413: return "the request is too large";
    case 414: return "the address is too long";
    case 416: return "no such range";
    case 503: return "the server cannot answer now";
    default: return "the request failed";
    }
}

// The refusal of a page whose rows are at their limit.
void RefuseFull(httplib::Response &res, const char *what, int64_t limit)
{
    Refuse(res, 507,
           "the server holds " + std::to_string(limit) + " " + what +
               ", as many as it keeps; it takes no more");
}

// True when the request's body is a form: its type application/x-www-form-urlencoded, with or
// without parameters.
bool IsForm(const httplib::Request &req)
{
    std::string type = req.get_header_value("Content-Type");
    // Drops the parameters after ';' and trims spaces and tabs, so "
    // Application/X-WWW-Form-Urlencoded ; charset=utf-8" still matches through the
    // case-insensitive compare.
    type = type.substr(0, type.find(';'));
    const size_t from = type.find_first_not_of(" \t"), to = type.find_last_not_of(" \t");
    // An all-blank type leaves from at npos, which gives an empty string that fails the compare.
    type = from == std::string::npos ? std::string() : type.substr(from, to + 1 - from);
    return strcasecmp(type.c_str(), "application/x-www-form-urlencoded") == 0;
}

// Waits up to ms; false once the server is stopping.
bool Hold(ScoreServer *server, int ms)
{
    std::unique_lock<std::mutex> lock(server->stopLock);
    // The predicate is checked before any wait, so once stopping is set this returns false at
    // once. It returns true only when the full ms passed with stopping unset.
    return !server->stopSignal.wait_for(lock, std::chrono::milliseconds(ms),
                                        [server] { return server->stopping; });
}

// The faults that end a request before its page works: true when the answer is made.
bool AnswerCommonFault(ScoreServer *server, httplib::Response &res)
{
    const ServerFault fault = server->fault.load();
    if (fault == ServerFault::NotFound)
    {
        Refuse(res, 404, "no such page");
        return true;
    }
    if (fault == ServerFault::Silent)
    {
        // Holds the request in steps of one second until Server_Stop sets stopping, and only then
        // answers 503.
        while (Hold(server, 1000))
        {
        }
        Refuse(res, 503, "stopping");
        return true;
    }
    return false;
}

// Reads the request body through the content reader (the library's own reading of a form
// body stops far short of a report mail) and splits it into its fields.
bool ReadRequestForm(ScoreServer *server, const httplib::Request &req, httplib::Response &res,
                     const httplib::ContentReader &reader, std::string *body,
                     std::map<std::string, std::string> *fields)
{
    const size_t limit = server->options.maxBody;
    if (!IsForm(req))
    {
        Refuse(res, 415, "the body must be application/x-www-form-urlencoded");
        return false;
    }
    // Refuses by the declared length before reading any of the body. A body that declares less is
    // still bounded by the callback below.
    if (req.get_header_value<uint64_t>("Content-Length") > limit)
    {
        Refuse(res, 413, "the request is larger than " + std::to_string(limit) + " bytes");
        return false;
    }
    const bool read = reader(
        [body, limit](const char *data, size_t length)
        {
            body->append(data, length);
            // Returning false stops the reader once the body passes the limit, so at most one
            // chunk past it is held.
            return body->size() <= limit;
        });
    // The size is tested before the reader's result, because a read stopped by the callback also
    // returns false; this order answers 413 rather than 400 for an oversized body.
    if (body->size() > limit)
    {
        Refuse(res, 413, "the request is larger than " + std::to_string(limit) + " bytes");
        return false;
    }
    if (!read)
    {
        Refuse(res, 400, "the request body could not be read");
        return false;
    }
    std::string error;
    // Duplicate or nameless fields make the whole form fail.
    if (!Wire_ParseForm(*body, fields, &error))
    {
        Refuse(res, 400, error);
        return false;
    }
    return true;
}

// A required field; refuses the request when it is missing.
const std::string *Field(const std::map<std::string, std::string> &fields, const char *name,
                         httplib::Response &res)
{
    // The returned pointer points into the map and is valid only while fields lives.
    auto it = fields.find(name);
    if (it != fields.end())
        return &it->second;
    Refuse(res, 400, std::string("the field \"") + name + "\" is missing");
    return nullptr;
}

void ScorePage(ScoreServer *server, const std::string &request,
               const std::map<std::string, std::string> &fields, httplib::Response &res)
{
    const std::string *cmd = Field(fields, "cmd", res);
    // The lookups are chained so that only the first missing field is refused; a second Refuse
    // would overwrite the first.
    const std::string *data = cmd ? Field(fields, "data", res) : nullptr;
    if (!data)
        return;
    if (*cmd != "score" && *cmd != "practice")
        return Refuse(res, 400, "unknown cmd \"" + *cmd + "\"");
    // The length is checked before decoding, so a wrong-sized record never reaches
    // ScoreRecord_Read.
    if (data->size() != SCORE_RECORD_LETTERS)
        return Refuse(res, 400,
                      "data must be " + std::to_string(SCORE_RECORD_LETTERS) + " letters, not " +
                          std::to_string(data->size()));
    std::string bytes;
    if (!Wire_DecodeLetters(*data, &bytes))
        return Refuse(res, 400, "data holds characters other than the letters a-p");
    const uint8_t *wire = reinterpret_cast<const uint8_t *>(bytes.data());
    // The CRC is checked only when the little-endian word at byte 8 is non-zero.
    if (bz_GetU32LE(wire + 8) != 0 && !ScoreRecord_CrcMatches(wire))
        return Refuse(res, 400, "bad CRC");
    // Faults apply only after the request is valid, so a malformed request still gets its 400
    // under the NotFound or Silent faults.
    if (AnswerCommonFault(server, res))
        return;

    ScoreResult record;
    ScoreRecord_Read(wire, static_cast<uint32_t>(bytes.size()), &record);
    // Changes only the points fields; ScoreRecord_Write and then ScoreRecord_Seal turn the record
    // back into answer bytes.
    Judge_Score(server->reference, &record);
    std::string answer(SCORE_RECORD_BYTES, '\0');
    uint8_t *out = reinterpret_cast<uint8_t *>(answer.data());
    ScoreRecord_Write(&record, out);
    ScoreRecord_Seal(out);
    // Loaded again, so it can differ from the value AnswerCommonFault saw.
    const ServerFault fault = server->fault.load();
    // These changes come after sealing, so they survive into the answer: one byte dropped, one
    // zero byte added, or the low bit of byte 8 flipped.
    if (fault == ServerFault::Short)
        answer.pop_back();
    else if (fault == ServerFault::Long)
        answer.push_back('\0');
    else if (fault == ServerFault::BadCrc)
        answer[8] = static_cast<char>(answer[8] ^ 1);
    const std::string body = "data=" + Wire_EncodeLetters(answer) + "\r\n";
    // Stores the raw request body and the exact answer body, including any fault change.
    const StoreAdd added =
        Store_AddRun(&server->store, *cmd, request, body, record.rating, record.ratingPossible);
    // A full store answers 507, and no answer body is sent.
    if (added == StoreAdd::Full)
        return RefuseFull(res, "runs", server->options.maxRuns);
    if (added != StoreAdd::Stored)
        return Refuse(res, 500, "the run could not be stored");
    res.set_content(body, kText);
    // Hands the gate a pause callback; each call waits kDripMs and returns false once the server
    // stops.
    if (fault == ServerFault::Drip)
        GateRoutes::DripAnswer([server] { return Hold(server, kDripMs); });
}

// The raw request body is not used here.
void MailPage(ScoreServer *server, const std::string &,
              const std::map<std::string, std::string> &fields, httplib::Response &res)
{
    const std::string *cmd = Field(fields, "cmd", res);
    if (!cmd)
        return;
    if (*cmd != "send_mail")
        return Refuse(res, 400, "unknown cmd \"" + *cmd + "\"");
    const std::string *subject = Field(fields, "subject", res);
    const std::string *html = subject ? Field(fields, "body_html", res) : nullptr;
    // Chained like ScorePage, so only the first missing field is refused.
    const std::string *text = html ? Field(fields, "body_text", res) : nullptr;
    if (!text)
        return;
    // Only the subject is checked for UTF-8; the two bodies arrive letter-encoded and are stored
    // as the bytes they decode to.
    if (!Wire_IsUtf8(*subject))
        return Refuse(res, 400, "the subject is not UTF-8");
    std::string bodyHtml, bodyText;
    if (!Wire_DecodeLetters(*html, &bodyHtml) || !Wire_DecodeLetters(*text, &bodyText))
        return Refuse(res, 400, "a body holds characters other than the letters a-p");
    if (AnswerCommonFault(server, res))
        return;
    const StoreAdd added = Store_AddMail(&server->store, *subject, bodyHtml, bodyText);
    if (added == StoreAdd::Full)
        return RefuseFull(res, "mails", server->options.maxMails);
    if (added != StoreAdd::Stored)
        return Refuse(res, 500, "the mail could not be stored");
    const ServerFault fault = server->fault.load();
    // The fault value picks the reply text; without a mail fault the reply is "data=SENT".
    res.set_content(fault == ServerFault::MailLower   ? "data=sent\r\n"
                    : fault == ServerFault::MailSpace ? "data=SENT%20\r\n"
                                                      : "data=SENT\r\n",
                    kText);
}

std::string PageHead(const std::string &title)
{
    // The title is escaped where it appears both in the title element and in the heading.
    return "<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>" + Wire_EscapeHtml(title) +
           "</title></head><body>\n<p><a href='/'>Scores</a> | <a href='/outbox'>Outbox</a></p>\n"
           "<h1>" +
           Wire_EscapeHtml(title) + "</h1>\n";
}

void ScoresList(ScoreServer *server, httplib::Response &res)
{
    std::string page = PageHead("Scores");
    page += "<table border='1'>\n<tr><th>Run</th><th>Received (UTC)</th><th>Kind</th>"
            "<th>Rating</th><th>Possible</th><th>Request</th><th>Answer</th></tr>\n";
    // Shows at most kListRows rows. Stored texts are escaped, while ids and numbers are written as
    // they are.
    for (const StoredRun &r : Store_ListRuns(&server->store, kListRows))
    {
        const std::string id = std::to_string(r.id);
        page += "<tr><td>" + id + "</td><td>" + Wire_EscapeHtml(r.received) + "</td><td>" +
                Wire_EscapeHtml(r.cmd) + "</td><td>" + std::to_string(r.rating) + "</td><td>" +
                std::to_string(r.possible) + "</td><td><a href='/runs/" + id +
                "/request'>request</a></td><td><a href='/runs/" + id +
                "/answer'>answer</a></td></tr>\n";
    }
    page += "</table>\n</body></html>\n";
    res.set_content(page, kHtml);
}

void OutboxList(ScoreServer *server, httplib::Response &res)
{
    std::string page = PageHead("Outbox");
    page += "<table border='1'>\n<tr><th>Mail</th><th>Received (UTC)</th><th>Subject</th>"
            "<th>Text</th></tr>\n";
    for (const StoredMail &m : Store_ListMails(&server->store, kListRows))
    {
        const std::string id = std::to_string(m.id);
        page += "<tr><td>" + id + "</td><td>" + Wire_EscapeHtml(m.received) +
                "</td><td><a href='/outbox/" + id + "'>" + Wire_EscapeHtml(m.subject) +
                "</a></td><td><a href='/outbox/" + id + "/text'>text</a></td></tr>\n";
    }
    page += "</table>\n</body></html>\n";
    res.set_content(page, kHtml);
}

int64_t IdOf(const httplib::Request &req)
{
    // The route patterns allow at most 18 digits, so the value stays below the int64_t limit of
    // about 9.2e18 and strtoll cannot overflow.
    return std::strtoll(req.matches[1].str().c_str(), nullptr, 10);
}

// The pages read with GET, by the patterns of their addresses.
const char *const kGetPages[] = {"/", "/outbox", R"(/outbox/(\d{1,18}))",
                                 R"(/outbox/(\d{1,18})/text)",
                                 R"(/runs/(\d{1,18})/(request|answer))"};

void Routes(ScoreServer *server)
{
    httplib::Server &h = server->http;
    using FormPage = void (*)(ScoreServer *, const std::string &,
                              const std::map<std::string, std::string> &, httplib::Response &);
    // Both form pages share one handler shape. Taking a ContentReader leaves the reading of the
    // body to ReadRequestForm.
    for (const auto &[path, page] :
         {std::pair<const char *, FormPage>{"/score.aspx", ScorePage}, {"/email.aspx", MailPage}})
        h.Post(path,
               [server, page](const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader)
               {
                   std::string request;
                   std::map<std::string, std::string> fields;
                   if (ReadRequestForm(server, req, res, reader, &request, &fields))
                       page(server, request, fields, res);
               });
    // A GET on a form page answers 405 with an Allow header.
    for (const char *page : {"/score.aspx", "/email.aspx"})
        h.Get(page,
              [](const httplib::Request &, httplib::Response &res)
              {
                  res.set_header("Allow", "POST");
                  Refuse(res, 405, "this page takes a POST");
              });
    h.Get(kGetPages[0],
          [server](const httplib::Request &, httplib::Response &res) { ScoresList(server, res); });
    h.Get(kGetPages[1],
          [server](const httplib::Request &, httplib::Response &res) { OutboxList(server, res); });
    h.Get(kGetPages[2],
          [server](const httplib::Request &req, httplib::Response &res)
          {
              StoredMail m;
              if (!Store_GetMail(&server->store, IdOf(req), &m))
                  return Refuse(res, 404, "no such mail");
              // The policy is sent only on the HTML view of a mail; the text view is served as
              // plain text.
              res.set_header("Content-Security-Policy", kReportPolicy);
              res.set_content(m.bodyHtml, kHtml);
          });
    h.Get(kGetPages[3],
          [server](const httplib::Request &req, httplib::Response &res)
          {
              StoredMail m;
              if (!Store_GetMail(&server->store, IdOf(req), &m))
                  return Refuse(res, 404, "no such mail");
              res.set_content(m.bodyText, kText);
          });
    h.Get(kGetPages[4],
          [server](const httplib::Request &req, httplib::Response &res)
          {
              std::string bytes;
              // matches[2] is "request" or "answer", the only two words the pattern allows.
              if (!Store_GetRunBytes(&server->store, IdOf(req), req.matches[2].str(), &bytes))
                  return Refuse(res, 404, "no such run");
              res.set_content(bytes, "application/octet-stream");
          });

    // Any other page or method refuses a body on its head alone, whatever its size: 405 on a
    // page that is there for another method, else 404.
    const auto getPages =
        std::make_shared<const std::vector<std::regex>>(std::begin(kGetPages), std::end(kGetPages));
    const auto refuseBody = [getPages](const httplib::Request &req, httplib::Response &res,
                                       const httplib::ContentReader &)
    {
        if (req.path == "/score.aspx" || req.path == "/email.aspx")
        {
            res.set_header("Allow", "POST");
            return Refuse(res, 405, "this page takes a POST");
        }
        // regex_match needs the whole path to match, as route matching does for the patterns
        // registered above.
        for (const std::regex &page : *getPages)
            if (std::regex_match(req.path, page))
            {
                res.set_header("Allow", "GET");
                return Refuse(res, 405, "this page takes a GET");
            }
        Refuse(res, 404, "no such page");
    };
    // Registered after the two form pages, so those match first and only other POST paths reach
    // refuseBody.
    h.Post(".*", refuseBody);
    h.Put(".*", refuseBody);
    h.Patch(".*", refuseBody);
    h.Delete(".*", refuseBody);

    // Every answer tells browsers to take its type as given; an error the library answered by
    // itself gets a text too.
    h.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    h.set_error_handler(
        [](const httplib::Request &, httplib::Response &res)
        {
            // Fills the body only when it is empty, so texts already set by Refuse stay as they
            // are.
            if (res.body.empty())
                res.set_content(std::string("error: ") + ErrorText(res.status) + "\n", kText);
        });
}

} // namespace

bool Server_ParseFault(const std::string &name, ServerFault *out)
{
    // Names must match exactly, with case; on an unknown name *out is left unchanged.
    static const std::pair<const char *, ServerFault> kNames[] = {
        {"none", ServerFault::None},
        {"short", ServerFault::Short},
        {"long", ServerFault::Long},
        {"crc", ServerFault::BadCrc},
        {"404", ServerFault::NotFound},
        {"drip", ServerFault::Drip},
        {"silent", ServerFault::Silent},
        {"mail-lower", ServerFault::MailLower},
        {"mail-space", ServerFault::MailSpace},
    };
    for (const auto &[text, fault] : kNames)
        if (name == text)
        {
            *out = fault;
            return true;
        }
    return false;
}

ScoreServer *Server_Start(const ScoreServerOptions &options, std::string *error)
{
    // Each failure path frees the server; the store is closed only on the failure after it was
    // opened.
    auto *server = new ScoreServer;
    server->options = options;
    server->fault = options.fault;
    if (!Judge_LoadReference(options.reference, &server->reference, error))
    {
        delete server;
        return nullptr;
    }
    if (!Store_Open(&server->store, options.database, options.maxRuns, options.maxMails, error))
    {
        delete server;
        return nullptr;
    }
    // The same limit also goes to the gate below and is enforced again in ReadRequestForm.
    server->http.set_payload_max_length(options.maxBody);
    Routes(server);
    GateOptions gate;
    gate.host = options.host;
    gate.port = options.port;
    gate.requestTimeoutMs = options.requestTimeoutMs;
    gate.readTimeoutMs = options.readTimeoutMs;
    gate.workers = options.workers;
    gate.maxConnections = options.maxConnections;
    gate.maxBody = options.maxBody;
    // The gate starts last, so the first request already finds the reference loaded, the store
    // open and the routes set.
    server->gate = Gate_Start(gate, &server->http, error);
    if (!server->gate)
    {
        Store_Close(&server->store);
        delete server;
        return nullptr;
    }
    return server;
}

int Server_Port(const ScoreServer *server)
{
    return Gate_Port(server->gate);
}

ScoreStore *Server_Store(ScoreServer *server)
{
    return &server->store;
}

void Server_SetFault(ScoreServer *server, ServerFault fault)
{
    server->fault = fault;
}

void Server_Stop(ScoreServer *server)
{
    // A null server is ignored.
    if (!server)
        return;
    {
        std::lock_guard<std::mutex> lock(server->stopLock);
        // Set under the lock and then notified, so every Hold, whether in a Silent request or a
        // drip, returns false and its request ends. The gate stops before the store closes, and
        // the store closes before the server is freed.
        server->stopping = true;
    }
    server->stopSignal.notify_all();
    Gate_Stop(server->gate);
    Store_Close(&server->store);
    delete server;
}

bool Wire_ParseForm(const std::string &body, std::map<std::string, std::string> *fields,
                    std::string *error)
{
    fields->clear();
    size_t start = 0;
    // The loop also reads the piece after the last '&', so an empty body or a trailing '&' gives a
    // nameless field and fails. "a=1&b" gives a = "1" and b = "".
    while (start <= body.size())
    {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string field = body.substr(start, end - start);
        const size_t equals = field.find('=');
        const std::string name = Wire_UrlDecode(field.substr(0, equals));
        const std::string value =
            equals == std::string::npos ? std::string() : Wire_UrlDecode(field.substr(equals + 1));
        if (name.empty())
        {
            *error = "a form field without a name";
            return false;
        }
        // emplace fails on a name already present, so a repeated field is refused rather than
        // overwritten.
        if (!fields->emplace(name, value).second)
        {
            *error = "the field \"" + name + "\" appears twice";
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string Wire_UrlDecode(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A '+' becomes a space, and a '%' followed by two hex digits becomes that byte. A '%'
        // without two hex digits after it is kept as it is.
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && bz_AsciiHexValue(text[i + 1]) >= 0 &&
                 bz_AsciiHexValue(text[i + 2]) >= 0)
        {
            out += static_cast<char>(bz_AsciiHexValue(text[i + 1]) * 16 +
                                     bz_AsciiHexValue(text[i + 2]));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

std::string Wire_EncodeLetters(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
    {
        // Each byte becomes two letters, high half first: 0x3C gives 'a' + 3 and 'a' + 12, that is
        // "dm".
        out += static_cast<char>('a' + (b >> 4));
        out += static_cast<char>('a' + (b & 15));
    }
    return out;
}

bool Wire_DecodeLetters(const std::string &letters, std::string *bytes)
{
    bytes->clear();
    // Fails on odd length or on any letter outside a to p; bytes may hold partial output on
    // failure.
    if (letters.size() % 2)
        return false;
    bytes->reserve(letters.size() / 2);
    for (size_t i = 0; i < letters.size(); i += 2)
    {
        const int high = letters[i] - 'a', low = letters[i + 1] - 'a';
        if (high < 0 || high > 15 || low < 0 || low > 15)
            return false;
        *bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

bool Wire_IsUtf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end)
    {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        // The sequence's length and the range its second byte must lie in (shortest forms
        // only, no surrogates, nothing above U+10FFFF).
        int more;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        // Checks that all continuation bytes are present before reading them, then checks the
        // first one's narrower range.
        if (end - p < more || *p < low || *p > high)
            return false;
        // The first continuation byte is already checked, so the loop tests the remaining ones
        // against 0x80 to 0xBF.
        for (++p, --more; more > 0; --more, ++p)
            if (*p < 0x80 || *p > 0xBF)
                return false;
    }
    return true;
}

// Both quote kinds are escaped, so the result can stand in text and in single- or double-quoted
// attributes.
std::string Wire_EscapeHtml(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    return out;
}
