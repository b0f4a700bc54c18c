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
#include <utility>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Answers one request with `answer` (by default 201, a header X-Reply and
// the body "pong"), closes the connection and keeps what it received.
class OneShotHttpServer {
public:
    // The socket is already listening when the constructor returns, so Port() is valid and a
    // client may connect before the thread reaches accept: the kernel queues the connection.
    explicit OneShotHttpServer(
        std::string answer = "HTTP/1.1 201 Created\r\nContent-Length: 4\r\nX-Reply: yes\r\n\r\npong")
        : answer_(std::move(answer))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which lets the kernel pick a free one;
        // getsockname then reads back the port it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // The thread works on this object's members through `this`, so the object has to stay in
        // place until the thread is joined.
        thread_ = std::thread([this] {
            pollfd p{listener_, POLLIN, 0};
            // Bounds the wait to 20 seconds, so that a join returns even if the game never
            // connects; request_ then stays empty.
            if (poll(&p, 1, 20000) != 1) return;
            const int client = accept(listener_, nullptr, nullptr);
            char buffer[1024];
            // The headers, then the body up to its announced length.
            for (;;) {
                // Searched anew in the whole text after each read, because the blank line may
                // arrive split over two reads.
                const size_t end = request_.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const size_t at = request_.find("Content-Length: ");
                    // The name with its colon and space is 16 characters long, and stoul stops at
                    // the line's end. Without the header the length is 0, so a GET is complete at
                    // its blank line; a POST of "ping" needs 4 more bytes after it.
                    const size_t length = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
                    if (request_.size() >= end + 4 + length) break;
                }
                pollfd c{client, POLLIN, 0};
                // Five seconds without data end the reading, and the answer is sent to whatever
                // has arrived by then.
                if (poll(&c, 1, 5000) != 1) break;
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request_.append(buffer, size_t(got));
            }
            // MSG_NOSIGNAL turns a write to a client that has already gone into an error instead
            // of a SIGPIPE, which would end the test process.
            send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            // Closing is also what cuts a body short: a client promised 100 bytes sees the
            // connection end after 7.
            close(client);
        });
    }
    ~OneShotHttpServer()
    {
        // The join comes first because the thread still uses the listener and the members, and
        // destroying a joinable std::thread terminates the program.
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    // What the server received, once its thread has ended.
    std::string Request()
    {
        // No lock guards request_; the join is what puts the thread's writes before this read. A
        // second call finds nothing to join and returns the same text.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

// A game whose create event runs `start` (which starts one request) and
// whose HTTP event prints, once the request has finished, what `show`
// prints between "<<" and ">>".
void BuildRequestGame(GameBuilder& b, const std::string& start, const std::string& show)
{
    // Status 1 means the request is still in progress, so the event leaves without printing; any
    // other value, success or failure, prints and ends with exit code 0. If no such event comes,
    // the step prints "timeout" at frame 600, about ten seconds at speed 60, and ends with exit
    // code 1.
    GameDescription_Parse(GameHeader("HttpRequest", "speed 60") + R"(
code on_create
    push.i 0
    pop.v.i global.frames
)" + start + R"(    exit.i
end

code on_http
)" + AsyncValue("status") + "push.i 1\nset.i.v eq\nbt waiting\n" + Say("<<") + show + Say(">>") + GameEnd(0) +
                              R"(waiting:
    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(600, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object object_client
    event 0 0 on_create
    event 3 0 on_step
    event 7 62 on_http
end

room room_only
    instance object_client 0 0
end
)",
                          b);
}

TEST(HttpRequestEndToEnd, APostCarriesItsHeadersAndBodyAndTheEventCarriesTheReply)
{
    OneShotHttpServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/score";
    GameBuilder b;
    BuildRequestGame(b,
                     Value("ds_map_create") + "pop.v.v global.headers\n" +
                         Call("ds_map_add", {"push.v global.headers\n", Text("X-Token"), Text("abc")}) +
                         Value("http_request", {Text(url), Text("POST"), "push.v global.headers\n", Text("ping")}) +
                         "pop.v.v global.req\n",
                     Print(Value("string", {AsyncValue("id")})) + Print(Value("string", {"push.v global.req\n"})) +
                         ShowAsync("http_status") + ShowAsync("result") +
                         Print(Value("ds_map_find_value", {AsyncValue("response_headers"), Text("X-Reply")})) +
                         ShowAsync("status"));
    // Both spellings keep a proxy configured in the environment from taking the loopback request.
    const RunnerResult r = RunGame(b, "", "NO_PROXY=127.0.0.1 no_proxy=127.0.0.1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The two leading zeros are the event's id and the value http_request returned, which must
    // match; the last zero is the final status.
    EXPECT_EQ(Between(r.output), "0\n0\n201\npong\nyes\n0\n") << r.output;
    const std::string request = server.Request();
    EXPECT_EQ(request.rfind("POST /score HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nX-Token: abc\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 4), "ping") << request;
}

TEST(HttpRequestEndToEnd, AResponseCutShortIsAFailedRequestWithTheBodyAsFarAsItArrived)
{
    // The server announces 100 bytes of body and closes after 7.
    const std::string cutShort = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    // The same 7 bytes with a matching length, so only the announced length separates success from
    // failure.
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npartial";
    struct Case {
        const char* name;
        const std::string& answer;
        std::string start;      // starts the request at the address global.url holds
        std::string show;
        const char* expected;
    };
    // The port is known only once a case's server exists, so the code built here reads the address
    // from a global that the create event fills first.
    const std::string url = "push.v global.url\n";
    const std::string text = Value("http_get", {url}) + "popz.v\n";
    const std::string file = Value("http_get_file", {url, Text("got.txt")}) + "popz.v\n";
    const std::string buffer = Value("buffer_create", {Int(16), Int(1), Int(1)}) + "pop.v.v global.buf\n" +
                               Value("http_request", {url, Text("GET"), Int(-1), "push.v global.buf\n"}) + "popz.v\n";
    const std::string showText = ShowAsync("http_status") + ShowAsync("result") + ShowAsync("status");
    const std::string showFile = ShowAsync("http_status") + ShowAsync("status") + Print(Value("file_exists", {Text("got.txt")}));
    const std::string showBuffer = ShowAsync("http_status") + ShowAsync("result") + ShowAsync("sizeDownloaded") +
                                   ShowAsync("status");
    // A cut response keeps its http_status of 200 and fails through status -1. The text case still
    // delivers "partial", while the file case leaves no got.txt behind.
    const Case cases[] = {
        {"text cut short", cutShort, text, showText, "200\npartial\n-1\n"},
        {"buffer cut short", cutShort, buffer, showBuffer, "200\n7\n7\n-1\n"},
        {"file cut short", cutShort, file, showFile, "200\n-1\n0\n"},
        {"file whole", whole, file, showFile, "200\n0\n1\n"},
    };
    for (const Case& c : cases) {
        // Each case needs its own server, since one answers a single request.
        OneShotHttpServer server(c.answer);
        const std::string address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/data";
        GameBuilder b;
        BuildRequestGame(b, Text(address) + "pop.v.v global.url\n" + c.start, c.show);
        const RunnerResult r = RunGame(b, "", "NO_PROXY=127.0.0.1 no_proxy=127.0.0.1");
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_EQ(Between(r.output), c.expected) << c.name << "\n" << r.output;
    }
}

} // namespace
