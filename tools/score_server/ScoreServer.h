// The score server: an HTTP server on cpp-httplib that judges the runs posted to "score.aspx"
// against its reference record, keeps every run and every report mail posted to "email.aspx"
// in its database, and serves pages that list them. Bound to 127.0.0.1 by default.
//
// Pages: POST /score.aspx and /email.aspx (the game's requests); GET / (the scores), /outbox
// (the mails), /outbox/<id> (a report, served with a policy that forbids scripts),
// /outbox/<id>/text, /runs/<id>/request and /runs/<id>/answer (the raw bodies of a run).
// Connections wait for their whole requests in the request gate (RequestGate.h), never in a
// worker; every answer, refusals included, carries "X-Content-Type-Options: nosniff".
#pragma once

#include "ScoreJudge.h"
#include "ScoreStore.h"

#include <cstdint>
#include <map>
#include <string>

// Ways to answer wrongly on purpose, for testing the game against a broken server.
enum class ServerFault
{
    None,
    Short,     // score: the record one byte short
    Long,      // score: one byte too many
    BadCrc,    // score: a wrong CRC word
    NotFound,  // both pages: 404
    Drip,      // score: the answer a byte at a time, 20 ms apart
    Silent,    // both pages: the connection held, never answered
    MailLower, // mail: "sent"
    MailSpace, // mail: "SENT "
};

struct ScoreServerOptions
{
    std::string host = "127.0.0.1";
    int port = 8408; // 0 for a free one
    std::string database;
    std::string reference;
    ServerFault fault = ServerFault::None;
    int requestTimeoutMs = 5000;  // a request not whole by then is answered 408
    int readTimeoutMs = 500;      // the longest wait for the next piece of a request
    int workers = 8;              // requests answered at once
    int maxConnections = 512;     // connections open at once; more are answered 503
    size_t maxBody = 1024 * 1024; // a longer request body is refused with 413
    int64_t maxRuns = 20000;      // stored runs; more are refused with 507
    int64_t maxMails = 20000;     // stored mails; likewise
};

struct ScoreServer;

// The fault mode named on the command line ("none", "short", "long", "crc", "404", "drip",
// "silent", "mail-lower", "mail-space"); false for another name.
bool Server_ParseFault(const std::string &name, ServerFault *out);
// Reads the reference, opens the database and starts serving on a thread of its own. Null with
// a message when any of that fails.
ScoreServer *Server_Start(const ScoreServerOptions &options, std::string *error);
// The port it listens on.
int Server_Port(const ScoreServer *server);
ScoreStore *Server_Store(ScoreServer *server);
void Server_SetFault(ScoreServer *server, ServerFault fault);
// Stops serving (held and dripping answers are ended), closes the database and frees it.
void Server_Stop(ScoreServer *server);

// The wire's texts, shared with the tests.
// Splits a form body at "&" and each field at its first "=", URL-decoding names and values.
// False with a message for an empty or repeated name.
bool Wire_ParseForm(const std::string &body, std::map<std::string, std::string> *fields,
                    std::string *error);
std::string Wire_UrlDecode(const std::string &text);
// Two letters 'a' + nibble a byte, high nibble first.
std::string Wire_EncodeLetters(const std::string &bytes);
// The reverse; false for an odd length or a character outside a-p.
bool Wire_DecodeLetters(const std::string &letters, std::string *bytes);
// True when the text is well-formed UTF-8 (shortest forms, no surrogates, nothing above
// U+10FFFF).
bool Wire_IsUtf8(const std::string &text);
// Text with &, <, >, " and ' replaced by their entities.
std::string Wire_EscapeHtml(const std::string &text);
