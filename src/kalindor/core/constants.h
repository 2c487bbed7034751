// The tracker's constants as it takes them: pi, the speed of light, the
// elementary charge and the electron's rest energy with the factors made of
// them, and the Coulomb constant of the field kernels.
#pragma once

namespace kalindor {

inline constexpr double pi = 3.141592653589793;
inline constexpr double half_pi = 1.5707963267948966;
inline constexpr double sqrt_2pi = 2.5066282746310002;
inline constexpr double clight = 299792458.0;  // speed of light [m/s]

// m_e c^2 = 8.185952043452808e-14 J over e = 1.60203e-19 C: eV/c to units of m_e c.
inline constexpr double ev_to_mec = 1.957047868709806e-6;
inline constexpr double echarge = 1.60203e-19;               // C
inline constexpr double mec2_joule = 8.185952043452808e-14;  // J

// m_e c^2 in eV: the tracker's momenta and forces in eV/c and eV/m.
inline constexpr double mec2_ev = 510973.7048278002;

inline constexpr double coulomb = 8987551787.366543;  // 1 / (4 pi eps0)

}  // namespace kalindor
