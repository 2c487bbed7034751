#include "kalindor/driver/kalndr.h"

namespace kalindor {
int main_program(int, char**) { return 0; }
}  // namespace kalindor
