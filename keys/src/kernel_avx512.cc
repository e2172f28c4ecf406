// The block kernel in AVX-512 (F and DQ): kernel_body.h over eight lanes of 512 bits, with mask
// registers for the comparisons, the conversions between 64-bit integers and doubles that DQ
// has, and compression and masked stores for the lanes that the filter and the bound keep.
#include "kernels.h"
#include "key_steps.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

// Every function from here to the end is compiled for the instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,popcnt")
#endif

namespace lotpick::keys {
namespace avx512 {
namespace {

struct Ops {
  using I = __m512i;
  using D = __m512d;
  using M = __mmask8;
  static constexpr std::uint64_t kLanes = 8;

  static I set1(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
  static I add(I a, I b) { return _mm512_add_epi64(a, b); }
  static I sub(I a, I b) { return _mm512_sub_epi64(a, b); }
  template <unsigned n>
  static I shiftRight(I a) {
    return _mm512_srli_epi64(a, n);
  }
  template <unsigned n>
  static I shiftLeft(I a) {
    return _mm512_slli_epi64(a, n);
  }
  static I bitAnd(I a, I b) { return _mm512_and_si512(a, b); }
  static I bitOr(I a, I b) { return _mm512_or_si512(a, b); }
  static I bitXor(I a, I b) { return _mm512_xor_si512(a, b); }
  static I mulLow32(I a, I b) { return _mm512_mul_epu32(a, b); }
  static I lanes(std::uint64_t x) { return add(set1(x), _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0)); }
  static I load(const void* p) { return _mm512_loadu_si512(p); }
  static void store(void* p, I a) { _mm512_storeu_si512(p, a); }
  static unsigned equalBits(I a, I b) { return _mm512_cmpeq_epi64_mask(a, b); }
  static unsigned notAbove(I a, I b) { return _mm512_cmple_epu64_mask(a, b); }
  // The lanes of `keep`, in order, at the front; zeros after them. The register form: storing
  // the packed lanes directly is many times slower on some processors.
  static I compress(unsigned keep, I a) {
    return _mm512_maskz_compress_epi64(static_cast<__mmask8>(keep), a);
  }
  static void interleave(I a, I b, I& low, I& high) {
    low = _mm512_permutex2var_epi64(a, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), b);
    high = _mm512_permutex2var_epi64(a, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), b);
  }
  static void storeFirst(void* p, I a, unsigned count) {
    _mm512_mask_storeu_epi64(p, static_cast<__mmask8>((1u << count) - 1), a);
  }

  static D set1d(double x) { return _mm512_set1_pd(x); }
  static D addd(D a, D b) { return _mm512_add_pd(a, b); }
  static D subd(D a, D b) { return _mm512_sub_pd(a, b); }
  static D muld(D a, D b) { return _mm512_mul_pd(a, b); }
  static D divd(D a, D b) { return _mm512_div_pd(a, b); }
  static D loadd(const double* p) { return _mm512_loadu_pd(p); }
  static void stored(double* p, D a) { _mm512_storeu_pd(p, a); }
  static D asDouble(I a) { return _mm512_castsi512_pd(a); }
  static I asBits(D a) { return _mm512_castpd_si512(a); }
  static D exactDouble(I u) { return _mm512_cvtepu64_pd(u); }
  static D smallDouble(I e) { return _mm512_cvtepi64_pd(e); }

  static M greater(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static M atLeast(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static D blend(M m, D a, D b) { return _mm512_mask_blend_pd(m, a, b); }
  static I addOneWhere(M m, I e) { return _mm512_mask_add_epi64(e, m, e, set1(1)); }
  static M passes(M positive, M over) { return static_cast<M>(positive & ~over); }
  static unsigned bits(M m) { return m; }
};

}  // namespace

#include "kernel_body.h"

}  // namespace avx512

void avx512Exponentials(const std::uint64_t* u, std::uint64_t count, double* out) {
  avx512::exponentials<avx512::Ops>(u, count, out);
}

std::uint64_t avx512BlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                              std::uint64_t seed, const KeyBound& bound, Candidate* out,
                              WeightTally& tally) {
  return avx512::blockKeys<avx512::Ops>(weights, count, firstIndex, seed, bound, out, tally);
}

}  // namespace lotpick::keys

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
