#!/bin/sh
# Timed driver of whole runs of the projected CSR force under the parallel
# build: the chicane of projected_csr_bench (four bends of radius 10.35 m
# over 0.5 m of projected length, signs + - - +, projected drifts 1, 5, 1, 5
# and 2 m; 5 GeV/c, 1 nC, sigma_z = 200 um, sigma_delta = 1e-5, particle 1
# on the reference; sigma_long relative 0.1) tracked from 1 m before the
# first bend to the screen 2 m after the last, by kalindor_serial and by
# kalindor_mpi on 1, 2 and 4 processes (Open MPI), three times each; the
# fastest run of each is reported, and the monitor at the screen of every
# parallel run is compared with the serial run's byte for byte.  The
# processes are not bound to cores: on a machine that others share, the
# launcher's binding puts every job's first processes onto the same cores.
#
#   bench/projected_chicane_mpi.sh BUILD_DIR [particles] [process counts]
#
# Scratch files go to a fresh folder under ${TMPDIR:-/tmp}.
set -eu
build=$(cd "${1:?build folder}" && pwd)
n=${2:-200000}
counts=${3:-1 2 4}
work=$(mktemp -d "${TMPDIR:-/tmp}/projected_chicane.XXXXXX")
cd "$work"

# The bunch in fmt2 rows: the reference line (c*t 0), particle 1 on the
# reference, then n - 1 particles Gaussian in the distance ahead and the
# momentum (Box-Muller from a fixed seed), relative to particle 1.
awk -v n="$n" 'BEGIN {
  srand(12345); p0 = 5e9; q = -1e-9 / n
  printf "0 0 0 0 0 0 0\n0 0 0 %.10e 0 0 %.6e\n", p0, q
  for (i = 1; i < n; ++i) {
    for (j = 0; j < 2; ++j) { u = 1 - rand(); g[j] = sqrt(-2 * log(u)) * cos(6.283185307179586 * rand()) }
    printf "%.10e 0 0 %.10e 0 0 %.6e\n", 200e-6 * g[0], 1e-5 * p0 * g[1], q
  }
}' > bunch.dat
cat > kalndr.in <<EOD
io_path { logfile = chicane.log }
lattice {
  dipole { position { rho = 1 psi = 0 } properties { r = 10.35 } position { rho = 1.5 psi = 0 } }
  dipole { position { rho = 6.5 psi = 0 } properties { r = -10.35 } position { rho = 7 psi = 0 } }
  dipole { position { rho = 8 psi = 0 } properties { r = -10.35 } position { rho = 8.5 psi = 0 } }
  dipole { position { rho = 13.5 psi = 0 } properties { r = 10.35 } position { rho = 14 psi = 0 } }
  dipole { position { rho = 16 psi = 0 marker = screen } }
}
particles { format = fmt2
  array =
  #file { name = bunch.dat }
}
forces { type = projected sigma_long = relative relative_long = 0.1 }
tracker { end_time_marker = screen }
monitor { name = screen.dat format = fmt2 }
exit
EOD

seconds() {
  s=$(date +%s.%N)
  "$@" > run.out 2>&1 || echo "failed: $*" >&2
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }'
}
fastest() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }

echo "load: $(uptime)"
for cfg in serial $counts; do
  case $cfg in
    serial) run="$build/kalindor_serial" ;;
    *) run="mpirun.openmpi --allow-run-as-root --oversubscribe --bind-to none -np $cfg $build/kalindor_mpi" ;;
  esac
  t=1e9
  for rep in 1 2 3; do t=$(fastest "$t" "$(seconds timeout 900 $run)"); done
  if [ "$cfg" = serial ]; then
    cp screen.dat serial.dat
    serial=$t
    printf "%d particles, kalindor_serial: %.2f s\n" "$n" "$t"
  else
    same=different; cmp -s screen.dat serial.dat && same=same
    awk -v n="$n" -v np="$cfg" -v t="$t" -v s="$serial" -v same="$same" 'BEGIN {
      printf "%d particles, kalindor_mpi on %d processes: %.2f s (%.2fx the serial speed), screen.dat %s\n",
             n, np, t, s / t, same }'
  fi
done
echo "load: $(uptime)"
rm -rf "$work"
