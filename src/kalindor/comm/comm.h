// The master/slave exchange of the CSR tracker: one interface, implemented
// once for one process (serial), once for the console build and once on MPI.
#pragma once
