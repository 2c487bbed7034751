// Block `mod_para`: the element groups of &MODULES, 50 groups of up to 50
// members each.
#pragma once

#include <string>

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct ModPara {
  fortio::FixedArray<double, 1, 50> mod_xoff;    // "MOD_XOFF" [m]
  fortio::FixedArray<double, 1, 50> mod_yoff;    // "MOD_YOFF" [m]
  fortio::FixedArray<double, 1, 50> mod_zoff;    // "MOD_ZOFF" [m]
  fortio::FixedArray<double, 1, 50> mod_xrot;    // "MOD_XROT" [rad]
  fortio::FixedArray<double, 1, 50> mod_yrot;    // "MOD_YROT" [rad]
  fortio::FixedArray<double, 1, 50> mod_zrot;    // "MOD_ZROT" [rad]
  fortio::FixedArray<double, 1, 50> mod_zpos;    // "MOD_ZPOS" pivot of the rotations [m]
  fortio::FixedArray<double, 1, 50> mod_efield;  // "MOD_EFIELD" field factor of member cavities
  fortio::FixedArray<double, 1, 50> mod_phase;   // "MOD_PHASE" phase offset of member cavities [deg]
  fortio::FixedArray<double, 1, 50> mod_bfield;  // "MOD_BFIELD" factor of solenoids and quadrupoles
  fortio::FixedArray<std::string, 1, 50, 1, 50> module{std::string(40, ' ')};  // "MODULE"(group, entry)
};
VORIX_BLOCK(ModPara, mod_para)

}  // namespace vorix
