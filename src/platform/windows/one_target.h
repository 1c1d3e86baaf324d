// Forced into each per-instruction-set build of a vector kernel on Windows:
// a kernel written as target clones is compiled for the one instruction set
// of its build instead, since Windows executables have no ifunc to choose a
// clone at load time. kernel_choice.cpp chooses at run time.
#pragma once
#define target_clones(...)
