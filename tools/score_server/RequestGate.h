// The score server's front door: one thread that accepts the connections and reads each
// request whole (its head and its body, under a deadline of its own) before any worker sees
// it, so that slow, idle and half-sent requests wait here at the cost of a socket, never of a
// worker. It answers the requests whose head breaks its rules itself (a head too long or with
// too many lines, a length that is not a length, a body without a length, a request late or
// cut short) and hands every whole request to a small pool of workers, which route and answer
// it with cpp-httplib's request handling; pages read with GET have workers of their own, so
// that a burst of uploads waiting on the disk never holds up a page. Every connection is closed
// after its answer; the rest of what a client sends is read and dropped for a short while first, so
// that it reads the answer rather than a reset.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>

struct GateOptions
{
    std::string host = "127.0.0.1";
    int port = 0;                // 0 for a free one
    int requestTimeoutMs = 5000; // the whole request, head and body, from the connection
    int readTimeoutMs = 500;     // the longest silence before the request is whole
    int writeTimeoutMs = 5000;   // the longest wait for the client to take the next piece
    int lingerMs = 1000;         // reading and dropping what comes after the answer
    int workers = 8;             // for uploads and every other method
    int pageWorkers = 4;         // for GET and HEAD
    int maxConnections = 512;    // connections open at once; more are answered 503
    int maxHeaderLines = 100;    // more are answered 431
    size_t maxHeadBytes = 32 * 1024;
    size_t maxBody = 1024 * 1024;          // a longer body is not read: its page refuses it
    size_t maxBuffered = 64 * 1024 * 1024; // all bodies read but not yet handed on
};

// The pages: cpp-httplib's routing and answers, fed one whole request at a time.
class GateRoutes : public httplib::Server
{
public:
    // Reads one request from stream, routes it and writes its answer (the connection closes
    // after it). False when the stream failed.
    bool Answer(httplib::Stream &stream);
    // Called by a page: the answer it is making goes out a byte at a time, pause called before
    // each byte; the answer is cut off where pause returns false.
    static void DripAnswer(std::function<bool()> pause);
};

struct RequestGate;

// Listens on the host and port and serves the routes on a thread of its own. Null with a
// message when it cannot listen.
RequestGate *Gate_Start(const GateOptions &options, GateRoutes *routes, std::string *error);
int Gate_Port(const RequestGate *gate);
// Stops accepting, waits for the workers' answers to end, closes every connection and frees
// the gate.
void Gate_Stop(RequestGate *gate);
