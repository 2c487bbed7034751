/*
 * Prints a note naming the layer, then lets lyrskp pass over its block and set the error.
 */
#include "kalindor/driver/layer_standin.h"

#include <string>

#include "kalindor/driver/fileio.h"
#include "kalindor/driver/prototype.h"

namespace kalindor {

void skip_layer(std::string_view layer, int& error) {
  fimsg("note: layer " + std::string(layer) + " is not available yet, its block is skipped");
  lyrskp(error);
}

}  // namespace kalindor
