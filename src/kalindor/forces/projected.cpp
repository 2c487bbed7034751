#include "kalindor/forces/projected.h"

#include "kalindor/comm/comm.h"

namespace kalindor {

void prjver(std::string& record, int index, int& count) {
  count = 1;
  record.clear();
  if (index == 1)
    record = older_release() ? "rel1_projected           17.03.05" : "rel1_projected           02.10.12";
  record.resize(80, ' ');
}

}  // namespace kalindor
