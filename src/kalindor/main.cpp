// The CSR tracker: the serial, console and MPI builds share this file and
// differ only in the communication layer they link.
#include "kalindor/driver/kalndr.h"

int main(int argc, char** argv) { return kalindor::main_program(argc, argv); }
