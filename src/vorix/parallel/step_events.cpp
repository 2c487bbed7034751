/*
 * Packs the events of each process into a message and rebuilds from all ranks' messages one list,
 * identical on every process and ordered by descending position.
 */
#include "vorix/parallel/step_events.h"

#include <algorithm>

#include "vorix/parallel/step_message.h"

namespace vorix {

void StepEvents::put(StepMessage& m) const {
  // The count goes first because take() needs it to know where the list ends.
  m.put_int(static_cast<int>(own_.size()));
  for (const StepEvent& e : own_) {
    m.put_int(e.position);
    m.put_int(e.kind);
    m.put_int(e.column);
    m.put(e.value);
  }
}

const std::vector<StepEvent>& StepEvents::take(StepMessage& m) {
  all_.clear();
  for (int r = 0; r < m.ranks(); ++r) {
    StepMessage::Reader& rd = m.reader(r);
    const int n = rd.get_int();
    for (int i = 0; i < n; ++i) {
      StepEvent e;
      e.position = rd.get_int();
      e.kind = rd.get_int();
      e.column = rd.get_int();
      e.value = rd.get();
      all_.push_back(e);
    }
  }
  return sorted();
}

const std::vector<StepEvent>& StepEvents::sorted() {
  // Stability keeps ties in rank order, then in recorded order.
  std::stable_sort(all_.begin(), all_.end(),
                   [](const StepEvent& a, const StepEvent& b) { return a.position > b.position; });
  return all_;
}

const std::vector<StepEvent>& StepEvents::exchange() {
  message_.begin();
  put(message_);
  message_.exchange();
  return take(message_);
}

}  // namespace vorix
