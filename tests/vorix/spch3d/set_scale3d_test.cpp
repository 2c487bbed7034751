// The reuse rule of the 3D FFT field through the decision table of the ring
// grid's rule: the same steps, counts and rows, in the 3D row format.
#include "vorix/spch3d/set_scale3d.h"

#include <gtest/gtest.h>

#include "../spch/scale_decisions.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/spch3d.h"
#include "vorix/deck/alloc.h"

namespace vorix {
namespace {

// An 8^3 FFT grid for the nine particles of the table's bunch.
void fft_grid8() {
  Spch3d& s = spch3d;
  s.nxf = s.nyf = s.nzf = 8;
  s.nx0 = s.ny0 = s.nz0 = 2;
  s.nx2 = s.ny2 = s.nz2 = 16;
  alloc_values.n_alloc = input.n_part;
  alloc(12);
  alloc(13);
  alloc(24);
  contrl.lspch3d = true;
}

const test::ScaleSolver fft_solver{
    "FFT grid",
    fft_grid8,
    "(1P,7E12.4,I10)",
    "  2.0000E-03  1.0010E+00  0.0000E+00  0.0000E+00  0.0000E+00  0.0000E+00  0.0000E+00         0",
    [] { return &scale_state.fft3.s_count; },
    [] { return &scale_state.fft3.max_count; },
    [] { return &spch3d.scale3_time; },
    [] { return scalefac.sigx0; }};

class FftScaleDecisions : public test::ScaleDecisions {};

TEST_P(FftScaleDecisions, StepsCountsAndCheckRows) {
  start(fft_solver);
  run(GetParam());
}

class FftScaleRow : public test::ScaleDecisions {};

TEST_F(FftScaleRow, UnwritableRowAsksToQuitWithoutAField) {
  start(fft_solver);
  unwritable_row(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FftScaleDecisions, ::testing::ValuesIn(test::scale_cases()), test::scale_case_name);

}  // namespace
}  // namespace vorix
