// For now a Taylor-expanded wake stops the run at its checkpoint.
#include "vorix/wake/taylor.h"

#include "vorix/wake/not_built.h"

namespace vorix {

void taylor_wake_f(double, double, int, const fortio::Array<double, 2>&, const std::string&,
                   fortio::Array<double, 2>&, int, int, const std::string&) {
  wake_type_not_available("TAYLOR_METHOD_F");
}

}  // namespace vorix
