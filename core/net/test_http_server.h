// An HTTP/1.0 server on 127.0.0.1 for tests: each path answers a fixed status, headers and
// body, after delayMs when set; "stall" paths send their head and then nothing until the
// server stops. One thread serves every connection in turn, or with `concurrent` each
// connection gets a thread of its own. The last request of each path is kept whole, and
// every request with its parts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tovra::net::testing {

class TestHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string headers; // extra header lines, each ending in "\r\n"
        bool stall = false;
        int delayMs = 0;
    };
    struct Request {
        std::string method, target, head, body;
        // The value of a header line as sent ("" when absent); names match exactly.
        std::string header(std::string_view name) const {
            std::string want = "\r\n" + std::string(name) + ": ";
            size_t at = head.find(want);
            if (at == std::string::npos)
                return {};
            size_t from = at + want.size();
            return head.substr(from, head.find("\r\n", from) - from);
        }
    };


    explicit TestHttpServer(bool concurrent = false) : concurrent_(concurrent) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~TestHttpServer() {
        stop_ = true;
        thread_.join();
        for (std::thread &t : connections_)
            t.join();
        ::close(fd_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set(const std::string &path, Reply r) {
        std::lock_guard g(mu_);
        routes_[path] = std::move(r);
    }
    int hits(const std::string &path) {
        std::lock_guard g(mu_);
        return hits_[path];
    }
    std::string url(std::string_view path) const { return base() + std::string(path); }
    std::vector<Request> requests(const std::string &path) {
        std::lock_guard g(mu_);
        std::vector<Request> out;
        for (const Request &r : log_)
            if (r.target == path)
                out.push_back(r);
        return out;
    }
    size_t count(const std::string &path) { return requests(path).size(); }
    std::string lastRequest(const std::string &path) {
        std::lock_guard g(mu_);
        return requests_[path];
    }
    // The most connections that were being served at once.
    int maxInFlight() const { return maxInFlight_.load(); }

private:
    bool waitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void loop() {
        while (waitReadable(fd_)) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            if (concurrent_) {
                connections_.emplace_back([this, c] {
                    serve(c);
                    ::close(c);
                });
                continue;
            }
            serve(c);
            ::close(c);
        }
    }

    void serve(int c) {
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos && waitReadable(c)) {
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                return;
            req.append(buf, size_t(n));
        }
        size_t headEnd = req.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        size_t length = 0;
        for (std::string_view key : {"Content-Length: ", "content-length: "})
            if (size_t at = req.find(key); at != std::string::npos && at < headEnd)
                length = std::stoul(req.substr(at + key.size()));
        while (req.size() < headEnd + 4 + length && waitReadable(c)) {
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
        }
        size_t sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos)
            return;
        int now = inFlight_.fetch_add(1) + 1;
        for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
        }
        // A request is in flight until its answer starts: the client may send its next one as
        // soon as the answer arrives, before this thread would reach the end of the scope.
        struct Leave {
            std::atomic<int> &n;
            bool left = false;
            void now() {
                if (!std::exchange(left, true))
                    n.fetch_sub(1);
            }
            ~Leave() { now(); }
        } leave{inFlight_};
        std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
        Reply r;
        {
            std::lock_guard g(mu_);
            ++hits_[path];
            requests_[path] = req;
            log_.push_back({req.substr(0, sp1), path, req.substr(0, headEnd + 2), req.substr(headEnd + 4)});
            auto it = routes_.find(path);
            r = it != routes_.end() ? it->second : Reply{404, "not found", "", false};
        }
        for (int waited = 0; waited < r.delayMs && !stop_; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string head = "HTTP/1.0 " + std::to_string(r.status) + " X\r\n" + r.headers;
        if (r.stall) {
            head += "Content-Length: 100000\r\n\r\n";
            sendAll(c, head);
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
        leave.now();
        sendAll(c, head + r.body);
    }

    static void sendAll(int c, const std::string &s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += size_t(n);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::map<std::string, Reply> routes_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::string> requests_;
    std::vector<Request> log_;
    bool concurrent_ = false;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    std::vector<std::thread> connections_; // only the accepting thread adds to it
    std::thread thread_;
};

} // namespace tovra::net::testing
