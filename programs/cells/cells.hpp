// cells: integer cells passed by reference, and one sample per tick from one
// of them. Nothing writes a cell, so every tick writes 1.0.
#pragma once

#include <cstdint>

#include "runtime/runtime.hpp"

extern "C" {

// Integer cells, 0 at load; a reference to a cell is its address.
KAV_GLOBAL extern std::int32_t kav_inval_1;
KAV_GLOBAL extern std::int32_t kav_inval_21;
KAV_GLOBAL extern std::int32_t kav_inval_25;
KAV_GLOBAL extern std::int32_t kav_inval_30;
KAV_GLOBAL extern std::int32_t kav_inval_39;

// The one sample buffer: 1.0 plus cell 25, written every tick.
KAV_GLOBAL extern kav_buffer<1> kav_buffval_34;

// The current value of `cell`.
KAV_CALLABLE std::int32_t kav_fun_6(const std::int32_t *cell);

// `cell` itself, unchanged.
KAV_CALLABLE std::int32_t *kav_fun_13(std::int32_t *cell);

// A reference to kav_inval_25, the same at every call.
KAV_CALLABLE std::int32_t *kav_fun_22();

// 1.0 + the value of the cell that kav_fun_22 names, in single precision.
KAV_CALLABLE float kav_fun_35();
}
