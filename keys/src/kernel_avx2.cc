// The block kernel in AVX2: kernel_body.h over four lanes of 256 bits. AVX2 converts between
// 64-bit integers and doubles only through their bits: a value below 2^52 is the fraction of
// 2^52 + it, and a small signed one the low bits of 2^52 + 2^51 + it, both exactly.
#include "kernels.h"
#include "key_steps.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

// Every function from here to the end is compiled for the instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

namespace lotpick::keys {
namespace avx2 {
namespace {

// For each mask of four lanes, the 32-bit lanes that bring its 64-bit lanes, in order, to the
// front (AVX2 has no compression; a lookup and a permutation make it).
constexpr std::array<std::array<std::int32_t, 8>, 16> kCompress = [] {
  std::array<std::array<std::int32_t, 8>, 16> table{};
  for (unsigned keep = 0; keep < 16; ++keep) {
    unsigned to = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      if ((keep >> lane & 1u) != 0) {
        table[keep][to++] = static_cast<std::int32_t>(2 * lane);
        table[keep][to++] = static_cast<std::int32_t>(2 * lane + 1);
      }
    }
  }
  return table;
}();

struct Ops {
  using I = __m256i;
  using D = __m256d;
  using M = __m256d;  // all ones in a true lane
  static constexpr std::uint64_t kLanes = 4;

  static I set1(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
  static I add(I a, I b) { return _mm256_add_epi64(a, b); }
  static I sub(I a, I b) { return _mm256_sub_epi64(a, b); }
  template <int n>
  static I shiftRight(I a) {
    return _mm256_srli_epi64(a, n);
  }
  template <int n>
  static I shiftLeft(I a) {
    return _mm256_slli_epi64(a, n);
  }
  static I bitAnd(I a, I b) { return _mm256_and_si256(a, b); }
  static I bitOr(I a, I b) { return _mm256_or_si256(a, b); }
  static I bitXor(I a, I b) { return _mm256_xor_si256(a, b); }
  static I mulLow32(I a, I b) { return _mm256_mul_epu32(a, b); }
  static I lanes(std::uint64_t x) { return add(set1(x), _mm256_set_epi64x(3, 2, 1, 0)); }
  static I load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void store(void* p, I a) { _mm256_storeu_si256(static_cast<__m256i*>(p), a); }
  static unsigned equalBits(I a, I b) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(a, b))));
  }
  // AVX2 compares 64-bit integers only as signed: flipping the top bits orders them as unsigned.
  static unsigned notAbove(I a, I b) {
    const I top = set1(std::uint64_t{1} << 63);
    const I above = _mm256_cmpgt_epi64(bitXor(a, top), bitXor(b, top));
    return ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(above))) & 0xfu;
  }
  static I compress(unsigned keep, I a) {
    return _mm256_permutevar8x32_epi32(a, load(kCompress[keep].data()));
  }
  static void interleave(I a, I b, I& low, I& high) {
    const I even = _mm256_unpacklo_epi64(a, b);  // a0 b0 a2 b2
    const I odd = _mm256_unpackhi_epi64(a, b);   // a1 b1 a3 b3
    low = _mm256_permute2x128_si256(even, odd, 0x20);
    high = _mm256_permute2x128_si256(even, odd, 0x31);
  }
  static void storeFirst(void* p, I a, unsigned count) {
    const I first = _mm256_cmpgt_epi64(set1(count), _mm256_set_epi64x(3, 2, 1, 0));
    _mm256_maskstore_epi64(static_cast<long long*>(p), first, a);
  }

  static D set1d(double x) { return _mm256_set1_pd(x); }
  static D addd(D a, D b) { return _mm256_add_pd(a, b); }
  static D subd(D a, D b) { return _mm256_sub_pd(a, b); }
  static D muld(D a, D b) { return _mm256_mul_pd(a, b); }
  static D divd(D a, D b) { return _mm256_div_pd(a, b); }
  static D loadd(const double* p) { return _mm256_loadu_pd(p); }
  static void stored(double* p, D a) { _mm256_storeu_pd(p, a); }
  static D asDouble(I a) { return _mm256_castsi256_pd(a); }
  static I asBits(D a) { return _mm256_castpd_si256(a); }
  static D exactDouble(I u) {
    return subd(asDouble(bitOr(u, set1(0x4330000000000000))), set1d(0x1p52));
  }
  static D smallDouble(I e) {
    return subd(asDouble(add(e, set1(0x4338000000000000))), set1d(0x1.8p52));
  }

  static M greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static M atLeast(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static D blend(M m, D a, D b) { return _mm256_blendv_pd(a, b, m); }
  static I addOneWhere(M m, I e) { return sub(e, asBits(m)); }  // a true lane is -1
  static M passes(M positive, M over) { return _mm256_andnot_pd(over, positive); }
  static unsigned bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
};

}  // namespace

#include "kernel_body.h"

}  // namespace avx2

void avx2Exponentials(const std::uint64_t* u, std::uint64_t count, double* out) {
  avx2::exponentials<avx2::Ops>(u, count, out);
}

std::uint64_t avx2BlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                            std::uint64_t seed, const KeyBound& bound, Candidate* out,
                            WeightTally& tally) {
  return avx2::blockKeys<avx2::Ops>(weights, count, firstIndex, seed, bound, out, tally);
}

}  // namespace lotpick::keys

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
