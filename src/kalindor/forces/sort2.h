// Sorting of keys with carried values, for the line-density smoothing and the
// sub-bunch boxes (doubles) and the field library (32-bit integers).
#pragma once

#include <array>

namespace kalindor {

// The pause for the operator (core/fileio.h), out of line so that this
// header stays light.
void sort2_stack_exhausted();

// Sorts keys[0..n-1] ascending and applies the same permutation to
// carried[0..n-1]: quicksort with the median of the first, middle and last
// element as pivot, straight insertion for pieces of at most 7 elements,
// the larger piece stacked and the smaller processed first, a stack of 50
// entries (enough for 2^25 elements).  An exhausted stack pauses for the
// operator with "NSTACK too small in sort2" and leaves the rest unsorted.
template <class K, class C>
void sort2(int n, K* keys, C* carried) {
  constexpr int m = 7, nstack = 50;
  std::array<int, nstack + 1> istack{};
  // a(i), b(i) with i from 1.
  K* a = keys - 1;
  C* b = carried - 1;
  int ir = n, l = 1, jstack = 0;
  for (;;) {
    if (ir - l < m) {
      for (int j = l + 1; j <= ir; ++j) {
        const K x = a[j];
        const C y = b[j];
        int i = j - 1;
        for (; i >= l; --i) {
          if (!(a[i] > x)) break;
          a[i + 1] = a[i];
          b[i + 1] = b[i];
        }
        a[i + 1] = x;
        b[i + 1] = y;
      }
      if (jstack == 0) return;
      ir = istack[jstack];
      l = istack[jstack - 1];
      jstack -= 2;
    } else {
      const int k = (l + ir) >> 1;
      auto swap = [&](int i, int j) {
        std::swap(a[i], a[j]);
        std::swap(b[i], b[j]);
      };
      swap(k, l + 1);
      if (a[l] > a[ir]) swap(l, ir);
      if (a[l + 1] > a[ir]) swap(l + 1, ir);
      if (a[l] > a[l + 1]) swap(l, l + 1);
      int i = l + 1, j = ir;
      const K x = a[l + 1];
      const C y = b[l + 1];
      for (;;) {
        do ++i; while (a[i] < x);
        do --j; while (a[j] > x);
        if (j < i) break;
        swap(i, j);
      }
      a[l + 1] = a[j];
      a[j] = x;
      b[l + 1] = b[j];
      b[j] = y;
      jstack += 2;
      if (jstack > nstack) {
        sort2_stack_exhausted();
        return;
      }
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

}  // namespace kalindor
