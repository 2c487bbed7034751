#include "kalindor/driver/monitor.h"

#include "kalindor/driver/layer_standin.h"

namespace kalindor {

// No online monitor exists yet: there is nothing to arm, open, serve or close.
void onlini(int& err) { err = 0; }
void monitor(int& err) { skip_layer("monitor", err); }
void onlmon(int& err) { skip_layer("online_monitor", err); }
void onlchk(int& err) { err = 0; }
void onlgrn(double, int& err) { err = 0; }
void onlexe(int& err) { err = 0; }
void onlclo(int, int& err) { err = 0; }

}  // namespace kalindor
