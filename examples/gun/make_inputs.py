#!/usr/bin/env python3
"""Writes the inputs of the gun example: the gun's on-axis field table, the
solenoid's on-axis field table and the cathode bunch.  Plain Python 3, no
packages needed:

    python3 make_inputs.py          # writes gun_ez.dat, solenoid_bz.dat, gun.ini

The files are committed as well; run this to change the example.
"""
import math

C = 0.299792458          # m/ns
MEC2 = 510998.95         # electron rest energy [eV]

# ------------------------------------------------------------------ the gun
# A 1.6-cell standing-wave cavity at 1.3 GHz in its pi mode.  The cathode is
# the back wall of the first cell (0.6 of a full cell), a plane of symmetry
# where the field is largest; the field vanishes at the iris between the
# cells and changes sign from cell to cell.  Each cell's profile is the
# lowest standing wave between its walls: a quarter cosine in the first,
# half a sine in the second.  Table values are relative (vorix scales the
# peak to MAXE).
F_RF = 1.3                               # GHz
CELL = C / F_RF / 2                      # full cell: half a wavelength [m]
Z1 = 0.6 * CELL                          # iris between the cells
Z2 = Z1 + CELL                           # exit of the gun


def gun_ez(z):
    if z < 0 or z > Z2:
        return 0.0
    if z <= Z1:
        return math.cos(0.5 * math.pi * z / Z1)
    return -math.sin(math.pi * (z - Z1) / CELL)


# ------------------------------------------------------------- the solenoid
# A thin current sheet of length L and radius A: the on-axis field of a
# finite solenoid in closed form, centred on z = 0 (vorix places it at S_POS
# and scales the peak to MAXB).
L_SOL = 0.20
A_SOL = 0.05


def solenoid_bz(z):
    u1, u2 = z + 0.5 * L_SOL, z - 0.5 * L_SOL
    return 0.5 * (u1 / math.hypot(u1, A_SOL) - u2 / math.hypot(u2, A_SOL))


# --------------------------------------------------------------- the bunch
# 100 pC from a uniform disk of 1 mm radius, a flat-top pulse of 20 ps, and
# a thermal momentum spread of 0.55 eV of kinetic energy (isotropic over
# the forward half space).  Quiet start: Halton points of distinct prime
# bases, so the example gives the same bunch every time.
N_PART = 3000
Q_TOTAL = 0.1           # nC
R_CATH = 1.0e-3         # m
T_PULSE = 20.0e-3       # ns
E_THERMAL = 0.55        # eV


def halton(i, base):
    f, r = 1.0, 0.0
    while i > 0:
        f /= base
        r += f * (i % base)
        i //= base
    return r


def gaussian(u1, u2):
    """A pair of unit normal deviates from two uniform points in (0, 1)."""
    r = math.sqrt(-2.0 * math.log(u1))
    return r * math.cos(2 * math.pi * u2), r * math.sin(2 * math.pi * u2)


def write_table(name, f, z0, z1, n):
    with open(name, "w") as out:
        for i in range(n):
            z = z0 + (z1 - z0) * i / (n - 1)
            out.write("%.8e %.8e\n" % (z, f(z)))


def write_bunch(name):
    sigma_p = math.sqrt(2.0 * MEC2 * E_THERMAL / 3.0)   # eV/c per component
    q = -Q_TOTAL / N_PART
    # The reference particle: on the axis at the cathode, centre of the
    # pulse, with the mean forward thermal momentum.
    pz_ref = sigma_p * math.sqrt(2.0 / math.pi)
    rows = [(0.0, 0.0, 0.0, 0.0, 0.0, pz_ref, 0.0)]
    for i in range(1, N_PART):
        r = R_CATH * math.sqrt(halton(i, 2))
        a = 2 * math.pi * halton(i, 3)
        t = T_PULSE * (halton(i, 5) - 0.5)
        gx, gy = gaussian(1.0 - halton(i, 7), halton(i, 11))
        gz, _ = gaussian(1.0 - halton(i, 13), halton(i, 17))
        rows.append((r * math.cos(a), r * math.sin(a), 0.0,
                     sigma_p * gx, sigma_p * gy, abs(sigma_p * gz) - pz_ref, t))
    with open(name, "w") as out:
        for (x, y, z, px, py, pz, t) in rows:
            # status -1: waiting at the cathode for its emission time
            out.write("%.10e %.10e %.10e %.10e %.10e %.10e %.10e %.6e 1 -1\n"
                      % (x, y, z, px, py, pz, t, q))


if __name__ == "__main__":
    write_table("gun_ez.dat", gun_ez, 0.0, Z2, 401)
    write_table("solenoid_bz.dat", solenoid_bz, -0.3, 0.3, 301)
    write_bunch("gun.ini")
