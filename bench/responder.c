// An instant HTTP responder on the loopback for the benchmarks: answers every request with 200 and a JSON
// body, as fast as a server can. Prints its port, then serves one connection at a time until it has served
// the given number of requests (default 100000) or is killed.
//   responder [count]              the body is "[]" (bench/startup.sh)
//   responder count FILE           the body is the file's bytes, sent with sendfile from the page cache
//                                  (bench/read_speed.sh, bench/read_memory.sh)
#define _GNU_SOURCE  // strcasestr
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static const char kEmpty[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";

static int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(int argc, char** argv) {
  long left = argc > 1 ? atol(argv[1]) : 100000;
  int body_fd = -1;
  off_t body_size = 0;
  if (argc > 2) {
    struct stat st;
    body_fd = open(argv[2], O_RDONLY);
    if (body_fd < 0 || fstat(body_fd, &st) != 0) {
      perror(argv[2]);
      return 1;
    }
    body_size = st.st_size;
  }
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
    if (body_fd < 0) {
      (void)write_all(c, kEmpty, sizeof kEmpty - 1);
    } else {
      char head[256];
      int n = snprintf(head, sizeof head,
                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %lld\r\n"
                       "Connection: close\r\n\r\n",
                       (long long)body_size);
      if (write_all(c, head, (size_t)n) == 0) {
        off_t at = 0;
        while (at < body_size) {
          ssize_t w = sendfile(c, body_fd, &at, (size_t)(body_size - at));
          if (w <= 0) break;
        }
      }
    }
    close(c);
  }
  return 0;
}
