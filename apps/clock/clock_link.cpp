// The network under --clock: a UDP socket for NTP, a kept TCP connection
// for a web host, each request waiting at most answer_timeout_us.
#include <cerrno>
#include <cstring>
#include <utility>

#include "clock_watch.h"
#include "host/when.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace sparkshow::clock {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket no_socket = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
int last_error() { return WSAGetLastError(); }
// Winsock reports the refusal of an earlier UDP datagram as WSAECONNRESET, so both codes count as
// a refusal here.
bool refused(int e) { return e == WSAECONNREFUSED || e == WSAECONNRESET; }
bool in_progress(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
// Waiting has to happen in wait_ready, where the deadline is known, and not inside connect, send
// or recv.
bool set_nonblocking(Socket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
std::string error_text(int e) { return "network error " + std::to_string(e); }
constexpr int send_flags = 0;
// Winsock is started once for the program's life.
bool start_network() {
    // The static's initializer runs once, even with several threads calling; a failed start is
    // remembered too and not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#else
using Socket = int;
constexpr Socket no_socket = -1;
void close_socket(Socket s) { ::close(s); }
int last_error() { return errno; }
bool refused(int e) { return e == ECONNREFUSED; }
bool in_progress(int e) { return e == EINPROGRESS; }
bool set_nonblocking(Socket s) {
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
std::string error_text(int e) { return std::strerror(e); }
// A connection the host closed is an error, not a signal that ends the program.
constexpr int send_flags = MSG_NOSIGNAL;
bool start_network() { return true; }
#endif

std::string seconds_text(std::int64_t us) {
    return us % 1000000 == 0 ? std::to_string(us / 1000000) + " s"
                             : std::to_string(us / 1000) + " ms";
}

// Waits for `s` to be readable (or writable), until `deadline_us` on the
// wall clock; false on the timeout. A connection's failure counts as ready.
bool wait_ready(Socket s, bool write, std::int64_t deadline_us) {
    for (;;) {
        // Counted anew on each turn, so that an interrupted select does not start the whole wait
        // again.
        const std::int64_t left = deadline_us - wall_clock_us();
        if (left <= 0) return false;
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        // Winsock reports a failed connect in this set and not among the writable sockets; without
        // it such a failure would look like a timeout.
        FD_SET(s, &failed);
        timeval tv{};
        // 1000000 us left becomes 1 s and 0 us, 999999 becomes 0 s and 999999 us; tv_usec has to
        // stay below a million.
        tv.tv_sec = static_cast<decltype(tv.tv_sec)>(left / 1000000);
        tv.tv_usec = static_cast<decltype(tv.tv_usec)>(left % 1000000);
        const int n = select(static_cast<int>(s) + 1, write ? nullptr : &ready,
                             write ? &ready : nullptr, &failed, &tv);
        if (n > 0) return true;
        // A timeout (n is 0) goes back to the deadline test at the top, which ends the wait, or
        // goes on with it when the wall clock was set back.
        if (n < 0 && last_error() != EINTR) return true;  // the call that follows says why
    }
}

// Keeps at most one connected socket in socket_, used again by later requests until drop() closes
// it. The address list from getaddrinfo belongs to the object, which frees it in its destructor,
// so it can connect again without another name lookup.
class NetLink final : public ClockLink {
public:
    NetLink(const ClockSource& source, addrinfo* addresses,
            std::function<bool(std::int64_t)> sleep_until)
        : source_(source), addresses_(addresses), sleep_until_(std::move(sleep_until)) {}
    ~NetLink() override {
        drop();
        freeaddrinfo(addresses_);
    }

    std::int64_t local_us() override { return wall_clock_us(); }
    bool sleep_until(std::int64_t us) override { return sleep_until_(us); }

    std::optional<std::string> exchange(std::string_view request, std::string& error) override {
        // One deadline covers connecting, sending, receiving and the second attempt together, so a
        // retry adds no further waiting time.
        const std::int64_t deadline = wall_clock_us() + answer_timeout_us;
        if (source_.kind == ClockSource::Kind::ntp) return datagram(request, deadline, error);
        // A kept connection the host has closed meanwhile is made anew once.
        const bool fresh = socket_ == no_socket;
        auto reply = stream(request, deadline, error);
        // Only a kept connection earns the second attempt, and only when nothing of an answer
        // came. The first attempt has dropped the socket by then, so stream connects anew.
        if (!reply && !fresh && closed_) reply = stream(request, deadline, error);
        return reply;
    }

private:
    void drop() {
        if (socket_ != no_socket) close_socket(socket_);
        socket_ = no_socket;
    }

    // A socket connected to the host (for UDP: bound to it, so that a port
    // with nothing behind it is reported as refused).
    bool connect_socket(int type, std::int64_t deadline, std::string& error) {
        if (socket_ != no_socket) return true;
        int why = 0;
        // The addresses are tried in the resolver's order, and why keeps the last failure. A host
        // with an IPv6 and an IPv4 address is still reached by the second when the first refuses.
        for (addrinfo* a = addresses_; a != nullptr; a = a->ai_next) {
            if (a->ai_socktype != type) continue;
            const Socket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (s == no_socket || !set_nonblocking(s)) {
                // Read before close_socket, which may itself change the last error.
                why = last_error();
                if (s != no_socket) close_socket(s);
                continue;
            }
            // For UDP this only fixes the peer and sends nothing; for TCP it starts the handshake,
            // which usually goes on after the call returns.
            if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
                why = last_error();
                if (!in_progress(why)) {
                    close_socket(s);
                    continue;
                }
                int result = 0;
                socklen_t size = sizeof result;
                // The deadline is shared by all addresses, so once it has passed the remaining
                // ones are not tried.
                if (!wait_ready(s, true, deadline)) {
                    close_socket(s);
                    error = "no answer within " + seconds_text(answer_timeout_us);
                    return false;
                }
                // Writable only means that the attempt is over; SO_ERROR tells how it ended, with
                // 0 for a connection.
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &size);
                if (result != 0) {
                    why = result;
                    close_socket(s);
                    continue;
                }
            }
            socket_ = s;
            return true;
        }
        error = refused(why) ? "connection refused" : error_text(why);
        return false;
    }

    bool send_all(std::string_view data, std::int64_t deadline, std::string& error) {
        while (!data.empty()) {
            if (!wait_ready(socket_, true, deadline)) {
                error = "no answer within " + seconds_text(answer_timeout_us);
                return false;
            }
            // send may take only a part: if it takes 200 of 300 bytes, the loop goes on with the
            // last 100.
            const auto n = ::send(socket_, data.data(), static_cast<int>(data.size()), send_flags);
            if (n < 0) {
                const int e = last_error();
                // The socket had no room after all; the next turn waits once more, still within
                // the deadline.
                if (in_progress(e) || e == EAGAIN) continue;
                error = refused(e) ? "connection refused" : error_text(e);
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::optional<std::string> datagram(std::string_view request, std::int64_t deadline,
                                        std::string& error) {
        if (!connect_socket(SOCK_DGRAM, deadline, error)) return std::nullopt;
        if (!send_all(request, deadline, error)) return std::nullopt;
        char buffer[512];
        if (!wait_ready(socket_, false, deadline)) {
            error = "no answer within " + seconds_text(answer_timeout_us);
            return std::nullopt;
        }
        const auto n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0) {
            const int e = last_error();
            error = refused(e) ? "refused (no NTP server on that port)" : error_text(e);
            return std::nullopt;
        }
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // The response's header, up to its empty line.
    std::optional<std::string> stream(std::string_view request, std::int64_t deadline,
                                      std::string& error) {
        closed_ = false;
        if (!connect_socket(SOCK_STREAM, deadline, error)) return std::nullopt;
        if (!send_all(request, deadline, error)) {
            drop();
            closed_ = true;
            return std::nullopt;
        }
        std::string got;
        char buffer[2048];
        for (;;) {
            // Searched from the start each time, since the mark may come split over two reads,
            // with one line end in each.
            const std::size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                // With the mark at 120 the reply keeps 124 characters, its empty line included,
                // and whatever came after it is dropped. The search below leaves out the first
                // letter, so that it matches as a capital or a small one.
                got.resize(end + 4);
                // The host means to close it: made anew for the next request.
                if (got.find("onnection: close") != std::string::npos) drop();
                return got;
            }
            // Tested before each read, so got holds at most 16384 + 2048 = 18432 bytes.
            if (got.size() > 16384) {
                drop();
                error = "not a web server's reply";
                return std::nullopt;
            }
            if (!wait_ready(socket_, false, deadline)) {
                drop();
                error = "no answer within " + seconds_text(answer_timeout_us);
                return std::nullopt;
            }
            const auto n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // After an orderly close (n is 0) the last error would be a stale one, so it is not
            // read.
            const int e = n < 0 ? last_error() : 0;
            if (n < 0 && (in_progress(e) || e == EAGAIN)) continue;
            drop();
            // Part of a header means the host did answer, so only an empty reply allows the second
            // attempt.
            closed_ = got.empty();
            error = n == 0 ? (got.empty() ? "the web host closed the connection"
                                          : "not a web server's reply")
                           : (refused(e) ? "connection refused" : error_text(e));
            return std::nullopt;
        }
    }

    ClockSource source_;
    addrinfo* addresses_;
    std::function<bool(std::int64_t)> sleep_until_;
    Socket socket_ = no_socket;
    bool closed_ = false;  // the last request found its connection closed
};

}  // namespace

std::unique_ptr<ClockLink> open_link(const ClockSource& source,
                                     std::function<bool(std::int64_t)> sleep_until,
                                     std::string& error) {
    if (!start_network()) {
        error = "the network cannot be used";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming the socket type keeps the list to addresses connect_socket can use; otherwise the
    // same address could be listed once for each type.
    hints.ai_socktype = source.kind == ClockSource::Kind::ntp ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(source.port);
    if (getaddrinfo(source.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        error = "cannot find the host " + source.host;
        return nullptr;
    }
    return std::make_unique<NetLink>(source, found, std::move(sleep_until));
}

}  // namespace sparkshow::clock
