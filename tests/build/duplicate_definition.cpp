// A second definition of a primitive that every program carries. It must not
// link: the programs' functions keep ordinary linkage, so a duplicate name is
// an error rather than a silent choice of one body.
#include "runtime/arith.hpp"

std::int32_t kav_floor(float /*x*/) {
  return 0;
}

int main() {
  return kav_floor(1.5F);
}
