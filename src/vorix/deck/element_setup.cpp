// The element set-up as far as the element readers exist: the error study
// and the element groups, then, for every element kind switched on whose
// first entry is given, its reader.  The counting, classification, size
// probes and allocation of the element kinds are not built yet; the
// readers of the kinds not built yet stop with a message naming the kind.
#include "vorix/deck/element_setup.h"

#include <string>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/deck/keywords.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/dipole.h"
#include "vorix/fields/laser.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/aperture.h"
#include "vorix/run/driver.h"
#include "vorix/study/errors.h"
#include "vorix/study/modules.h"

namespace vorix {

// Saved switch: the error study has been prepared in an earlier pass.
struct ElementSetupState {
  bool lini_err = false;
};
VORIX_BLOCK(ElementSetupState, element_setup_state)

namespace {

bool first_given(Group g, const char* name) {
  const DeckKeyword* k = find_keyword(g, name);
  return k != nullptr && entry_given(k->text(0));
}

}  // namespace

bool entry_given(std::string_view name) {
  const auto i = name.find_first_not_of(' ');
  return i != std::string_view::npos && static_cast<unsigned char>(name[i]) > ' ';
}

void setup_elements() {
  if (contrl.lerror) {
    if (!element_setup_state.lini_err) {
      ini_errors();
      element_setup_state.lini_err = true;
    }
    set_errors();
  } else {
    contrl.errors = false;
  }
  if (contrl.lmodule) {
    ini_mod();
    set_mod_ante();
  }
  if (contrl.lwake && first_given(Group::wake, "WK_FILENAME")) {
    if (is_master())
      fortio::write(stdout, "(/,10X,A,/,10X,'Program stops',/)",
                    "Wakefields (LWAKE) are not available in this version");
    exit_prog();
  }
  int j = 1;
  if (contrl.lapert && first_given(Group::aperture, "FILE_APERTURE")) ini_aperture(j);
  if (contrl.lefield && first_given(Group::cavity, "FILE_EFIELD")) reade(j);
  if (contrl.llaser && first_given(Group::laser, "L_TYPE")) readl(j);
  if (contrl.lbfield && first_given(Group::solenoid, "FILE_BFIELD")) readb(j);
  if (contrl.lquad) {
    const DeckKeyword* len = find_keyword(Group::quadrupole, "Q_LENGTH");
    if (first_given(Group::quadrupole, "Q_TYPE") || (len != nullptr && len->real(0) > 0)) readq(j);
  }
  if (contrl.ldipole && first_given(Group::dipole, "D_TYPE")) readd(j);
  if (contrl.lmodule) set_mod_post();
}

}  // namespace vorix
