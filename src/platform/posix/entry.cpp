// The process entry: the arguments are the bytes the shell passed, already
// in the terminal's encoding.
#include "platform/platform.h"

int main(int argc, char** argv) { return run_kordanix(argc, argv); }
