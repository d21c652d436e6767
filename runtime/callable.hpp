// The functions that a program carries as global symbols of its own, for a
// user to call, trace and break on: the patches' functions and the arithmetic
// primitives.
#pragma once

// Every call of such a function that a start-up step or tick body lists is
// made as a real call, with its arguments, in every build: also a call whose
// result nothing reads, and one whose result the optimiser could work out.
// `noinline` keeps the call. `weak` says that the body the compiler sees may
// be replaced at link time, so it may not reason from that body at a call
// site: it deduces no result and no lack of side effects, drops no call,
// propagates no constant argument and makes no specialised clone. g++'s
// `noipa` says the same, but clang++ has no such attribute. Nothing defines
// these names twice, so the definitions here are the ones that run.
#define KAV_CALLABLE __attribute__((noinline, weak))
