/*
 * Builds tagged values and matches on them with small integer functions, at start-up only. The tag
 * picks the arm, and the payload is passed on only to arms that take one. The three-way matches
 * share match_three, and the nested variant is unwrapped before its inner value is matched.
 */
#include "programs/variants/variants.hpp"

#include "programs/program.hpp"

namespace {

// What a constructor without payload leaves in the field.
constexpr std::int32_t no_payload = 0;

// The match on a three-constructor variant, given its three arms.
std::int32_t match_three(kav_variant v, std::int32_t a, std::int32_t (*tag0)(std::int32_t, std::int32_t),
                         std::int32_t (*tag1)(std::int32_t, std::int32_t), std::int32_t (*tag2)(std::int32_t)) {
  if (v.tag == 1) {
    return tag1(v.payload, a);
  }
  if (v.tag == 2) {
    return tag2(a);
  }
  // Tag 0 is the fallback, so a tag other than 1 or 2 also lands here.
  return tag0(v.payload, a);
}

}  // namespace

std::int32_t kav_fun_10(std::int32_t a) {
  return a + 1;
}

std::int32_t kav_fun_12(std::int32_t p, std::int32_t a) {
  return a - p;
}

std::int32_t kav_fun_26(std::int32_t p, std::int32_t a) {
  return a + p;
}

std::int32_t kav_fun_28(std::int32_t p, std::int32_t a) {
  return a - p;
}

std::int32_t kav_fun_30(std::int32_t a) {
  return a + 1;
}

std::int32_t kav_fun_54(std::int32_t p, std::int32_t a) {
  return a + p;
}

std::int32_t kav_fun_56(std::int32_t p, std::int32_t a) {
  return a - p;
}

std::int32_t kav_fun_58(std::int32_t a) {
  return a + 1;
}

std::int32_t kav_fun_9(kav_variant v, std::int32_t a) {
  if (v.tag == 1) {
    return kav_fun_12(v.payload, a);
  }
  return kav_fun_10(a);
}

std::int32_t kav_fun_25(kav_variant v, std::int32_t a) {
  return match_three(v, a, kav_fun_26, kav_fun_28, kav_fun_30);
}

std::int32_t kav_fun_53(kav_variant v, std::int32_t a) {
  return match_three(v, a, kav_fun_54, kav_fun_56, kav_fun_58);
}

std::int32_t kav_fun_52(kav_nested_variant w, std::int32_t a) {
  // Only the inner variant decides the result; the outer tag is not looked at.
  return kav_fun_53(w.inner, a);
}

kav_nested_variant kav_fun_38(kav_int_pair r, std::int32_t k) {
  // Starts as the default case, kept when r.second is neither 2 nor 1. The payload's origin
  // differs by case: r.first for tag 0, k for tag 1.
  kav_variant inner = {2, no_payload};
  if (r.second == 2) {
    inner = {0, r.first};
  } else if (r.second == 1) {
    inner = {1, k};
  }
  return {0, inner};
}

void evaluate_startup(variants_frame &frame) {
  frame.step1 = 1;
  frame.step2 = 1;
  frame.step3 = frame.step1 == 1 ? kav_variant{0, no_payload} : kav_variant{1, frame.step2};
  // Step 3 took tag 0, so this runs kav_fun_10(0) and gives 1.
  frame.step4_dropped = kav_fun_9(frame.step3, 0);
  if (frame.step1 == 2) {
    frame.step5 = {0, frame.step2};
  } else if (frame.step1 == 1) {
    frame.step5 = {1, frame.step2};
  } else {
    frame.step5 = {2, no_payload};
  }
  frame.step6_dropped = kav_fun_25(frame.step5, 1);
  frame.step7 = 1;
  frame.step8 = {frame.step7, frame.step1};
  frame.step9 = kav_fun_38(frame.step8, 2);
  // The pair is {1, 1}, so the inner variant becomes tag 1 with payload 2, and step 10 then
  // computes 1 - 2 = -1.
  frame.step10 = kav_fun_52(frame.step9, 1);
  frame.step11 = kav_fun_52(kav_fun_38(frame.step8, 2), 1);
  frame.step12 = 3;
}

extern const kav_patch program_patch = kav_startup_patch(kav_startup_in_frame<variants_frame, evaluate_startup>);
