// silent_server: a process that accepts connections on localhost and never answers, for the
// daemon-fault cases. Copied under the daemon's executable name, it passes the process check of
// the tool; it takes the daemon's --port and --root options and reports where it listens as the
// daemon does. With --read it reads and drops whatever arrives; otherwise it never reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  int port = 0;
  bool read_input = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--read") == 0) read_input = true;
  }
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("silent_server");
    return 1;
  }
  std::fprintf(stderr, "tolva_server: serving on localhost:%d\n", ntohs(addr.sin_port));
  std::vector<int> held;
  for (;;) {
    int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    if (!read_input) {
      held.push_back(c);
      continue;
    }
    std::thread([c] {
      char buf[4096];
      while (::read(c, buf, sizeof buf) > 0) {
      }
      ::close(c);
    }).detach();
  }
}
