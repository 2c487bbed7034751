// Small numerical services used all over the tracker: the guarded square
// root, case folding of keywords, the index sort and the modified Bessel
// functions I0 and I1.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vorix {

// Square root of x for x > 0, 0 otherwise.  A negative (or NaN) argument is
// reported with the calling place `tag` and sets the quit flag, unless the tag
// names an emittance ("emit") or the beam monitor ("beam 3"), where a slightly
// negative variance from rounding is expected.
double srt(double x, std::string_view tag);

// s in upper case (letters a-z only), cut or blank-padded to 100 characters.
std::string upp(std::string_view s);

// Modified Bessel functions of the first kind, I0(x) and I1(x).
double bes_i0(double x);
double bes_i1(double x);

namespace detail {
[[noreturn]] void indexx_stack_exhausted();
}

// Index sort: reorders indx(1..n) so that arr(indx(1)) <= ... <= arr(indx(n)).
// The caller fills indx (as a rule with 1..n); arr is left unchanged.  Both are
// reached through their call operators with the subscripts as stored in indx,
// so a fortio::Array or a lambda over a strided row serves as arr, and a
// fortio::Array<int, 1> with lower bound 1 as indx.
// Quicksort with median-of-three pivots, insertion sort for pieces of at most
// seven entries and an explicit stack of 25 pairs (the larger piece is pushed).
template <class Arr, class Idx>
void indexx(int n, const Arr& arr, Idx& indx) {
  constexpr int m_insert = 7;
  constexpr int nstack = 50;
  std::array<int, nstack + 1> istack{};  // istack[1..50]
  int l = 1, ir = n, jstack = 0;
  for (;;) {
    if (ir - l < m_insert) {
      for (int j = l + 1; j <= ir; ++j) {
        const int t = indx(j);
        const double a = arr(t);
        int i = j - 1;
        for (; i >= 1; --i) {
          if (arr(indx(i)) <= a) break;
          indx(i + 1) = indx(i);
        }
        indx(i + 1) = t;
      }
      if (jstack == 0) return;
      ir = istack[jstack];
      l = istack[jstack - 1];
      jstack -= 2;
    } else {
      const int k = (l + ir) / 2;
      std::swap(indx(k), indx(l + 1));
      if (arr(indx(l + 1)) > arr(indx(ir))) std::swap(indx(l + 1), indx(ir));
      if (arr(indx(l)) > arr(indx(ir))) std::swap(indx(l), indx(ir));
      if (arr(indx(l + 1)) > arr(indx(l))) std::swap(indx(l + 1), indx(l));
      int i = l + 1, j = ir;
      const int t = indx(l);
      const double a = arr(t);
      for (;;) {
        do ++i; while (arr(indx(i)) < a);
        do --j; while (arr(indx(j)) > a);
        if (j < i) break;
        std::swap(indx(i), indx(j));
      }
      indx(l) = indx(j);
      indx(j) = t;
      jstack += 2;
      if (jstack > nstack) detail::indexx_stack_exhausted();
      if (ir - i + 1 >= j - l) {
        istack[jstack] = ir;
        istack[jstack - 1] = i;
        ir = j - 1;
      } else {
        istack[jstack] = j - 1;
        istack[jstack - 1] = l;
        l = i;
      }
    }
  }
}

}  // namespace vorix
