// A game's HTTP request reaches a loopback server with its method, its
// headers and its body, and the HTTP event brings back the status, the body
// and the response headers in their map. Loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Answers one request with 201, a header X-Reply and the body "pong", and
// keeps what it received.
class OneShotHttpServer {
public:
    OneShotHttpServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) return;
            const int client = accept(listener_, nullptr, nullptr);
            char buffer[1024];
            // The headers, then the body up to its announced length.
            for (;;) {
                const size_t end = request_.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const size_t at = request_.find("Content-Length: ");
                    const size_t length = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
                    if (request_.size() >= end + 4 + length) break;
                }
                pollfd c{client, POLLIN, 0};
                if (poll(&c, 1, 5000) != 1) break;
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request_.append(buffer, size_t(got));
            }
            const std::string answer = "HTTP/1.1 201 Created\r\nContent-Length: 4\r\nX-Reply: yes\r\n\r\npong";
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(client);
        });
    }
    ~OneShotHttpServer()
    {
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    // What the server received, once its thread has ended.
    std::string Request()
    {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

TEST(HttpRequestEndToEnd, APostCarriesItsHeadersAndBodyAndTheEventCarriesTheReply)
{
    OneShotHttpServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/score";
    GameBuilder b;
    GameDescription_Parse(GameHeader("HttpPost", "speed 60") + R"(
code on_create
    push.i 0
    pop.v.i global.frames
)" + Value("ds_map_create") + "pop.v.v global.headers\n" +
                              Call("ds_map_add", {"push.v global.headers\n", Text("X-Token"), Text("abc")}) +
                              Value("http_request", {Text(url), Text("POST"), "push.v global.headers\n", Text("ping")}) +
                              "pop.v.v global.req\n" + R"(    exit.i
end

code on_http
)" + AsyncValue("status") + "push.i 1\nset.i.v eq\nbt waiting\n" + Say("<<") +
                              Print(Value("string", {AsyncValue("id")})) + Print(Value("string", {"push.v global.req\n"})) +
                              ShowAsync("http_status") + ShowAsync("result") +
                              Print(Value("ds_map_find_value", {AsyncValue("response_headers"), Text("X-Reply")})) +
                              ShowAsync("status") + Say(">>") + GameEnd(0) + R"(waiting:
    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(600, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object obj_client
    event 0 0 on_create
    event 3 0 on_step
    event 7 62 on_http
end

room rm_only
    instance obj_client 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b, "", "NO_PROXY=127.0.0.1 no_proxy=127.0.0.1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n0\n201\npong\nyes\n0\n") << r.output;
    const std::string request = server.Request();
    EXPECT_EQ(request.rfind("POST /score HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nX-Token: abc\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 4), "ping") << request;
}

} // namespace
