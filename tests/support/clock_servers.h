// References for --clock's tests, each on 127.0.0.1 at a free port, on a
// thread of its own until destroyed: an SNTP responder and a web host whose
// Date header run a given offset from this machine's clock, or that answer
// nonsense, or never answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace sparkshow::test {

class ClockServer {
public:
    enum class Kind : std::uint8_t {
        ntp,          // SNTP replies, `offset_us` off
        ntp_garbage,  // datagrams of nonsense
        ntp_silent,   // takes requests, never answers
        http,         // HEAD replies whose Date is `offset_us` off
    };
    ClockServer(Kind kind, std::int64_t offset_us = 0);
    ~ClockServer();
    ClockServer(const ClockServer&) = delete;
    ClockServer& operator=(const ClockServer&) = delete;

    int port() const { return port_; }
    // "ntp://127.0.0.1:PORT" or "http://127.0.0.1:PORT/".
    std::string source() const;
    // Requests answered so far.
    int answered() const { return answered_.load(); }

private:
    void serve_datagrams();
    void serve_http();

    Kind kind_;
    std::int64_t offset_us_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (UDP and TCP), for the refused
// case: bound for a moment, then let go.
int closed_port();

}  // namespace sparkshow::test
