/*
 * Turns one integer cell into a steady sample stream. Each tick, kav_fun_35 reads kav_inval_25
 * through the reference from kav_fun_22, and the sum goes into kav_buffval_34, which is then
 * committed. The start-up step only passes cell addresses through the patch functions and stores
 * nothing in a cell.
 */
#include "programs/cells/cells.hpp"

#include "programs/program.hpp"

std::int32_t kav_inval_1 = 0;
std::int32_t kav_inval_21 = 0;
std::int32_t kav_inval_25 = 0;
std::int32_t kav_inval_30 = 0;
std::int32_t kav_inval_39 = 0;

kav_buffer<1> kav_buffval_34;

std::int32_t kav_fun_6(const std::int32_t *cell) {
  return *cell;
}

std::int32_t *kav_fun_13(std::int32_t *cell) {
  return cell;
}

std::int32_t *kav_fun_22() {
  return &kav_inval_25;
}

float kav_fun_35() {
  // The cell is read afresh at each call, so 2 stored in kav_inval_25 would make the next sample
  // 3.0.
  return 1.0F + static_cast<float>(*kav_fun_22());
}

namespace {

// Five definitions that pass cell references through the patch functions;
// nothing reads them.
void startup() {
  [[maybe_unused]] std::int32_t *const cell = &kav_inval_1;
  [[maybe_unused]] const std::int32_t value = kav_fun_6(&kav_inval_1);
  [[maybe_unused]] std::int32_t *const same_cell = kav_fun_13(&kav_inval_1);
  [[maybe_unused]] std::int32_t *const tick_cell = kav_fun_22();
  [[maybe_unused]] std::int32_t *const tick_cell_again = kav_fun_22();
}

// The tick counter is not used.
void tick_body(std::int32_t /*tick*/) {
  kav_buffer_write(kav_buffval_34, kav_fun_35());
  kav_buffer_commit(kav_buffval_34);
}

constexpr kav_buffer_entry buffers[] = {
    kav_buffer_listing(34, kav_buffval_34),
};

}  // namespace

extern const kav_patch program_patch = kav_streaming_patch(startup, tick_body, buffers);
