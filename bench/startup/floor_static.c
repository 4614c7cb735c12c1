/* Floor (a): the least a process can do to act as a host, statically linked. */
#include <string.h>
#include <unistd.h>

#include "status_frame.h"

int main(void) {
  unsigned char frame[4 + sizeof kStatusPayload];
  const size_t length = sizeof kStatusPayload - 1;
  frame[0] = (unsigned char)(length & 0xFF);
  frame[1] = (unsigned char)((length >> 8) & 0xFF);
  frame[2] = (unsigned char)((length >> 16) & 0xFF);
  frame[3] = (unsigned char)((length >> 24) & 0xFF);
  memcpy(frame + 4, kStatusPayload, length);
  if (write(1, frame, 4 + length) != (ssize_t)(4 + length)) {
    return 1;
  }
  char buffer[4096];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
