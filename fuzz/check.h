// A property of a fuzz target that does not hold: the input is reported as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define KOR_FUZZ_CHECK(cond)                                                   \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                     \
      std::abort();                                                            \
    }                                                                          \
  } while (0)
