// Everything a patch needs: the driver, the arithmetic primitives, sample
// buffers and the stop report.
#pragma once

#include "runtime/arith.hpp"
#include "runtime/buffer.hpp"
#include "runtime/driver.hpp"
#include "runtime/precision.hpp"
#include "runtime/report.hpp"
