// functions: six patch functions over plain values, called by the start-up
// step; no tick body and no buffers.
#pragma once

#include <cstdint>

#include "runtime/callable.hpp"

extern "C" {

// 2, whatever x is.
KAV_CALLABLE std::int32_t kav_fun_4(std::int32_t x);

// float(kav_floor(x)) + float(i), one single-precision sum.
KAV_CALLABLE float kav_fun_13(std::int32_t i, float x);

// The same computation as kav_fun_13, under its own name.
KAV_CALLABLE float kav_fun_22(std::int32_t i, float x);

// x - 1.
KAV_CALLABLE std::int32_t kav_fun_39(std::int32_t x);

// (a + 1) + b.
KAV_CALLABLE std::int32_t kav_fun_47(std::int32_t a, std::int32_t b);

// kav_fun_47(a, b - 1): a + b.
KAV_CALLABLE std::int32_t kav_fun_56(std::int32_t a, std::int32_t b);
}

// The values of the start-up step, one field per step that defines one, the
// values of the calls whose results steps 3 and 6 drop, and the block that
// step 8 refers to. The program binds no name to a dropped result: the frame
// only lets tests see it.
struct functions_frame {
  std::int32_t block[4] = {};
  std::int32_t step1 = 0;
  std::int32_t step2 = 0;
  std::int32_t step3_dropped = 0;
  float step4 = 0.0F;
  float step5 = 0.0F;
  float step6_dropped = 0.0F;
  std::int32_t step7 = 0;
  const std::int32_t *step8 = nullptr;
  std::int32_t step9 = 0;
  std::int32_t step10 = 0;
  std::int32_t step11 = 0;
  std::int32_t step12 = 0;
  std::int32_t step13 = 0;
};

// Evaluates the start-up step into `frame`, every step in order, including
// the calls whose results are dropped.
void evaluate_startup(functions_frame &frame);
