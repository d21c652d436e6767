/*
 * Checks the variants program from the inside out: first the arm functions alone, then the matches
 * that choose an arm by tag, the function that builds a nested variant, and last the frame that
 * start-up fills. Variants are written as tag, then payload.
 */
#include "programs/variants/variants.hpp"

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/startup_patch.hpp"

namespace {

using match = std::int32_t (*)(kav_variant, std::int32_t);

TEST(Variants, EachArmComputesItsFormulaPayloadFirst) {
  struct Case {
    std::int32_t (*arm)(std::int32_t, std::int32_t);
    std::int32_t result;
  };
  // With payload 3 and argument 10, the results are 10 - 3 = 7 and 3 + 10 = 13. Swapped arguments
  // would turn 7 into -7; the sums can't show the order.
  const Case with_payload[] = {{kav_fun_12, 7}, {kav_fun_26, 13}, {kav_fun_28, 7}, {kav_fun_54, 13}, {kav_fun_56, 7}};
  for (const Case &c : with_payload) {
    EXPECT_EQ(c.arm(3, 10), c.result);
  }
  for (std::int32_t (*arm)(std::int32_t) : {kav_fun_10, kav_fun_30, kav_fun_58}) {
    EXPECT_EQ(arm(10), 11);
  }
}

TEST(Variants, TwoConstructorMatchTakesTheTagOneArmOrElseTheTagZeroArm) {
  struct Case {
    kav_variant v;
    std::int32_t result;
  };
  // With argument 3, tag 1 gives 3 - 5 = -2. The other tags give 3 + 1 = 4 whatever the payload,
  // even 99.
  const Case cases[] = {{{1, 5}, -2}, {{0, 0}, 4}, {{2, 99}, 4}, {{-1, 5}, 4}};
  for (const Case &c : cases) {
    EXPECT_EQ(kav_fun_9(c.v, 3), c.result) << c.v.tag;
  }
}

TEST(Variants, ThreeConstructorMatchesTakeTheirArmsAndTagZeroForUnnamedTags) {
  struct Case {
    kav_variant v;
    std::int32_t result;
  };
  // With argument 1, tag 0 gives 4 + 1 = 5, tag 1 gives 1 - 4 = -3, and tag 2 gives 2 for any
  // payload. Tag 3 falls to the tag-zero arm, 7 + 1 = 8.
  const Case cases[] = {{{0, 4}, 5}, {{1, 4}, -3}, {{2, 77}, 2}, {{2, -5}, 2}, {{3, 7}, 8}, {{-1, 0}, 1}};
  for (const match function : {kav_fun_25, kav_fun_53}) {
    for (const Case &c : cases) {
      EXPECT_EQ(function(c.v, 1), c.result) << c.v.tag << ", " << c.v.payload;
    }
  }
}

TEST(Variants, FunctionThirtyEightPicksTheConstructorBySecond) {
  struct Case {
    kav_int_pair r;
    kav_variant inner;
  };
  // A second of 2 wraps the pair's first, 9, under tag 0; a second of 1 wraps the argument 4 under
  // tag 1; other values give tag 2.
  const Case cases[] = {{{9, 2}, {0, 9}}, {{9, 1}, {1, 4}}, {{9, 0}, {2, 0}}, {{9, 3}, {2, 0}}, {{9, -1}, {2, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r.second);
    const kav_nested_variant w = kav_fun_38(c.r, 4);
    EXPECT_EQ(w.tag, 0);
    EXPECT_EQ(w.inner.tag, c.inner.tag);
    // Tag 2 has no meaningful payload, so none is compared.
    if (c.inner.tag != 2) {
      EXPECT_EQ(w.inner.payload, c.inner.payload);
    }
  }
}

TEST(Variants, NestedMatchIgnoresTheOuterTag) {
  for (const kav_variant inner : {kav_variant{0, 4}, kav_variant{1, 2}, kav_variant{2, 0}}) {
    EXPECT_EQ(kav_fun_52({7, inner}, 1), kav_fun_52({0, inner}, 1));
    EXPECT_EQ(kav_fun_52({0, inner}, 1), kav_fun_53(inner, 1));
  }
}

TEST(Variants, StartUpStepDefinesEveryValueInOrder) {
  variants_frame frame;
  evaluate_startup(frame);
  EXPECT_EQ(frame.step1, 1);
  EXPECT_EQ(frame.step2, 1);
  EXPECT_EQ(frame.step3.tag, 0);
  EXPECT_EQ(frame.step3.payload, 0);
  EXPECT_EQ(frame.step4_dropped, 1);
  EXPECT_EQ(frame.step5.tag, 1);
  EXPECT_EQ(frame.step5.payload, 1);
  EXPECT_EQ(frame.step6_dropped, 0);
  EXPECT_EQ(frame.step7, 1);
  EXPECT_EQ(frame.step8.first, 1);
  EXPECT_EQ(frame.step8.second, 1);
  // Step 10 works on its own copy of step 9's variant.
  EXPECT_EQ(frame.step9.tag, 0);
  EXPECT_EQ(frame.step9.inner.tag, 1);
  EXPECT_EQ(frame.step9.inner.payload, 2);
  EXPECT_EQ(frame.step10, -1);
  EXPECT_EQ(frame.step11, -1);
  EXPECT_EQ(frame.step12, 3);
}

TEST(Variants, PatchOnlyStartsUp) {
  kav_test::expect_startup_only(program_patch);
}

}  // namespace
