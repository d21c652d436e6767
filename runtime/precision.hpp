// Patch floats and samples are single precision, and every operation on them
// rounds to single precision on its own. A target that carries float
// arithmetic out in a wider format (x87 on 32-bit x86, FLT_EVAL_METHOD 2)
// would keep the sum of two floats unrounded before a product and print other
// reports, so such a build stops here. On 32-bit x86 the build selects SSE
// arithmetic (-msse2 -mfpmath=sse), which rounds every operation.
#pragma once

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "kav needs float arithmetic carried out in single precision (FLT_EVAL_METHOD 0); "
              "on 32-bit x86 build with -msse2 -mfpmath=sse");

// Fast-math options let the compiler trade these roundings for speed: a
// division by 10.0F becomes a product with 0.1F, which prints other numbers,
// and isnan() folds to false. The build switches them off after the user's
// flags; a compile that still has one on stops here, naming it.
#if defined(__FAST_MATH__)
#error "kav needs IEEE single-precision arithmetic: build without -ffast-math (or -Ofast)"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "kav needs IEEE single-precision arithmetic: build without -ffinite-math-only"
#elif defined(__RECIPROCAL_MATH__)
#error "kav needs IEEE single-precision arithmetic: build without -freciprocal-math (or -funsafe-math-optimizations)"
#elif defined(__ASSOCIATIVE_MATH__)
#error "kav needs IEEE single-precision arithmetic: build without -fassociative-math (or -funsafe-math-optimizations)"
#endif
