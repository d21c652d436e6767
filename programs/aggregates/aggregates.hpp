// aggregates: a start-up step of 43 steps over blocks, references, aliases,
// copies, writes through references, matches and counted loops; no tick body
// and no buffers.
#pragma once

#include <cstdint>

// The one aggregate that is no block: an int and a float, held by value.
struct pair_value {
  std::int32_t first = 0;
  float second = 0.0F;
};

// The values of the start-up step, zero-filled when the frame is made, as the
// step begins. Blocks are named by the step that defines them; a step that
// defines an aggregate holds a reference (the address of its block's position
// 0). `x` and `y` are the scratch ints, `m` the reference that steps 22 to 24
// rebind.
struct aggregates_frame {
  std::int32_t block6[3] = {};
  std::int32_t block9[2] = {};
  std::int32_t block10[2] = {};
  std::int32_t block12[4] = {};
  std::int32_t block13[3] = {};
  std::int32_t block14[4] = {};
  std::int32_t block15[3] = {};
  std::int32_t block16[3] = {};
  std::int32_t block21[2] = {};
  std::int32_t block22[2] = {};
  std::int32_t block23[2] = {};
  std::int32_t block33[2] = {};
  std::int32_t block34[2] = {};
  float block35[2] = {};
  std::int32_t block36[2] = {};
  std::int32_t block37[2] = {};
  std::int32_t block38[1] = {};

  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t *m = nullptr;

  std::int32_t step1 = 0;
  std::int32_t step2 = 0;
  std::int32_t step5 = 0;
  std::int32_t *step6 = nullptr;
  std::int32_t *step7 = nullptr;
  std::int32_t *step8 = nullptr;
  std::int32_t *step9 = nullptr;
  std::int32_t *step10 = nullptr;
  std::int32_t step11 = 0;
  std::int32_t *step12 = nullptr;
  std::int32_t *step13 = nullptr;
  std::int32_t *step14 = nullptr;
  std::int32_t *step15 = nullptr;
  std::int32_t *step16 = nullptr;
  std::int32_t *step17 = nullptr;
  // Read after step 19 for a write that has no field to land in; not stored.
  std::int32_t unstored = 0;
  std::int32_t *step20 = nullptr;
  std::int32_t *step21 = nullptr;
  std::int32_t step26 = 0;
  bool step28 = false;
  std::int32_t step30 = 0;
  bool step31 = true;
  std::int32_t *step33 = nullptr;
  std::int32_t *step34 = nullptr;
  float *step35 = nullptr;
  std::int32_t *step36 = nullptr;
  std::int32_t *step37 = nullptr;
  std::int32_t *step38 = nullptr;
  std::int32_t step39 = 0;
  std::int32_t step40 = 0;
  pair_value step41;
  std::int32_t step42_int = 0;
  float step42_float = 0.0F;
  std::int32_t step43_mutable = 0;
  std::int32_t step43 = 0;

  // Called after each step, and after each pass of a loop, with the step's
  // number, when set: how tests see the values that later steps rebind or
  // overwrite. The program leaves it unset.
  void (*after_step)(const aggregates_frame &frame, int step) = nullptr;
};

// Evaluates the 43 steps of the start-up step into `frame`, in order.
void evaluate_startup(aggregates_frame &frame);
