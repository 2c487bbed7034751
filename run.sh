#!/usr/bin/env bash
# Installs what is missing, builds in release mode and runs the two examples
# in scratch copies of examples/gun and examples/chicane (results land in
# build/example_run/gun and build/example_run/chicane): the photo-injector
# with vorix, then the chicane with kalindor.  After each it prints the
# figures a user checks first beside the values the example's README states.
source "$(dirname "$0")/scripts_common.sh"
ensure_packages
build_programs

# figures README KIND: reads the "| `key` | what | value | tolerance % |" rows
# of an example's README and prints each with this run's value, taken from
# the files of the current folder (KIND gun: table:column of the last row,
# or the gain on the screen in gun.out; KIND chicane: the monitor files).
figures() {
  awk -v kind="$2" -F'|' '
    function trim(s) { gsub(/^[ \t`]+|[ \t`]+$/, "", s); return s }
    function last_row(file, col,    line, f, n, v) {
      v = "missing"
      while ((getline line < file) > 0) { n = split(line, f, " "); if (n >= col) v = f[col] }
      close(file); return v
    }
    function gun_gain(    line, v, grab) {
      v = "missing"; grab = 0
      while ((getline line < "gun.out") > 0) {
        if (grab) { split(line, f, " "); v = f[2]; grab = 0 }
        if (line ~ /Energy gain \[MeV\]/) grab = 1
      }
      close("gun.out"); return v
    }
    # mean, rms length, momentum and emittance of an fmt2 monitor file
    function monitor(file, what,    line, f, n, k, p0, s, d, x, xp, sm, ss, dm, xm, pm, xx, pp, xpp) {
      k = 0
      while ((getline line < file) > 0) {
        n = split(line, f, " "); if (n < 7) continue
        k++
        if (k == 1) continue
        if (k == 2) { p0 = sqrt(f[4]^2 + f[5]^2 + f[6]^2); s = 0; d = 0; x = 0; xp = 0 }
        else { s = f[1]; d = f[4] / p0; x = f[2]; xp = f[5] / (p0 + f[4]) }
        sm += s; ss += s * s; dm += d; xm += x; pm += xp; xx += x * x; pp += xp * xp; xpp += x * xp
      }
      close(file); n = k - 1
      if (n < 1) return "missing"
      sm /= n; dm /= n; xm /= n; pm /= n
      if (what == "length") return sqrt(ss / n - sm * sm)
      if (what == "momentum") return p0 * (1 + dm)
      xx = xx / n - xm * xm; pp = pp / n - pm * pm; xpp = xpp / n - xm * pm
      return sqrt(xx * pp - xpp * xpp) * p0 / 510998.95 * 1e6
    }
    /^\| `/ && $5 ~ /%/ {
      key = trim($2); what = trim($3); want = trim($4); tol = trim($5); sub(/ *%/, "", tol)
      if (kind == "gun") {
        if (key == "gain") got = gun_gain()
        else { split(key, kc, ":"); got = last_row(kc[1], kc[2]) }
      } else if (key == "compression") got = monitor("start.dat", "length") / monitor("end.dat", "length")
      else if (key == "length_end") got = monitor("end.dat", "length") * 1e3
      else if (key == "momentum_loss") got = (monitor("start.dat", "momentum") - monitor("end.dat", "momentum")) * 1e-3
      else if (key == "emittance_start") got = monitor("start.dat", "emittance")
      else if (key == "emittance_end") got = monitor("end.dat", "emittance")
      verdict = (got != "missing" && (got - want <= tol / 100 * (want < 0 ? -want : want)) && \
                 (want - got <= tol / 100 * (want < 0 ? -want : want))) ? "ok" : "DIFFERS"
      printf "  %-52s %12.5g   README %-8s +-%s %%  %s\n", what, got, want, tol, verdict
    }' "$1"
}

rm -rf build/example_run
mkdir -p build/example_run/gun build/example_run/chicane
cp -r examples/gun/. build/example_run/gun/
cp -r examples/chicane/. build/example_run/chicane/

echo "== examples/gun: vorix gun (screen lines in build/example_run/gun/gun.out)"
(cd build/example_run/gun && ../../vorix gun > gun.out) || { tail -20 build/example_run/gun/gun.out; exit 1; }
tail -4 build/example_run/gun/gun.out
printf "  %-52s %12s   %s\n" "figure" "this run" "README"
(cd build/example_run/gun && figures ../../../examples/gun/README.md gun)

echo "== examples/chicane: kalindor_serial (screen lines in build/example_run/chicane/chicane.out)"
(cd build/example_run/chicane && ../../kalindor_serial > chicane.out) || { tail -20 build/example_run/chicane/chicane.out; exit 1; }
grep "integrated step error" build/example_run/chicane/chicane.out
printf "  %-52s %12s   %s\n" "figure" "this run" "README"
(cd build/example_run/chicane && figures ../../../examples/chicane/README.md chicane)
