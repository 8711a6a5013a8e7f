// icap_load: a small bounded ICAP client for measuring an ICAP service's throughput. C connections
// (one thread each) send RESPMOD requests with the given body, one after another on a kept-alive
// connection, until N requests are done or S seconds have passed; then it prints requests/s, body MB/s
// and the replies by status. Every reply is read to its end, so a request counts only when answered.
//   icap_load PORT SERVICE FILE CONNECTIONS REQUESTS SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds one RESPMOD request and has several threads send it repeatedly, each over its own
// Connection, with Totals as the shared tally. A thread draws a ticket from Next before each
// request, so the request limit covers all connections together. ReadReply takes a reply apart
// piece by piece from Buffer_, which keeps bytes that arrived early for the next step. A broken
// send or reply ends its thread, and the totals are read only after all threads are joined.
struct Totals {
  std::atomic<long> Next{0};
  std::atomic<long> Ok{0}, NoContent{0}, Other{0}, Failed{0};
};

// Owns one loopback socket. Fd_ is -1 whenever there is no usable connection, and that is what
// Open tests.
class Connection {
 public:
  explicit Connection(int port) {
    Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Turns off Nagle's algorithm, so the small tail of a request is not held back until earlier
    // data is acknowledged; that wait would otherwise count as the service's time.
    int one = 1;
    ::setsockopt(Fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A recv that gets nothing for 30 seconds fails, which ReadReply reports as 0, so a silent
    // service cannot hold a thread forever.
    timeval timeout{30, 0};
    ::setsockopt(Fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(Fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
  }
  ~Connection() { Close(); }
  [[nodiscard]] bool Open() const { return Fd_ >= 0; }

  bool Send(const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      // send may accept only part of the data, hence the loop. MSG_NOSIGNAL makes a connection
      // closed by the peer an error return instead of a SIGPIPE that would end the process.
      ssize_t n = ::send(Fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The ICAP status of one reply read to its end; 0 on a broken connection.
  int ReadReply() {
    std::string head;
    if (!ReadUntil("\r\n\r\n", head)) return 0;
    // Reads the number after the first space: "ICAP/1.0 204 No Content" gives 204.
    int status = std::atoi(head.c_str() + head.find(' ') + 1);
    size_t encapsulated = head.find("Encapsulated:");
    if (encapsulated == std::string::npos) return status;
    // Cuts out this one header line. If it is the last one, head holds no line end after it, and
    // the huge count that results makes substr stop at the end of head.
    std::string fields = head.substr(encapsulated, head.find("\r\n", encapsulated) - encapsulated);
    std::string skip;
    // The encapsulated HTTP header has its own blank line and must be consumed first, or it would
    // be read as a chunk size.
    if (fields.find("res-hdr") != std::string::npos && !ReadUntil("\r\n\r\n", skip)) return 0;
    if (fields.find("res-body") == std::string::npos) return status;
    for (;;) {  // chunks until the last, empty one
      std::string line;
      if (!ReadUntil("\r\n", line)) return 0;
      size_t size = std::strtoul(line.c_str(), nullptr, 16);
      // The 2 covers the line end after the chunk data: a size line of 1f4 means 500 bytes, so 502
      // are skipped. For the last chunk the same 2 bytes are the empty line that closes the body.
      if (!Skip(size + 2)) return 0;
      if (size == 0) return status;
    }
  }

 private:
  void Close() {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = -1;
  }
  bool Fill() {
    char buffer[65536];
    ssize_t n = ::recv(Fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    Buffer_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // Puts the text before the marker in out, drops the marker and keeps the rest buffered. The
  // search covers the whole buffer, so a marker split over two recv calls is still found.
  bool ReadUntil(const char* marker, std::string& out) {
    size_t at;
    while ((at = Buffer_.find(marker)) == std::string::npos)
      if (!Fill()) return false;
    out = Buffer_.substr(0, at);
    Buffer_.erase(0, at + std::strlen(marker));
    return true;
  }
  bool Skip(size_t n) {
    while (Buffer_.size() < n)
      if (!Fill()) return false;
    Buffer_.erase(0, n);
    return true;
  }
  int Fd_ = -1;
  std::string Buffer_;
};

// The Encapsulated offsets count from the start of the encapsulated part. For a 1000-byte body,
// req is 64 bytes and res 66, which gives res-hdr=64 and res-body=130, and the chunk size line is
// 3e8.
std::string Request(int port, const std::string& service, const std::string& body) {
  std::string req = "GET http://origin.test/page.html HTTP/1.1\r\nHost: origin.test\r\n\r\n";
  std::string res = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n";
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  return "RESPMOD icap://127.0.0.1:" + std::to_string(port) + "/" + service +
         " ICAP/1.0\r\nHost: 127.0.0.1\r\nEncapsulated: req-hdr=0, res-hdr=" + std::to_string(req.size()) +
         ", res-body=" + std::to_string(req.size() + res.size()) + "\r\n\r\n" + req + res + size + body +
         "\r\n0\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: icap_load PORT SERVICE FILE CONNECTIONS REQUESTS SECONDS\n");
    return 2;
  }
  int port = std::atoi(argv[1]);
  std::string service = argv[2];
  std::ifstream in(argv[3], std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), {}};
  int connections = std::atoi(argv[4]);
  long requests = std::atol(argv[5]);
  double seconds = std::atof(argv[6]);
  if (!in || body.empty() || port <= 0 || connections <= 0 || requests <= 0 || seconds <= 0) {
    std::fprintf(stderr, "icap_load: bad arguments or empty file\n");
    return 2;
  }
  const std::string request = Request(port, service, body);
  Totals totals;
  auto start = std::chrono::steady_clock::now();
  // Checked only between requests, so one already sent runs to its end and the elapsed time can
  // exceed SECONDS.
  auto deadline = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      Connection conn(port);
      // Tickets 0 to requests - 1 are let through. Next can end above the limit, which is why the
      // final figures come from the outcome counters instead.
      while (conn.Open() && totals.Next++ < requests && std::chrono::steady_clock::now() < deadline) {
        int status = conn.Send(request) ? conn.ReadReply() : 0;
        (status == 200 ? totals.Ok : status == 204 ? totals.NoContent : status ? totals.Other : totals.Failed)++;
        if (!status) break;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long done = totals.Ok + totals.NoContent + totals.Other;
  std::printf("%.1f requests/s %.2f MB/s (%ld requests in %.2f s; 200: %ld, 204: %ld, other: %ld, failed: %ld)\n",
              done / elapsed, done * static_cast<double>(body.size()) / elapsed / 1e6, done, elapsed,
              totals.Ok.load(), totals.NoContent.load(), totals.Other.load(), totals.Failed.load());
  return totals.Failed || totals.Other ? 1 : 0;
}
