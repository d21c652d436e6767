/*
 * Evaluates a fixed sequence of calls to small integer and float functions, leaving each result in
 * the frame. Two of the float functions share one body.
 */
#include "programs/functions/functions.hpp"

#include "programs/program.hpp"

namespace {

// The body that kav_fun_13 and kav_fun_22 share.
float floor_plus(std::int32_t i, float x) {
  const float f = static_cast<float>(i);
  const std::int32_t n = kav_floor(x);
  return static_cast<float>(n) + f;
}

}  // namespace

std::int32_t kav_fun_4(std::int32_t /*x*/) {
  return 2;
}

float kav_fun_13(std::int32_t i, float x) {
  return floor_plus(i, x);
}

float kav_fun_22(std::int32_t i, float x) {
  return floor_plus(i, x);
}

std::int32_t kav_fun_39(std::int32_t x) {
  return x - 1;
}

std::int32_t kav_fun_47(std::int32_t a, std::int32_t b) {
  std::int32_t t = a;
  t = t + 1;
  return t + b;
}

std::int32_t kav_fun_56(std::int32_t a, std::int32_t b) {
  // The decrement cancels the 1 that kav_fun_47 adds: for 8 and 5, b becomes 4 and 8 + 1 + 4 gives
  // 13.
  b = b - 1;
  return kav_fun_47(a, b);
}

void evaluate_startup(functions_frame &frame) {
  frame.step1 = 1;
  frame.step2 = kav_fun_4(1);
  frame.step3_dropped = kav_fun_4(1);
  frame.step4 = kav_fun_13(1, 1.5F);
  frame.step5 = kav_fun_22(1, 1.5F);
  frame.step6_dropped = kav_fun_22(1, 1.5F);
  frame.step7 = 4;
  // Points into the frame itself, so the reference is valid only while that frame lives, and a
  // copied frame would still refer to the original's block.
  frame.step8 = frame.block;
  frame.step9 = 5;
  frame.step10 = kav_fun_39(3);
  frame.step11 = 8;
  frame.step12 = kav_fun_47(frame.step11, 1);
  frame.step13 = kav_fun_56(frame.step11, 5);
}

extern const kav_patch program_patch = kav_startup_patch(kav_startup_in_frame<functions_frame, evaluate_startup>);
