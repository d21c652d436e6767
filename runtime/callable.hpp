// The symbols that a program carries as global symbols of its own, for a
// user to call, trace, break on and read in a debugger: the patches'
// functions and the arithmetic primitives, and the globals of the patches
// and the driver.
#pragma once

// Every call of such a function that a start-up step or tick body lists is
// made as a real call, with its arguments, in every build, link-time
// optimisation included: also a call whose result nothing reads, and one
// whose result the optimiser could work out. The compiler must neither
// inline the function nor reason from its body at a call site (deduce its
// result, find it free of side effects and drop the call, propagate a
// constant argument into a clone).
//
// g++'s `noipa` says exactly that, and it holds under -flto too. clang++ has
// no such attribute; `optnone` (with the `noinline` it requires) makes its
// optimiser treat the function as unknown at every call site, also under
// ThinLTO and full LTO, at the price of an unoptimised body. Neither
// attribute changes linkage, so a second definition of one of these names is
// a link error, as for any other function.
//
// KAV_GLOBAL marks the programs' other own globals (the stop flag and
// handler, buffers, cells, closure records): they stay global symbols of the
// program also where the compiler sees the whole program at once (g++'s
// -fwhole-program), which would otherwise make them local. KAV_CALLABLE
// functions carry it too. clang++ has no whole-program mode that localises
// symbols, and no such attribute.
#if defined(__clang__)
#define KAV_GLOBAL
#define KAV_CALLABLE __attribute__((noinline, optnone))
#elif defined(__GNUC__)
#define KAV_GLOBAL __attribute__((externally_visible))
#define KAV_CALLABLE __attribute__((noipa, externally_visible))
#else
#error "kav needs g++ or clang++: no other compiler is known to keep every listed call"
#endif
