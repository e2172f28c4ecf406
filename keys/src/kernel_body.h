// The vector block kernel, written once over a set of vector operations V: kernel_avx2.cc and
// kernel_avx512.cc include it inside a namespace of their own and under their instruction set's
// target pragma, so that each gets its own instances compiled for its instruction set and no
// other code shares them. The same bits as the scalar kernel (element_key.cc, key_steps.h):
// Philox's 64 x 64 -> 128-bit product is built from four 32 x 32 -> 64-bit ones; the pinned log is
// the same IEEE operations in the same order (the library is compiled without contraction, so no
// product and sum fuse); every conversion is exact.
//
// V provides: I and D (vectors of kLanes 64-bit integers and doubles) and M (a lane mask);
// set1, add, sub, shiftRight<n>, shiftLeft<n>, bitAnd, bitOr, bitXor, mulLow32 (the 32 x 32 ->
// 64-bit product of the low halves), lanes(x) (x, x + 1, ...), load and store on I; set1d, addd,
// subd, muld, divd, loadd, stored, asDouble, asBits on D; exactDouble (u < 2^52) and
// smallDouble (|e| < 2^51); greater, atLeast (ordered comparisons), blend(m, a, b) (b where m),
// addOneWhere(m, e), passes(positive, over) (positive and not over), bits(m); equalBits (I).

// The survivors' buffers are read only up to where the filter wrote them, which the compiler
// cannot see (filling them first would cost more than the logs the filter saves); and g++ 12
// takes the intrinsics' own undefined start values (a variable set to itself) for such reads.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr std::uint64_t kChains = 4;  // vectors of Philox in flight: its rounds are a chain
                                      // of dependent products, and four keep the units busy

// The 128-bit product of a and m (m's halves given) as hi and lo, schoolbook from the four
// 32 x 32 -> 64-bit products. No sum overflows: a 32 x 32-bit product plus a 32-bit number is
// below 2^64. Philox's ten rounds are most of the kernel's work, so every operation here counts.
template <class V>
inline void mulHiLo(typename V::I a, typename V::I mLow, typename V::I mHigh, typename V::I& hi,
                    typename V::I& lo) {
  const typename V::I low32 = V::set1(0xffffffffu);
  const typename V::I aHigh = V::template shiftRight<32>(a);
  const typename V::I ll = V::mulLow32(a, mLow);
  const typename V::I t = V::add(V::template shiftRight<32>(ll), V::mulLow32(a, mHigh));
  const typename V::I u = V::add(V::bitAnd(t, low32), V::mulLow32(aHigh, mLow));
  hi = V::add(V::add(V::mulLow32(aHigh, mHigh), V::template shiftRight<32>(t)),
              V::template shiftRight<32>(u));
  lo = V::bitOr(V::template shiftLeft<32>(u), V::bitAnd(ll, low32));
}

// u = (first output word of Philox2x64-10 at counter (index, 0)) >> 12 for kChains vectors of
// consecutive indices from `index`.
template <class V>
inline void philoxBits(std::uint64_t index, std::uint64_t seed, typename V::I* u) {
  const typename V::I mLow = V::set1(PHILOX_M2x64_0 & 0xffffffffu);
  const typename V::I mHigh = V::set1(PHILOX_M2x64_0 >> 32);
  typename V::I c0[kChains];
  typename V::I c1[kChains];
  for (std::uint64_t c = 0; c < kChains; ++c) {
    c0[c] = V::lanes(index + c * V::kLanes);
    c1[c] = V::set1(0);
  }
  std::uint64_t key = seed;
  for (int round = 0; round < 10; ++round) {
    const typename V::I k = V::set1(key);
    for (std::uint64_t c = 0; c < kChains; ++c) {
      typename V::I hi;
      typename V::I lo;
      mulHiLo<V>(c0[c], mLow, mHigh, hi, lo);
      c0[c] = V::bitXor(V::bitXor(hi, k), c1[c]);
      c1[c] = lo;
    }
    key += PHILOX_W64_0;
  }
  for (std::uint64_t c = 0; c < kChains; ++c) {
    u[c] = V::template shiftRight<12>(c0[c]);
  }
}

// U = (2u + 1) * 2^-53 = (u + 1/2) * 2^-52, exact.
template <class V>
inline typename V::D uniformOf(typename V::I u) {
  return V::muld(V::addd(V::exactDouble(u), V::set1d(0.5)), V::set1d(0x1p-52));
}

// -log(U) by the pinned log's operations (pinned_log.h), for U in (0, 1).
template <class V>
inline typename V::D exponentialOf(typename V::D uniform) {
  using D = typename V::D;
  const typename V::I bits = V::asBits(uniform);
  typename V::I e = V::sub(V::template shiftRight<52>(bits), V::set1(1023));
  D m = V::asDouble(
      V::bitOr(V::bitAnd(bits, V::set1(steps::kFraction)), V::set1(std::uint64_t{1023} << 52)));
  const typename V::M high = V::atLeast(m, V::set1d(detail::kSqrt2));
  m = V::blend(high, m, V::muld(m, V::set1d(0.5)));
  e = V::addOneWhere(high, e);
  const D f = V::subd(m, V::set1d(1.0));
  const D s = V::divd(f, V::addd(V::set1d(2.0), f));
  const D z = V::muld(s, s);
  const D w = V::muld(z, z);
  const D t1 = V::muld(
      w, V::addd(V::set1d(detail::kLg2),
                 V::muld(w, V::addd(V::set1d(detail::kLg4), V::muld(w, V::set1d(detail::kLg6))))));
  const D t2 = V::muld(
      z, V::addd(V::set1d(detail::kLg1),
                 V::muld(w, V::addd(V::set1d(detail::kLg3),
                                    V::muld(w, V::addd(V::set1d(detail::kLg5),
                                                       V::muld(w, V::set1d(detail::kLg7))))))));
  const D r = V::addd(t2, t1);
  const D halfSquare = V::muld(V::muld(V::set1d(0.5), f), f);
  const D de = V::smallDouble(e);
  const D log =
      V::subd(V::muld(de, V::set1d(detail::kLn2Head)),
              V::subd(V::subd(halfSquare, V::addd(V::muld(s, V::addd(halfSquare, r)),
                                                  V::muld(de, V::set1d(detail::kLn2Tail)))),
                      f));
  return V::subd(V::set1d(0.0), log);
}

template <class V>
void exponentials(const std::uint64_t* u, std::uint64_t count, double* out) {
  std::uint64_t j = 0;
  for (; j + V::kLanes <= count; j += V::kLanes) {
    V::stored(out + j, exponentialOf<V>(uniformOf<V>(V::load(u + j))));
  }
  for (; j < count; ++j) {
    out[j] = steps::exponentialOf(u[j]);
  }
}

template <class V>
std::uint64_t blockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                        std::uint64_t seed, const KeyBound& bound, Candidate* out) {
  constexpr std::uint64_t kLanes = V::kLanes;
  constexpr std::uint64_t kStep = kChains * kLanes;
  // The survivors of the filter: their bits, weights and places in the block.
  alignas(64) std::uint64_t su[kBlockElements];
  alignas(64) double sw[kBlockElements];
  alignas(64) std::uint64_t sj[kBlockElements];
  std::uint64_t survivors = 0;
  const typename V::D threshold = V::set1d(bound.threshold);
  std::uint64_t j = 0;
  // 1. Philox and the filter; each weight is read once.
  for (; j + kStep <= count; j += kStep) {
    typename V::I u[kChains];
    philoxBits<V>(firstIndex + j, seed, u);
    for (std::uint64_t c = 0; c < kChains; ++c) {
      const std::uint64_t at = j + c * kLanes;
      const typename V::D w = V::loadd(weights + at);
      const typename V::D oneMinusU = V::subd(V::set1d(1.0), uniformOf<V>(u[c]));
      unsigned pass = V::bits(
          V::passes(V::greater(w, V::set1d(0.0)), V::greater(oneMinusU, V::muld(w, threshold))));
      if (pass != 0) {
        alignas(64) std::uint64_t bits[kLanes];
        alignas(64) double held[kLanes];
        V::store(bits, u[c]);
        V::stored(held, w);
        for (; pass != 0; pass &= pass - 1) {
          const auto l = static_cast<std::uint64_t>(__builtin_ctz(pass));
          su[survivors] = bits[l];
          sw[survivors] = held[l];
          sj[survivors++] = at + l;
        }
      }
    }
  }
  for (; j < count; ++j) {
    const double w = weights[j];
    const std::uint64_t u = steps::counterBits(firstIndex + j, seed);
    if (steps::mayPass(w, u, bound.threshold)) {
      su[survivors] = u;
      sw[survivors] = w;
      sj[survivors++] = j;
    }
  }
  // 2. The survivors' exponentials, then their keys: normal weights in the vector, subnormal and
  // +inf ones (few) by the scalar steps.
  alignas(64) double exponential[kBlockElements];
  exponentials<V>(su, survivors, exponential);
  std::uint64_t kept = 0;
  std::uint64_t s = 0;
  for (; s + kLanes <= survivors; s += kLanes) {
    const typename V::I wBits = V::load(sw + s);
    const typename V::I wField = V::template shiftRight<52>(wBits);
    const typename V::D mantissa = V::asDouble(
        V::bitOr(V::bitAnd(wBits, V::set1(steps::kFraction)), V::set1(std::uint64_t{1023} << 52)));
    const typename V::I rBits = V::asBits(V::divd(V::loadd(exponential + s), mantissa));
    const typename V::I field =
        V::add(V::sub(V::template shiftRight<52>(rBits), wField), V::set1(steps::kExponentBias));
    alignas(64) std::uint64_t key[kLanes];
    V::store(key, V::bitOr(V::template shiftLeft<52>(field),
                           V::bitAnd(rBits, V::set1(steps::kFraction))));
    for (unsigned fix = V::equalBits(wField, V::set1(0)) | V::equalBits(wField, V::set1(0x7ff));
         fix != 0; fix &= fix - 1) {
      const auto l = static_cast<std::uint64_t>(__builtin_ctz(fix));
      key[l] = steps::keyOf(sw[s + l], su[s + l], exponential[s + l]);
    }
    for (std::uint64_t l = 0; l < kLanes; ++l) {
      if (key[l] <= bound.key) {
        out[kept++] = {key[l], firstIndex + sj[s + l]};
      }
    }
  }
  for (; s < survivors; ++s) {
    const std::uint64_t key = steps::keyOf(sw[s], su[s], exponential[s]);
    if (key <= bound.key) {
      out[kept++] = {key, firstIndex + sj[s]};
    }
  }
  return kept;
}

}  // namespace

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
