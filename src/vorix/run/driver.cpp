#include "vorix/run/driver.h"

namespace vorix {
int main_program(int, char**) { return 0; }
}  // namespace vorix
