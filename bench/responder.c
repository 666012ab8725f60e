// An instant HTTP responder on the loopback for bench/startup.sh: answers every request with 200 and
// the JSON body "[]", as fast as a server can. Prints its port, then serves one connection at a time
// until it has served the given number of requests (default 100000) or is killed.
#define _GNU_SOURCE  // strcasestr
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char kReply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";

int main(int argc, char** argv) {
  long left = argc > 1 ? atol(argv[1]) : 100000;
  signal(SIGPIPE, SIG_IGN);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (struct sockaddr*)&a, sizeof a) != 0 || listen(s, 64) != 0) return 1;
  socklen_t len = sizeof a;
  getsockname(s, (struct sockaddr*)&a, &len);
  printf("%d\n", ntohs(a.sin_port));
  fflush(stdout);
  static char buf[1 << 16];
  while (left-- > 0) {
    int c = accept(s, NULL, NULL);
    if (c < 0) continue;
    // Read the head, then as many body bytes as Content-Length says.
    size_t have = 0;
    long body = -1;
    char* end = NULL;
    while (have < sizeof buf - 1) {
      ssize_t n = read(c, buf + have, sizeof buf - 1 - have);
      if (n <= 0) break;
      have += (size_t)n;
      buf[have] = 0;
      if (!end && (end = strstr(buf, "\r\n\r\n")) != NULL) {
        char* cl = strcasestr(buf, "\r\ncontent-length:");
        body = cl && cl < end ? atol(cl + 17) : 0;
      }
      if (end && (long)(have - (size_t)(end + 4 - buf)) >= body) break;
    }
    ssize_t w = write(c, kReply, sizeof kReply - 1);
    (void)w;
    close(c);
  }
  return 0;
}
