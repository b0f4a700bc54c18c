// A small HTTP/1.1 server on 127.0.0.1 for the request tests. Each
// connection is answered on its own thread and then closed. Routes:
//   /hello      200 "hello", with the header X-Dup sent twice
//   /echo       200, body "<method> <request body>", echoes X-Test as X-Echo
//   /missing    404 "not found"
//   /big        200, 300,000 bytes in chunked encoding (no length)
//   /cut        200 announcing 1000 bytes, sends 10 and closes
//   /hold       waits until Release() or ReleaseOne(), then 200 "held"
//   /agent      200, body = the User-Agent header
//   /hugehead   200 with 2 MB of headers
//   /auth       200, body = the Authorization header
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thread accepts connections and hands each to a worker thread running Serve. Workers and the
// test meet only through the members guarded by lock_: the release flag, the permits and the held
// count.
class HttpTestServer {
public:
    HttpTestServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname then tells which one, so servers
        // do not collide.
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last: the socket is listening and port_ is set, and members declared after
        // acceptor_, such as lock_ and workers_, are already constructed.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~HttpTestServer()
    {
        // Frees workers waiting in /hold, which would otherwise delay the joins below until their
        // wait times out.
        Release();
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Joined before the workers are collected, so that no new worker can be added after the
        // swap.
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Moved out so that the joins run without lock_, which a worker leaving /hold needs to
            // take again.
            workers.swap(workers_);
        }
        for (std::thread& t : workers) t.join();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Lets every held request answer, now and later.
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        cv_.notify_all();
    }

    // Lets one held request answer.
    void ReleaseOne()
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++permits_;
        // Everyone is woken, but the first to take the permit uses it up and the others go back to
        // waiting.
        cv_.notify_all();
    }

    int HeldCount()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return held_;
    }

    // A port on 127.0.0.1 on which nothing listens.
    static int ClosedPort()
    {
        // The system picks a free port for this socket, which never listens and is closed again,
        // so a connection to that port is refused.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(s);
        return ntohs(addr.sin_port);
    }

private:
    void AcceptLoop()
    {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            // Accept fails once the destructor has shut the listener down, which ends the loop.
            if (client < 0) return;
            std::lock_guard<std::mutex> hold(lock_);
            workers_.emplace_back([this, client] { Serve(client); });
        }
    }

    static bool SendAll(int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a signal that ends the process.
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    static std::string HeaderValue(const std::string& head, const std::string& name)
    {
        // The leading line break ties the match to the start of a line, so "Type" does not match
        // inside "X-Type". Case and the single space must match exactly.
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return {};
        const size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }

    void Serve(int fd)
    {
        std::string request;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        // The head can arrive in several pieces, so the search runs again over all bytes received
        // so far.
        while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            request.append(buffer, size_t(n));
        }
        // Keeps the line break of the last header, which HeaderValue needs to find the end of its
        // value.
        const std::string head = request.substr(0, headEnd + 2);
        // A missing header gives an empty string, which strtoul turns into 0, so no body is
        // awaited.
        const size_t length = std::strtoul(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
        // Body bytes may have come with the head. If 3 of 7 did, the loop below reads the other 4.
        std::string body = request.substr(headEnd + 4);
        while (body.size() < length) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            body.append(buffer, size_t(n));
        }
        const std::string method = head.substr(0, head.find(' '));
        const size_t pathStart = head.find(' ') + 1;
        // For "GET /hello HTTP/1.1" pathStart is 4 and the next space is at 10, which gives the
        // six characters "/hello".
        const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);

        auto reply = [&](const std::string& status, const std::string& extra, const std::string& content) {
            // Each header in extra must end with its own line break, as only the blank line is
            // added after it.
            SendAll(fd, "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(content.size()) + "\r\n" + extra + "\r\n" + content);
        };
        if (path == "/hello") {
            reply("200 OK", "X-Dup: first\r\nX-Dup: second\r\nContent-Type: text/plain\r\n", "hello");
        } else if (path == "/echo") {
            reply("200 OK", "X-Echo: " + HeaderValue(head, "X-Test") + "\r\nX-Type: " + HeaderValue(head, "Content-Type") + "\r\n",
                  method + " " + body);
        } else if (path == "/auth") {
            reply("200 OK", "", HeaderValue(head, "Authorization"));
        } else if (path == "/agent") {
            reply("200 OK", "", HeaderValue(head, "User-Agent"));
        } else if (path == "/big") {
            std::string out = "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (int sent = 0; sent < 300000;) {
                // Gives 30 chunks of 10,000 bytes, each announced as hexadecimal 2710 and filled
                // with its own letter.
                const int piece = std::min(10000, 300000 - sent);
                char size[16];
                std::snprintf(size, sizeof size, "%x\r\n", piece);
                out += size;
                out += std::string(size_t(piece), char('a' + (sent / 10000) % 26));
                out += "\r\n";
                sent += piece;
            }
            out += "0\r\n\r\n";
            SendAll(fd, out);
        } else if (path == "/hugehead") {
            std::string pad;
            // Each line is 7 + 1000 + 2 bytes, so 2000 of them make 2,018,000 bytes.
            for (int i = 0; i < 2000; ++i) pad += "X-Pad: " + std::string(1000, 'p') + "\r\n";
            reply("200 OK", pad, "x");
        } else if (path == "/cut") {
            SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n0123456789");
        } else if (path == "/hold") {
            std::unique_lock<std::mutex> hold(lock_);
            ++held_;
            // A release made earlier satisfies the condition at once. After 30 seconds without one
            // the request is answered anyway.
            cv_.wait_for(hold, std::chrono::seconds(30), [this] { return released_ || permits_ > 0; });
            // A permit is used up only when there is no general release, so ReleaseOne frees one
            // request per call.
            if (!released_ && permits_ > 0) --permits_;
            --held_;
            // Unlocked before sending, so that a slow client does not block the other workers or
            // the test.
            hold.unlock();
            reply("200 OK", "", "held");
        } else {
            reply("404 Not Found", "", "not found");
        }
        ::shutdown(fd, SHUT_WR);
        // Reads until the client closes. Closing with unread input could reset the connection and
        // lose the end of the reply.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the accept thread reads it without lock_.
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex lock_;
    std::condition_variable cv_;
    bool released_ = false;
    int permits_ = 0;
    int held_ = 0;
    std::vector<std::thread> workers_;
};
