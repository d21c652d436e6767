#include "programs/program.hpp"

// Arguments are ignored.
int main() {
  return kav_run(program_patch);
}
