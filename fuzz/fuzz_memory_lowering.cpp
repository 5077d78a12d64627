// Random memory-access shapes over random symbol tables, lowered: no crash, every function passes
// the code check, and the test-only interpreter finds the converted script's variables alike.
// The fuzz build links only the libraries, so the interpreter's source is compiled in here.
#include "tests/support/memory_shapes.h"
#include "tests/support/script_machine.cpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = vd::test::checkMemoryShapes({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
