// The space-charge tracker: serial and parallel builds share this file and
// differ only in the process layer they link.
#include "vorix/run/driver.h"

int main(int argc, char** argv) { return vorix::main_program(argc, argv); }
