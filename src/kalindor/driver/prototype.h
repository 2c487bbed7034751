// The block skipper and the template layer that shows the pattern every
// layer reader follows.
#pragma once

namespace kalindor {

// Skips one brace block, nested braces included; global commands inside it
// are executed.
void lyrskp(int& error);

// Template layer: "{", one block "layer_id_1 { ... }" read by lyrass, "}".
void lyrllo(double& value1, double& value2, int& error);
// Template body with the keywords name1 .. name4 (one value each); name1 and
// name2 give value1 and value2 (undefined when not given), all four must be
// numbers.
void lyrass(double& value1, double& value2, int& error);

}  // namespace kalindor
