/* The status message a host of this build announces first, shared by the two floors. */
#ifndef KOVRA_BENCH_STATUS_FRAME_H
#define KOVRA_BENCH_STATUS_FRAME_H

static const char kStatusPayload[] = "{\"version\":\"1.0.0\",\"protocol\":\"zentravo-kovra/1\"}";

#endif
