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
