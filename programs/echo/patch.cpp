/*
 * Computes four sample streams per tick: the tick counter, a ramp, and two closure values derived
 * from both. The start-up step binds both closures to the counter and ramp buffers, and must run
 * before the first tick because the records hold null pointers until then. The second closure
 * reuses the first one's body.
 */
#include "programs/echo/echo.hpp"

#include "programs/program.hpp"

kav_buffer<4> ECHO_COUNTER_BUFFER;
kav_buffer<1> ECHO_RAMP_BUFFER;
kav_buffer<4> ECHO_FIRST_BUFFER;
kav_buffer<4> ECHO_SECOND_BUFFER;

closure_record ECHO_FIRST_CLOSURE;
closure_record ECHO_SECOND_CLOSURE;

float ECHO_COUNTER_AS_FLOAT(std::int32_t t) {
  return static_cast<float>(t);
}

float ECHO_RAMP(std::int32_t t) {
  return static_cast<float>(kav_imod(t, 10)) / 10.0F;
}

closure_record ECHO_FIRST_CONSTRUCTOR(const kav_buffer<4> *source, const kav_buffer<1> *scale) {
  return {0, source, scale};
}

float ECHO_FIRST_BODY(const kav_buffer<4> *source, const kav_buffer<1> *scale) {
  // The counter's write is not yet committed here, so the newest sample sits in the slot after the
  // position and the previous one at the position. At tick 3 this gives (3 + 2) * 0.3, about 1.5.
  const float newest = source->slots[kav_buffer_next(*source)];
  const float previous = source->slots[source->position];
  return (newest + previous) * scale->slots[0];
}

float ECHO_FIRST_APPLY(closure_record closure) {
  return ECHO_FIRST_BODY(closure.source, closure.scale);
}

closure_record ECHO_SECOND_CONSTRUCTOR(const kav_buffer<4> *source, const kav_buffer<1> *scale) {
  return {0, source, scale};
}

float ECHO_SECOND_BODY(const kav_buffer<4> *source, const kav_buffer<1> *scale, std::int32_t t) {
  // Testing against 0 keeps a negative odd t on the odd path, where t % 2 is -1.
  return t % 2 == 0 ? 0.0F : ECHO_FIRST_BODY(source, scale);
}

float ECHO_SECOND_APPLY(std::int32_t t, closure_record closure) {
  return ECHO_SECOND_BODY(closure.source, closure.scale, t);
}

namespace {

void startup() {
  ECHO_FIRST_CLOSURE = ECHO_FIRST_CONSTRUCTOR(&ECHO_COUNTER_BUFFER, &ECHO_RAMP_BUFFER);
  ECHO_SECOND_CLOSURE = ECHO_SECOND_CONSTRUCTOR(&ECHO_COUNTER_BUFFER, &ECHO_RAMP_BUFFER);
}

// The closures read the counter and ramp buffers after this tick's writes to
// them, before any position moves.
void tick_body(std::int32_t t) {
  kav_buffer_write(ECHO_COUNTER_BUFFER, ECHO_COUNTER_AS_FLOAT(t));
  kav_buffer_write(ECHO_RAMP_BUFFER, ECHO_RAMP(t));
  kav_buffer_write(ECHO_FIRST_BUFFER, ECHO_FIRST_APPLY(ECHO_FIRST_CLOSURE));
  kav_buffer_write(ECHO_SECOND_BUFFER, ECHO_SECOND_APPLY(t, ECHO_SECOND_CLOSURE));

  // A commit placed before the closure calls would shift which counter slots they take as newest
  // and previous.
  kav_buffer_commit(ECHO_COUNTER_BUFFER);
  kav_buffer_commit(ECHO_RAMP_BUFFER);
  kav_buffer_commit(ECHO_FIRST_BUFFER);
  kav_buffer_commit(ECHO_SECOND_BUFFER);
}

constexpr kav_buffer_entry buffers[] = {
    kav_buffer_listing(ECHO_COUNTER_NODE, ECHO_COUNTER_BUFFER),
    kav_buffer_listing(ECHO_RAMP_NODE, ECHO_RAMP_BUFFER),
    kav_buffer_listing(ECHO_FIRST_NODE, ECHO_FIRST_BUFFER),
    kav_buffer_listing(ECHO_SECOND_NODE, ECHO_SECOND_BUFFER),
};

}  // namespace

extern const kav_patch program_patch = kav_streaming_patch(startup, tick_body, buffers);
