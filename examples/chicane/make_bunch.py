#!/usr/bin/env python3
"""Writes bunch.dat, the bunch of the chicane example, in the fmt2 rows that
kalindor reads (and its fmt2 monitors write): a reference line (c*t [m] and
six zeros), particle 1 absolute (X, Y, V [m], pX, pY, pV [eV/c], charge
[C]), then every other particle relative to particle 1 in the frame of its
direction: along the motion (positive ahead), horizontal and vertical.
Plain Python 3, no packages needed:

    python3 make_bunch.py        # writes bunch.dat

The file is committed as well; run this to change the example.
"""
import math

N_PART = 2000
P0 = 130.0e6            # eV/c, the reference momentum
Q_TOTAL = -0.2e-9       # C
SIGMA_Z = 0.5e-3        # m, rms length (Gaussian)
CHIRP = -18.0           # 1/m: relative momentum deviation per metre ahead
SIGMA_D = 1.0e-4        # uncorrelated relative momentum spread
EMIT_N = 1.0e-6         # m rad, normalised rms emittance in both planes
BETA = 10.0             # m, beta function at the start (alpha = 0)
MEC2 = 510998.95        # eV


def halton(i, base):
    f, r = 1.0, 0.0
    while i > 0:
        f /= base
        r += f * (i % base)
        i //= base
    return r


def normal(i, b1, b2):
    u1, u2 = 1.0 - halton(i, b1), halton(i, b2)
    return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def main():
    bg = P0 / MEC2
    sig_x = math.sqrt(EMIT_N / bg * BETA)
    sig_xp = math.sqrt(EMIT_N / bg / BETA)
    q = Q_TOTAL / N_PART
    with open("bunch.dat", "w") as out:
        out.write("%.10e 0 0 0 0 0 0\n" % 0.0)
        out.write("0 0 0 %.10e 0 0 %.6e\n" % (P0, q))
        for i in range(1, N_PART):
            s = SIGMA_Z * normal(i, 2, 3)
            d = CHIRP * s + SIGMA_D * normal(i, 5, 7)
            x = sig_x * normal(i, 11, 13)
            xp = sig_xp * normal(i, 17, 19)
            y = sig_x * normal(i, 23, 29)
            yp = sig_xp * normal(i, 31, 37)
            p = P0 * (1.0 + d)
            # relative momentum along the motion, and the transverse parts
            out.write("%.10e %.10e %.10e %.10e %.10e %.10e %.6e\n"
                      % (s, x, y, p - P0, p * xp, p * yp, q))


if __name__ == "__main__":
    main()
