#include "RequestGate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

enum class Stage
{
    Reading, // the request is coming in
    Working, // a worker has it
    Draining // answered: what still comes is read and dropped until the client closes
};

struct Connection
{
    Stage stage = Stage::Reading;
    std::string data;            // what has come so far
    size_t searched = 0;         // the head's end was looked for up to here
    size_t counted = 0;          // the head's lines were counted up to here
    int lineEnds = 0;            // ... and so many ended there
    size_t wanted = 0;           // the whole request's length once its head is read, else 0
    Clock::time_point deadline;  // the request whole by then (the drain ended by then)
    Clock::time_point quietEnds; // the next piece by then
};
} // namespace

struct RequestGate
{
    GateOptions options;
    GateRoutes *routes = nullptr;
    int listenFd = -1;
    int wake[2] = {-1, -1}; // a byte on it: answers have ended, or the gate stops
    int port = 0;
    std::thread thread;
    std::unique_ptr<httplib::ThreadPool> workers;     // uploads and other changes
    std::unique_ptr<httplib::ThreadPool> pageWorkers; // GET and HEAD: never behind an upload
    std::map<int, Connection> connections;            // the gate thread's own
    size_t buffered = 0;                              // bytes of requests still being read
    std::mutex lock;                                  // guards what follows
    std::vector<int> answered;                        // connections whose answers have ended
    bool stopping = false;
};

namespace
{
// The pause between the bytes of the answer this worker thread is making, when its page asked
// for a dripping answer; empty for a plain one.
thread_local std::function<bool()> tDrip;

// One whole request as the gate read it, and the connection to answer on.
class GateStream : public httplib::Stream
{
public:
    GateStream(int fd, std::string request, int writeTimeoutMs)
        : fd_(fd), request_(std::move(request)), writeTimeoutMs_(writeTimeoutMs)
    {
    }
    bool is_readable() const override { return offset_ < request_.size(); }
    bool is_writable() const override
    {
        pollfd p = {fd_, POLLOUT, 0};
        return poll(&p, 1, writeTimeoutMs_) > 0 && (p.revents & POLLOUT);
    }
    // The request ends where the gate ended it: nothing more is read from the client.
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, request_.size() - offset_);
        std::memcpy(ptr, request_.data() + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }
    // Writes it all (the library writes an answer's head in one call and does not look at
    // what was taken), or fails when the client takes nothing for the write time-out.
    ssize_t write(const char *ptr, size_t size) override
    {
        for (size_t done = 0; done < size;)
        {
            if (tDrip && !tDrip())
                return -1;
            if (!is_writable())
                return -1;
            const size_t piece = tDrip ? 1 : size - done;
            const ssize_t n = send(fd_, ptr + done, piece, MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        Address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        Address(getsockname, ip, port);
    }
    int socket() const override { return fd_; }

private:
    void Address(int (*get)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const
    {
        sockaddr_storage a = {};
        socklen_t length = sizeof a;
        char text[INET6_ADDRSTRLEN] = "";
        port = 0;
        if (get(fd_, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        if (a.ss_family == AF_INET)
        {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        }
        else if (a.ss_family == AF_INET6)
        {
            const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    int fd_;
    std::string request_;
    size_t offset_ = 0;
    int writeTimeoutMs_;
};

const char *Reason(int status)
{
    switch (status)
    {
    case 100: return "Continue";
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 431: return "Request Header Fields Too Large";
    default: return "Service Unavailable";
    }
}

void Wake(RequestGate *gate)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gate->wake[1], &byte, 1);
}

void Close(RequestGate *gate, int fd)
{
    auto it = gate->connections.find(fd);
    if (it != gate->connections.end())
    {
        if (it->second.stage == Stage::Reading)
            gate->buffered -= it->second.data.size();
        gate->connections.erase(it);
    }
    close(fd);
}

// The client's answer is written: from now on what it sends is dropped, and the connection
// closes when it closes its end or the linger time is over.
void StartDraining(RequestGate *gate, int fd, Connection &c)
{
    if (c.stage == Stage::Reading)
        gate->buffered -= c.data.size();
    c.stage = Stage::Draining;
    c.data.clear();
    c.data.shrink_to_fit();
    c.deadline = Clock::now() + std::chrono::milliseconds(gate->options.lingerMs);
    shutdown(fd, SHUT_WR);
}

// A short answer of the gate's own; a fresh connection's send buffer always takes it whole.
void SendAnswer(int fd, int status, const std::string &text)
{
    const std::string body = status == 100 ? std::string() : "error: " + text + "\n";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (status != 100)
        answer += "Connection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "X-Content-Type-Options: nosniff\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n";
    answer += "\r\n" + body;
    [[maybe_unused]] const ssize_t n =
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Refuse(RequestGate *gate, int fd, Connection &c, int status, const std::string &text)
{
    SendAnswer(fd, status, text);
    StartDraining(gate, fd, c);
}

std::string TooManyLines(const GateOptions &o)
{
    return "the request has more than " + std::to_string(o.maxHeaderLines) + " header lines";
}

// Where in data[from, to) a line feed stands without its carriage return before it; npos when
// none does. The page's reader ends a line at a line feed alone too, so a line the gate reads
// as one harmless header could be two to the page: such a head is refused.
size_t BareLineFeed(const std::string &data, size_t from, size_t to)
{
    for (size_t at = data.find('\n', from); at < to; at = data.find('\n', at + 1))
        if (at == 0 || data[at - 1] != '\r')
            return at;
    return std::string::npos;
}

// Where in data[from, to) a carriage return stands without its line feed after it; npos when
// none does. A carriage return at the end of what has come so far is decided when the next
// byte comes, so the next search starts at it. The page's reader would take such a line (or
// a request line holding one) otherwise than the gate, so the head is refused.
size_t BareCarriageReturn(const std::string &data, size_t from, size_t to)
{
    for (size_t at = data.find('\r', from); at < to; at = data.find('\r', at + 1))
        if (at + 1 < data.size() && data[at + 1] != '\n')
            return at;
    return std::string::npos;
}

bool SameName(const std::string &line, size_t colon, const char *name)
{
    return colon == std::strlen(name) && strncasecmp(line.c_str(), name, colon) == 0;
}

// Reads the head just completed (it ends at headEnd, after its blank line): sets the length
// of the whole request, or gives the answer to refuse it with.
bool ReadHead(RequestGate *gate, int fd, Connection &c, size_t headEnd, int *status,
              std::string *why)
{
    const GateOptions &o = gate->options;
    const size_t firstLineEnd = c.data.find("\r\n");
    int lines = 0;
    bool haveLength = false, expectContinue = false;
    uint64_t length = 0;
    for (size_t start = firstLineEnd + 2; start + 2 < headEnd;)
    {
        const size_t end = c.data.find("\r\n", start);
        if (++lines > o.maxHeaderLines)
        {
            *status = 431;
            *why = TooManyLines(o);
            return false;
        }
        const std::string line = c.data.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t from = line.find_first_not_of(" \t", colon + 1);
        size_t to = line.find_last_not_of(" \t");
        const std::string value =
            from == std::string::npos ? std::string() : line.substr(from, to + 1 - from);
        if (SameName(line, colon, "Transfer-Encoding"))
        {
            *status = 411;
            *why = "a request body needs a Content-Length";
            return false;
        }
        if (SameName(line, colon, "Expect"))
        {
            expectContinue = expectContinue || strcasecmp(value.c_str(), "100-continue") == 0;
            // The gate meets the client's expectation itself: every Expect line reaches the
            // worker as "Xxpect", a header it ignores, so that no second "100 Continue" goes
            // out, however many Expect lines the head holds.
            c.data[start - line.size() - 2] = 'X';
        }
        if (!SameName(line, colon, "Content-Length"))
            continue;
        const bool digits = !value.empty() && value.size() <= 18 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        const uint64_t v = digits ? std::strtoull(value.c_str(), nullptr, 10) : 0;
        if (!digits || (haveLength && v != length))
        {
            *status = 400;
            *why = "the Content-Length \"" + value.substr(0, 40) + "\" is not a length";
            return false;
        }
        haveLength = true;
        length = v;
    }
    // A body beyond the limit is not read: its page refuses the request on its head alone.
    c.wanted = headEnd + (length <= o.maxBody ? length : 0);
    // A client that waits to be asked for its body is asked.
    if (expectContinue && c.data.size() < c.wanted)
        SendAnswer(fd, 100, "");
    return true;
}

void HandOn(RequestGate *gate, int fd, Connection &c)
{
    gate->buffered -= c.data.size();
    c.stage = Stage::Working;
    c.data.resize(c.wanted);
    const bool page = c.data.rfind("GET ", 0) == 0 || c.data.rfind("HEAD ", 0) == 0;
    std::string request = std::move(c.data);
    c.data = std::string();
    const int writeTimeoutMs = gate->options.writeTimeoutMs;
    (page ? gate->pageWorkers : gate->workers)
        ->enqueue(
            [gate, fd, request = std::move(request), writeTimeoutMs]() mutable
            {
                GateStream stream(fd, std::move(request), writeTimeoutMs);
                gate->routes->Answer(stream);
                {
                    std::lock_guard<std::mutex> hold(gate->lock);
                    gate->answered.push_back(fd);
                }
                Wake(gate);
            });
}

// One read without waiting: the bytes read, 0 when the client has closed its end or the
// connection broke, -1 when nothing more has come yet.
ssize_t ReadNow(int fd, char *piece, size_t size)
{
    for (;;)
    {
        const ssize_t n = recv(fd, piece, size, 0);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    }
}

// Reads what the client has sent; the request goes on to a worker once it is whole.
void ReadMore(RequestGate *gate, int fd, Connection &c)
{
    const GateOptions &o = gate->options;
    char piece[65536];
    for (;;)
    {
        const ssize_t n = ReadNow(fd, piece, sizeof piece);
        if (n < 0)
            break;
        if (n == 0)
        {
            // The client closed its end (or the connection broke) before the request was whole.
            if (c.data.empty())
                return Close(gate, fd);
            return Refuse(gate, fd, c, 400, "the request ended before it was whole");
        }
        c.data.append(piece, static_cast<size_t>(n));
        gate->buffered += static_cast<size_t>(n);
        c.quietEnds = Clock::now() + std::chrono::milliseconds(o.readTimeoutMs);
        if (gate->buffered > o.maxBuffered)
            return Refuse(gate, fd, c, 503, "the server is reading too many requests at once");
        if (c.wanted == 0)
        {
            const size_t from = c.searched > 3 ? c.searched - 3 : 0;
            const size_t blank = c.data.find("\r\n\r\n", from);
            const size_t headSeen = blank == std::string::npos ? c.data.size() : blank + 4;
            if (BareLineFeed(c.data, c.searched, headSeen) != std::string::npos)
                return Refuse(gate, fd, c, 400,
                              "a line of the request head ends in a line feed without a "
                              "carriage return");
            if (BareCarriageReturn(c.data, c.searched > 0 ? c.searched - 1 : 0, headSeen) !=
                std::string::npos)
                return Refuse(gate, fd, c, 400,
                              "a line of the request head holds a carriage return without its "
                              "line feed");
            c.searched = c.data.size();
            if (blank == std::string::npos || blank + 4 > o.maxHeadBytes)
            {
                // Every line so far is the request line or a header line.
                for (size_t at; (at = c.data.find("\r\n", c.counted)) != std::string::npos;)
                {
                    ++c.lineEnds;
                    c.counted = at + 2;
                }
                c.counted = std::max(c.counted, c.data.size() - 1);
                if (c.lineEnds - 1 > o.maxHeaderLines)
                    return Refuse(gate, fd, c, 431, TooManyLines(o));
                if (c.data.size() > o.maxHeadBytes)
                    return Refuse(gate, fd, c, 431,
                                  "the request head is longer than " +
                                      std::to_string(o.maxHeadBytes) + " bytes");
                continue;
            }
            int status = 0;
            std::string why;
            if (!ReadHead(gate, fd, c, blank + 4, &status, &why))
                return Refuse(gate, fd, c, status, why);
        }
        if (c.data.size() >= c.wanted)
            return HandOn(gate, fd, c);
    }
}

void Accept(RequestGate *gate)
{
    for (;;)
    {
        const int fd = accept4(gate->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (gate->connections.size() >= static_cast<size_t>(gate->options.maxConnections))
        {
            SendAnswer(fd, 503, "the server has too many connections open");
            close(fd);
            continue;
        }
        Connection &c = gate->connections[fd];
        const Clock::time_point now = Clock::now();
        c.deadline = now + std::chrono::milliseconds(gate->options.requestTimeoutMs);
        c.quietEnds = now + std::chrono::milliseconds(gate->options.readTimeoutMs);
    }
}

void Drain(RequestGate *gate, int fd)
{
    char piece[65536];
    for (;;)
    {
        const ssize_t n = ReadNow(fd, piece, sizeof piece);
        if (n < 0)
            return;
        if (n == 0)
            return Close(gate, fd);
    }
}

void Loop(RequestGate *gate)
{
    std::vector<pollfd> polled;
    for (;;)
    {
        std::vector<int> answered;
        {
            std::lock_guard<std::mutex> hold(gate->lock);
            if (gate->stopping)
                return;
            answered.swap(gate->answered);
        }
        for (int fd : answered)
            StartDraining(gate, fd, gate->connections[fd]);

        // Late and silent requests: a client that has sent nothing is closed, one that has
        // sent part of a request is told why.
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto it = gate->connections.begin(); it != gate->connections.end();)
        {
            const int fd = it->first;
            Connection &c = it->second;
            ++it;
            if (c.stage == Stage::Working)
                continue;
            const Clock::time_point ends =
                c.stage == Stage::Reading ? std::min(c.deadline, c.quietEnds) : c.deadline;
            if (ends > now)
            {
                next = std::min(next, ends);
                continue;
            }
            if (c.stage == Stage::Draining || c.data.empty())
                Close(gate, fd);
            else
                Refuse(gate, fd, c, 408,
                       now >= c.deadline
                           ? "the request was not whole within " +
                                 std::to_string(gate->options.requestTimeoutMs) + " ms"
                           : "nothing came for " + std::to_string(gate->options.readTimeoutMs) +
                                 " ms");
        }

        polled.clear();
        polled.push_back({gate->wake[0], POLLIN, 0});
        polled.push_back({gate->listenFd, POLLIN, 0});
        for (const auto &[fd, c] : gate->connections)
            if (c.stage != Stage::Working)
                polled.push_back({fd, POLLIN, 0});
        const auto waitMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (poll(polled.data(), polled.size(), static_cast<int>(waitMs)) <= 0)
            continue;
        if (polled[0].revents)
        {
            char bytes[256];
            while (read(gate->wake[0], bytes, sizeof bytes) > 0)
            {
            }
        }
        if (polled[1].revents)
            Accept(gate);
        for (size_t i = 2; i < polled.size(); ++i)
        {
            if (!polled[i].revents)
                continue;
            auto it = gate->connections.find(polled[i].fd);
            if (it == gate->connections.end())
                continue;
            if (it->second.stage == Stage::Reading)
                ReadMore(gate, it->first, it->second);
            else if (it->second.stage == Stage::Draining)
                Drain(gate, it->first);
        }
    }
}

int Listen(const GateOptions &options, int *port, std::string *error)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(options.port);
    if (getaddrinfo(options.host.c_str(), service.c_str(), &hints, &found) != 0)
    {
        *error = "cannot listen on " + options.host + " port " + service;
        return -1;
    }
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next)
    {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        const int yes = 1;
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
                        bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0))
        {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
    {
        if (fd >= 0)
            close(fd);
        *error = "cannot listen on " + options.host + " port " + service;
        return -1;
    }
    *port = ntohs(bound.ss_family == AF_INET6
                      ? reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port
                      : reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
    return fd;
}
} // namespace

bool GateRoutes::Answer(httplib::Stream &stream)
{
    bool closed = false;
    tDrip = nullptr;
    const bool answered = process_request(stream, true, closed, nullptr);
    tDrip = nullptr;
    return answered;
}

void GateRoutes::DripAnswer(std::function<bool()> pause)
{
    tDrip = std::move(pause);
}

RequestGate *Gate_Start(const GateOptions &options, GateRoutes *routes, std::string *error)
{
    auto *gate = new RequestGate;
    gate->options = options;
    gate->routes = routes;
    gate->listenFd = Listen(options, &gate->port, error);
    if (gate->listenFd < 0)
    {
        delete gate;
        return nullptr;
    }
    if (pipe2(gate->wake, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        *error = "cannot make the gate's wake pipe";
        close(gate->listenFd);
        delete gate;
        return nullptr;
    }
    gate->workers = std::make_unique<httplib::ThreadPool>(static_cast<size_t>(options.workers));
    gate->pageWorkers =
        std::make_unique<httplib::ThreadPool>(static_cast<size_t>(options.pageWorkers));
    gate->thread = std::thread(Loop, gate);
    return gate;
}

int Gate_Port(const RequestGate *gate)
{
    return gate->port;
}

void Gate_Stop(RequestGate *gate)
{
    if (!gate)
        return;
    {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->stopping = true;
    }
    Wake(gate);
    gate->thread.join();
    close(gate->listenFd);
    gate->workers->shutdown();
    gate->pageWorkers->shutdown();
    for (const auto &[fd, c] : gate->connections)
        close(fd);
    close(gate->wake[0]);
    close(gate->wake[1]);
    delete gate;
}
