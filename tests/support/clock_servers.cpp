/*
 * Runs small time servers on loopback, each answering from one background thread with the system
 * clock shifted by a fixed offset. The constructor binds the socket first, so the port is known
 * before the thread starts either the datagram loop or the HTTP loop. Both loops poll in short
 * waits and recheck the stop flag between them, which is how the destructor ends them. The answer
 * count and stop flag are atomic because the test's thread shares them with the server's.
 */
#include "clock_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace sparkshow::test {
namespace {

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Packs Unix microseconds into a 64-bit NTP timestamp: seconds since 1900 in the high half, a
// binary fraction in the low half. For us = 1500000 the seconds are 2208988801 and the fraction is
// 0x80000000, a half. Expects us >= 0, since the remainder is cast to unsigned.
std::uint64_t ntp_time(std::int64_t us) {
    const auto s = static_cast<std::uint64_t>(us / 1000000 + 2208988800LL);
    const auto f = (static_cast<std::uint64_t>(us % 1000000) << 32) / 1000000;
    return (s & 0xffffffffU) << 32 | f;
}

void put64(unsigned char* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

// Port 0 lets the kernel pick a free one; getsockname then reads the choice back into `port`. The
// caller owns the returned descriptor.
int bound_socket(int type, int& port) {
    const int s = ::socket(AF_INET, type, 0);
    if (s < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        throw std::runtime_error("bind");
    }
    socklen_t size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return s;
}

// Waits up to 50 ms for `s` to be readable.
bool readable(int s) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
}

}  // namespace

ClockServer::ClockServer(Kind kind, std::int64_t offset_us) : kind_(kind), offset_us_(offset_us) {
    socket_ = bound_socket(kind == Kind::http ? SOCK_STREAM : SOCK_DGRAM, port_);
    if (kind == Kind::http) {
        ::listen(socket_, 8);
        thread_ = std::thread([this] { serve_http(); });
    } else {
        thread_ = std::thread([this] { serve_datagrams(); });
    }
}

ClockServer::~ClockServer() {
    stop_ = true;
    // Joined before the close, so the thread never polls a descriptor that is already gone. The
    // wait is short, as an idle loop wakes every 50 ms.
    thread_.join();
    ::close(socket_);
}

std::string ClockServer::source() const {
    return (kind_ == Kind::http ? "http://127.0.0.1:" : "ntp://127.0.0.1:") +
           std::to_string(port_) + (kind_ == Kind::http ? "/" : "");
}

void ClockServer::serve_datagrams() {
    while (!stop_) {
        if (!readable(socket_)) continue;
        unsigned char in[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const auto n =
            ::recvfrom(socket_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &size);
        const std::int64_t received = now_us() + offset_us_;
        // Short datagrams and those sent to the silent kind are read off the queue but not counted
        // as answered.
        if (n < 48 || kind_ == Kind::ntp_silent) continue;
        unsigned char out[48] = {};
        if (kind_ == Kind::ntp_garbage) {
            // The text's 47 characters and its terminating zero fill the 48 bytes exactly.
            std::memcpy(out, "this is not a time of day at all, no sir, none.", 48);
        } else {
            out[0] = 0x24;                      // version 4, mode 4 (server)
            out[1] = 2;                         // stratum
            std::memcpy(out + 24, in + 40, 8);  // originate: the request's transmit time
            put64(out + 32, ntp_time(received));
            put64(out + 40, ntp_time(now_us() + offset_us_));
        }
        ::sendto(socket_, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&from), size);
        ++answered_;
    }
}

// Serves one connection at a time, kept open across requests; further clients wait in the listen
// queue until this one closes.
void ClockServer::serve_http() {
    int client = -1;
    std::string got;
    while (!stop_) {
        if (client < 0) {
            if (!readable(socket_)) continue;
            client = ::accept(socket_, nullptr, nullptr);
            got.clear();
            continue;
        }
        if (!readable(client)) continue;
        char buffer[1024];
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(client);
            client = -1;
            continue;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        // A request ends at its blank line. One split over several reads waits in `got` until
        // complete, and several in one read each get a reply.
        for (std::size_t end; (end = got.find("\r\n\r\n")) != std::string::npos;) {
            got.erase(0, end + 4);
            // The host's second, cut down as web servers write it.
            const std::int64_t us = now_us() + offset_us_;
            // Division rounds toward zero, so -1 us would become second 0; times before 1970 all
            // become second -1 instead.
            const std::time_t t = static_cast<std::time_t>(us >= 0 ? us / 1000000 : -1);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char date[64];
            std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
            const std::string reply = std::string("HTTP/1.1 200 OK\r\nDate: ") + date +
                                      "\r\nContent-Length: 0\r\nCache-Control: no-store\r\n\r\n";
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ++answered_;
        }
    }
    if (client >= 0) ::close(client);
}

int closed_port() {
    int port = 0;
    const int s = bound_socket(SOCK_STREAM, port);
    ::close(s);
    return port;
}

}  // namespace sparkshow::test
