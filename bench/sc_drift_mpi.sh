#!/bin/sh
# Timed driver of whole runs: a 1 nC Gaussian bunch of 5 MeV electrons
# (sigma 1 mm in x, y and z) drifting with its space charge, a new field
# every step ("MAX_COUNT" = 0, H_MIN = H_MAX = 1 ps), on the ring grid
# (16 x 32, 1e5 particles), the FFT grid 32^3 (1e5) and the FFT grid 64^3
# (1e6).  Each case runs for two step counts under the serial program and
# under both MPI launchers at 1, 2, 4 and 8 processes, three times each;
# the time per step is the difference of the fastest runs of the two
# counts over the difference of the counts, so that start, reading and the
# final tables drop out.
#
#   bench/sc_drift_mpi.sh BUILD_DIR [ring] [fft32] [fft64]
#
# Scratch files go to a fresh folder under ${TMPDIR:-/tmp}.
set -eu
build=$(cd "${1:?build folder}" && pwd)
shift
cases=${*:-ring fft32 fft64}
work=$(mktemp -d "${TMPDIR:-/tmp}/sc_drift.XXXXXX")
cd "$work"

# The bunch: the reference particle, then n - 1 particles with Gaussian
# positions and momentum spreads from a fixed seed (Box-Muller).
bunch() {
  awk -v n="$1" 'BEGIN {
    srand(12345); me = 0.51099895e6; p0 = sqrt((5e6 + me)^2 - me^2); q = -1 / n
    f = "%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%12.4E%4d%4d\n"
    printf f, 0, 0, 0, 0, 0, p0, 0, q, 1, 5
    for (i = 1; i < n; ++i) {
      for (j = 0; j < 6; ++j) { u = 1 - rand(); g[j] = sqrt(-2 * log(u)) * cos(6.283185307179586 * rand()) }
      printf f, 1e-3 * g[0], 1e-3 * g[1], 1e-3 * g[2], 1e3 * g[3], 1e3 * g[4], 5e3 * g[5], 0, q, 1, 5
    }
  }' > "$2"
}

# deck NAME FILE STEPS CHARGE: ZSTOP is the distance of STEPS steps of 1 ps
# at beta = 0.995692.
deck() {
  z=$(awk -v n="$3" 'BEGIN { printf "%.6e", n * 0.001 * 0.299792458 * 0.995692 }')
  cat > "$1.in" <<EOD
&NEWRUN
  Head='SC-DRIFT'
  RUN=1
  Distribution='$2'
  Auto_Phase=F
  Track_All=T
  H_max=0.001
  H_min=0.001
  Max_step=100000
/
&OUTPUT
  ZSTART=0.0, ZSTOP=$z, Zemit=2, Zphase=0
  RefS=F, EmitS=T, PhaseS=F
/
&CHARGE
  $4
/
EOD
}

seconds() {
  s=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || echo "failed: $*" >&2
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }'
}
fastest() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }

for c in $cases; do
  case $c in
    ring) file=b100k.ini; n=100000; a=10; b=60; charge="LSPCH=T, NRAD=16, NLONG_IN=32, MAX_COUNT=0" ;;
    fft32) file=b100k.ini; n=100000; a=10; b=60; charge="LSPCH=T, LSPCH3D=T, NXF=32, NYF=32, NZF=32, MAX_COUNT=0" ;;
    fft64) file=b1m.ini; n=1000000; a=3; b=13; charge="LSPCH=T, LSPCH3D=T, NXF=64, NYF=64, NZF=64, MAX_COUNT=0" ;;
    *) echo "unknown case $c" >&2; exit 1 ;;
  esac
  [ -f "$file" ] || bunch "$n" "$file"
  deck "${c}_$a" "$file" "$a" "$charge"
  deck "${c}_$b" "$file" "$b" "$charge"
  for cfg in "serial 1" "mpich 1" "mpich 2" "mpich 4" "mpich 8" "ompi 1" "ompi 2" "ompi 4" "ompi 8"; do
    set -- $cfg
    case $1 in
      serial) run="$build/vorix" ;;
      mpich) run="mpirun.mpich -n $2 $build/vorix_mpi" ;;
      ompi) run="mpirun.openmpi --allow-run-as-root --oversubscribe -n $2 $build/vorix_ompi" ;;
    esac
    ta=1e9 tb=1e9
    for rep in 1 2 3; do
      ta=$(fastest "$ta" "$(seconds timeout 900 $run "${c}_$a")")
      tb=$(fastest "$tb" "$(seconds timeout 900 $run "${c}_$b")")
    done
    awk -v c="$c" -v l="$1" -v np="$2" -v a="$a" -v b="$b" -v ta="$ta" -v tb="$tb" 'BEGIN {
      printf "%-6s %-6s %d processes: %d steps %.3f s, %d steps %.3f s, %.1f ms per step\n",
             c, l, np, a, ta, b, tb, 1e3 * (tb - ta) / (b - a) }'
  done
done
rm -rf "$work"
