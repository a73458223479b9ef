#pragma once

// Decides, once for every scan (the reader's, the UTF-8 test's), whether it works on 16-byte SSE2
// vectors or in its portable form (a word or a byte at a time). Defining ORVANE_PORTABLE (the
// CMake option of that name) picks the portable form everywhere, so it can be built and tested on
// any machine.
// Every scan tests ORVANE_VECTOR_SCAN and nothing else.

#if defined(__SSE2__) && !defined(ORVANE_PORTABLE)
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a switch for #if, not a constant
#define ORVANE_VECTOR_SCAN 1
#include <emmintrin.h>
#else
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a switch for #if, not a constant
#define ORVANE_VECTOR_SCAN 0
#endif
