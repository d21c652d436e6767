// variants: tagged variants built at start-up and matched by value; no tick
// body and no buffers.
#pragma once

#include <cstdint>

#include "runtime/callable.hpp"

// A variant: the number of the constructor that built it and its one int
// payload. Constructors without payload leave the field unread (0 here).
// Two kinds share the record:
//   two-constructor:   tag 0 without payload, tag 1 with one;
//   three-constructor: tags 0 and 1 with payload, tag 2 without.
// The records here are plain C records, passed and returned by value.
struct kav_variant {
  std::int32_t tag;
  std::int32_t payload;
};

// The one-constructor variant (tag 0) that carries a three-constructor variant.
struct kav_nested_variant {
  std::int32_t tag;
  kav_variant inner;
};

// The argument of kav_fun_38; `second` selects the constructor.
struct kav_int_pair {
  std::int32_t first;
  std::int32_t second;
};

extern "C" {

// Arms: p is the matched constructor's payload, a the match's int argument.
KAV_CALLABLE std::int32_t kav_fun_10(std::int32_t a);                  // a + 1
KAV_CALLABLE std::int32_t kav_fun_12(std::int32_t p, std::int32_t a);  // a - p
KAV_CALLABLE std::int32_t kav_fun_26(std::int32_t p, std::int32_t a);  // a + p
KAV_CALLABLE std::int32_t kav_fun_28(std::int32_t p, std::int32_t a);  // a - p
KAV_CALLABLE std::int32_t kav_fun_30(std::int32_t a);                  // a + 1
KAV_CALLABLE std::int32_t kav_fun_54(std::int32_t p, std::int32_t a);  // a + p
KAV_CALLABLE std::int32_t kav_fun_56(std::int32_t p, std::int32_t a);  // a - p
KAV_CALLABLE std::int32_t kav_fun_58(std::int32_t a);                  // a + 1

// Match on a two-constructor variant: tag 1 -> kav_fun_12(payload, a), any
// other tag -> kav_fun_10(a).
KAV_CALLABLE std::int32_t kav_fun_9(kav_variant v, std::int32_t a);

// Match on a three-constructor variant: tag 1 -> kav_fun_28(payload, a),
// tag 2 -> kav_fun_30(a), any other tag -> kav_fun_26(payload, a).
KAV_CALLABLE std::int32_t kav_fun_25(kav_variant v, std::int32_t a);

// As kav_fun_25, with the arms kav_fun_56, kav_fun_58 and kav_fun_54.
KAV_CALLABLE std::int32_t kav_fun_53(kav_variant v, std::int32_t a);

// kav_fun_53 of the carried variant; w's own tag is not examined.
KAV_CALLABLE std::int32_t kav_fun_52(kav_nested_variant w, std::int32_t a);

// A nested variant (tag 0) whose inner variant is: tag 0 with payload
// r.first when r.second is 2; tag 1 with payload k when it is 1; tag 2 else.
KAV_CALLABLE kav_nested_variant kav_fun_38(kav_int_pair r, std::int32_t k);
}

// The values of the start-up step, one field per step that defines one, and
// the values of the calls whose results steps 4 and 6 drop. The program binds
// no name to a dropped result: the frame only lets tests see it.
struct variants_frame {
  std::int32_t step1 = 0;
  std::int32_t step2 = 0;
  kav_variant step3 = {};
  std::int32_t step4_dropped = 0;
  kav_variant step5 = {};
  std::int32_t step6_dropped = 0;
  std::int32_t step7 = 0;
  kav_int_pair step8 = {};
  kav_nested_variant step9 = {};
  std::int32_t step10 = 0;
  std::int32_t step11 = 0;
  std::int32_t step12 = 0;
};

// Evaluates the start-up step into `frame`, every step in order, including
// the calls whose results are dropped.
void evaluate_startup(variants_frame &frame);
