/* Floor of the request loop: announces itself with the status frame, then answers every
 * request frame with that same frame, reading each header and payload with a read of its own
 * and writing each answer with one write, as the plainest host would. It looks at nothing in
 * the request: what the browser host does beyond this is its own cost. */
#include <string.h>
#include <unistd.h>

#include "status_frame.h"

/* Reads exactly `count` bytes; 0 at the end of the input. */
static int ReadFully(unsigned char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read(0, buffer + got, count - got);
    if (n <= 0) {
      return 0;
    }
    got += (size_t)n;
  }
  return 1;
}

int main(void) {
  unsigned char reply[4 + sizeof kStatusPayload];
  const size_t length = sizeof kStatusPayload - 1;
  reply[0] = (unsigned char)(length & 0xFF);
  reply[1] = (unsigned char)((length >> 8) & 0xFF);
  reply[2] = (unsigned char)((length >> 16) & 0xFF);
  reply[3] = (unsigned char)((length >> 24) & 0xFF);
  memcpy(reply + 4, kStatusPayload, length);

  static unsigned char payload[65536];
  for (int first = 1;; first = 0) {
    if (!first) {
      unsigned char header[4];
      if (!ReadFully(header, sizeof header)) {
        return 0;
      }
      const size_t size = (size_t)header[0] | (size_t)header[1] << 8 | (size_t)header[2] << 16 | (size_t)header[3] << 24;
      if (size > sizeof payload || !ReadFully(payload, size)) {
        return 0;
      }
    }
    if (write(1, reply, 4 + length) != (ssize_t)(4 + length)) {
      return 1;
    }
  }
}
