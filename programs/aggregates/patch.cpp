#include "programs/aggregates/aggregates.hpp"

#include <initializer_list>

#include "programs/program.hpp"

namespace {

// Fills a new block at positions 0, 1, ... and gives the reference to it.
template <typename Field>
Field *fill(Field *block, std::initializer_list<Field> values) {
  Field *position = block;
  for (const Field value : values) {
    *position++ = value;
  }
  return block;
}

// Copies positions 0 to N - 1 from `source` to `target`, reading them all
// before writing any, so a copy onto itself changes nothing.
template <int N>
std::int32_t *copy(std::int32_t *target, const std::int32_t *source) {
  std::int32_t fields[N];
  for (int i = 0; i < N; ++i) {
    fields[i] = source[i];
  }
  for (int i = 0; i < N; ++i) {
    target[i] = fields[i];
  }
  return target;
}

// The passes of a counted loop: index 0 and index 1.
constexpr std::int32_t last_index = 1;

// Marks the end of step `step` (or of one pass of its loop).
void done(const aggregates_frame &f, int step) {
  if (f.after_step != nullptr) {
    f.after_step(f, step);
  }
}

}  // namespace

void evaluate_startup(aggregates_frame &f) {
  f.x = 1;
  f.y = 0;
  f.step1 = f.x + f.y;
  done(f, 1);
  f.step2 = 2;
  done(f, 2);
  f.x = 3;
  f.y = 1;
  done(f, 3);
  f.x = 2;
  f.y = 3;
  done(f, 4);
  f.step5 = kav_imod(f.x, 4);
  done(f, 5);

  f.step6 = fill(f.block6, {1, 2, 3});
  done(f, 6);
  f.step7 = f.step6;
  done(f, 7);
  f.step8 = f.step6;
  done(f, 8);
  f.step9 = fill(f.block9, {1, 2});
  done(f, 9);
  f.step10 = fill(f.block10, {1, 2});
  done(f, 10);
  f.step11 = f.step6[1];
  done(f, 11);
  f.step12 = fill(f.block12, {1, 2, 3, 4});
  done(f, 12);
  f.step13 = copy<3>(f.block13, f.step6);
  done(f, 13);
  copy<3>(f.block14, f.step6);
  f.block14[3] = 10;
  f.step14 = f.block14;
  done(f, 14);
  f.step15 = fill(f.block15, {1, 2, 10});
  done(f, 15);
  f.step16 = fill(f.block16, {1, 2, 10});
  done(f, 16);
  f.step17 = f.step15;
  done(f, 17);
  f.step15[1] = 2;
  done(f, 18);
  f.step17[1] = f.step15[2];
  done(f, 19);
  // The patch reads position 2 again here for a write through step 17's
  // reference at position 4, but that block ends at position 2. The read
  // stays; the store is dropped, since no block has a field for it.
  f.unstored = f.step15[2];
  f.step20 = f.step17;
  done(f, 20);
  f.step21 = copy<2>(f.block21, f.step17);
  done(f, 21);
  f.m = f.block22;
  done(f, 22);
  f.m = copy<2>(f.block23, f.step17);
  done(f, 23);
  f.m = f.step17;
  done(f, 24);
  copy<2>(f.m, f.step17);
  done(f, 25);

  f.x = 6;
  f.step26 = f.x;
  done(f, 26);
  f.x = f.x == 1 ? 5 : 6;
  done(f, 27);
  f.step28 = true;
  f.x = f.step28 ? 5 : 6;
  done(f, 28);
  f.x = 1;
  done(f, 29);
  f.step30 = 1;
  f.x = f.step30;
  done(f, 30);
  f.step31 = false;
  done(f, 31);
  for (std::int32_t index = 0, running = 1; index <= last_index; ++index, ++running) {
    f.x = running;
    done(f, 32);
  }

  f.step33 = fill(f.block33, {1, 2});
  done(f, 33);
  f.step34 = fill(f.block34, {1, 2});
  done(f, 34);
  f.step35 = fill(f.block35, {1.5F, 1.5F});
  done(f, 35);
  f.step36 = fill(f.block36, {4, 6});
  done(f, 36);
  for (std::int32_t index = 0, first = 1, second = 3; index <= last_index; ++index, ++first, ++second) {
    f.block37[index] = (first + f.x) + second;
  }
  f.step37 = f.block37;
  done(f, 37);
  f.step38 = f.block38;
  done(f, 38);

  f.x = 2;
  f.step39 = f.x;
  done(f, 39);
  f.x = 2;
  f.step40 = 1;
  done(f, 40);
  f.step41 = {f.x + 2, static_cast<float>(f.x) - 1.0F};
  done(f, 41);
  const pair_value matched = f.x == 2 ? f.step41 : pair_value{2, 2.0F};
  f.step42_int = matched.first;
  f.step42_float = matched.second;
  done(f, 42);
  f.step43_mutable = 5;
  f.step43_mutable += 1;
  f.step43 = f.step43_mutable - 2;
  done(f, 43);
}

extern const kav_patch program_patch = kav_startup_patch(kav_startup_in_frame<aggregates_frame, evaluate_startup>);
