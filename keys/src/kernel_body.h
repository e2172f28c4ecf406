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
// addOneWhere(m, e), passes(positive, over) (positive and not over), bits(m); equalBits and
// notAbove (unsigned a <= b) on I, as bits; compress(keep, a) (the lanes in the bits `keep`
// packed to the front, in order), interleave(a, b, low, high) (a0 b0 a1 b1 ... over the two)
// and storeFirst(p, a, count) (a's first `count` lanes, nothing past them).

// The survivors' buffers are read only where the filter or the padding wrote them, which the
// compiler cannot see (filling them first would cost more than the logs the filter saves); and
// g++ 12 takes the intrinsics' own undefined start values (a variable set to itself) for such
// reads.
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

// The key of each lane from its bits u, weight bits and exponential: normal weights in the vector,
// subnormal and +inf ones (few) by the scalar steps. `valid` says which lanes hold survivors.
template <class V>
inline typename V::I keysOf(typename V::I u, typename V::I wBits, typename V::D exponential,
                            unsigned valid) {
  const typename V::I wField = V::template shiftRight<52>(wBits);
  const typename V::D mantissa = V::asDouble(
      V::bitOr(V::bitAnd(wBits, V::set1(steps::kFraction)), V::set1(std::uint64_t{1023} << 52)));
  const typename V::I rBits = V::asBits(V::divd(exponential, mantissa));
  const typename V::I field =
      V::add(V::sub(V::template shiftRight<52>(rBits), wField), V::set1(steps::kExponentBias));
  const typename V::I key =
      V::bitOr(V::template shiftLeft<52>(field), V::bitAnd(rBits, V::set1(steps::kFraction)));
  unsigned fix = (V::equalBits(wField, V::set1(0)) | V::equalBits(wField, V::set1(0x7ff))) & valid;
  if (fix == 0) {
    return key;
  }
  alignas(64) std::uint64_t keys[V::kLanes];
  alignas(64) std::uint64_t bits[V::kLanes];
  alignas(64) std::uint64_t weights[V::kLanes];
  alignas(64) double exponentials[V::kLanes];
  V::store(keys, key);
  V::store(bits, u);
  V::store(weights, wBits);
  V::stored(exponentials, exponential);
  for (; fix != 0; fix &= fix - 1) {
    const auto l = static_cast<std::uint64_t>(__builtin_ctz(fix));
    keys[l] = steps::keyOf(std::bit_cast<double>(weights[l]), bits[l], exponentials[l]);
  }
  return V::load(keys);
}

// Writes the candidates {key, number} of the lanes in `keep`, in lane order, to out[0, count)
// and returns the count; nothing past them.
template <class V>
inline std::uint64_t storeCandidates(Candidate* out, unsigned keep, typename V::I key,
                                     typename V::I number) {
  constexpr unsigned kHalf = V::kLanes / 2;  // candidates in a vector
  const auto count = static_cast<unsigned>(std::popcount(keep));
  typename V::I low;
  typename V::I high;
  V::interleave(V::compress(keep, key), V::compress(keep, number), low, high);
  const unsigned lowLanes = count < kHalf ? 2 * count : V::kLanes;
  V::storeFirst(out, low, lowLanes);
  // A masked-off lane touches no memory, so the second store may start past the end of `out`
  // when it writes nothing; its address is made as an integer, which may point anywhere.
  V::storeFirst(
      reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(out) + kHalf * sizeof(Candidate)),
      high, 2 * count - lowLanes);
  return count;
}

// Elements of a part of a block: its survivors' buffers (24 bytes an element) stay in the
// first-level cache between the two steps below.
constexpr std::uint64_t kPartElements = 512;

// blockKeys for `count` (at most kPartElements) elements.
template <class V>
std::uint64_t partKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                       std::uint64_t seed, const KeyBound& bound, Candidate* out,
                       WeightTally& tally) {
  constexpr std::uint64_t kLanes = V::kLanes;
  constexpr std::uint64_t kStep = kChains * kLanes;
  constexpr unsigned kEvery = (1u << kLanes) - 1;
  static_assert(kPartElements % kStep == 0);
  // The survivors of the filter: their bits, weights and element numbers. A vector of them is
  // stored whole with its passing lanes packed to the front, and the next overwrites the rest;
  // the room past the part holds the padding of step 2.
  alignas(64) std::uint64_t su[kPartElements + kLanes];
  alignas(64) std::uint64_t sw[kPartElements + kLanes];
  alignas(64) std::uint64_t sn[kPartElements + kLanes];
  std::uint64_t survivors = 0;
  const typename V::D threshold = V::set1d(bound.threshold);
  const typename V::I boundKey = V::set1(bound.key);
  std::uint64_t kept = 0;
  std::uint64_t positive = 0;
  std::uint64_t notBad = 0;
  std::uint64_t j = 0;
  // 1. Philox, the filter and the weights' counts; each weight is read once.
  for (; j + kStep <= count; j += kStep) {
    typename V::I u[kChains];
    philoxBits<V>(firstIndex + j, seed, u);
    typename V::D w[kChains];
    unsigned pass[kChains];
    unsigned any = 0;
    for (std::uint64_t c = 0; c < kChains; ++c) {
      w[c] = V::loadd(weights + j + c * kLanes);
      const typename V::D oneMinusU = V::subd(V::set1d(1.0), uniformOf<V>(u[c]));
      const typename V::M above = V::greater(w[c], V::set1d(0.0));
      positive += static_cast<unsigned>(std::popcount(V::bits(above)));
      notBad += static_cast<unsigned>(std::popcount(V::bits(V::atLeast(w[c], V::set1d(0.0)))));
      pass[c] = V::bits(V::passes(above, V::greater(oneMinusU, V::muld(w[c], threshold))));
      any |= pass[c];
    }
    // One branch for the step, which a tight bound almost never takes and a loose one almost
    // always does; inside it, the lanes are packed without a branch on how many pass.
    if (any == 0) {
      continue;
    }
    for (std::uint64_t c = 0; c < kChains; ++c) {
      const std::uint64_t at = j + c * kLanes;
      if (pass[c] == kEvery && survivors == 0) {
        // Nothing held back before it: its keys go straight out, in order (at k = n, all of them).
        const typename V::I key =
            keysOf<V>(u[c], V::asBits(w[c]), exponentialOf<V>(uniformOf<V>(u[c])), kEvery);
        kept += storeCandidates<V>(out + kept, V::notAbove(key, boundKey), key,
                                   V::lanes(firstIndex + at));
      } else {
        V::store(su + survivors, V::compress(pass[c], u[c]));
        V::store(sw + survivors, V::compress(pass[c], V::asBits(w[c])));
        V::store(sn + survivors, V::compress(pass[c], V::lanes(firstIndex + at)));
        survivors += static_cast<unsigned>(std::popcount(pass[c]));
      }
    }
  }
  for (; j < count; ++j) {
    const double w = weights[j];
    positive += w > 0.0 ? 1 : 0;
    notBad += w >= 0.0 ? 1 : 0;
    const std::uint64_t u = steps::counterBits(firstIndex + j, seed);
    if (steps::mayPass(w, u, bound.threshold)) {
      su[survivors] = u;
      sw[survivors] = std::bit_cast<std::uint64_t>(w);
      sn[survivors++] = firstIndex + j;
    }
  }
  // 2. The survivors' keys, a vector at a time, and the candidates among them. The last vector
  // may reach past the survivors: it reads an ordinary element there (u = 0, weight 1), whose
  // lanes are never kept.
  V::store(su + survivors, V::set1(0));
  V::store(sw + survivors, V::set1(std::bit_cast<std::uint64_t>(1.0)));
  V::store(sn + survivors, V::set1(0));
  for (std::uint64_t s = 0; s < survivors; s += kLanes) {
    const unsigned valid =
        survivors - s >= kLanes ? kEvery : (1u << static_cast<unsigned>(survivors - s)) - 1;
    const typename V::I u = V::load(su + s);
    const typename V::I key =
        keysOf<V>(u, V::load(sw + s), exponentialOf<V>(uniformOf<V>(u)), valid);
    kept +=
        storeCandidates<V>(out + kept, V::notAbove(key, boundKey) & valid, key, V::load(sn + s));
  }
  tally.positive += positive;
  tally.bad += count - notBad;
  return kept;
}

template <class V>
std::uint64_t blockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                        std::uint64_t seed, const KeyBound& bound, Candidate* out,
                        WeightTally& tally) {
  std::uint64_t kept = 0;
  for (std::uint64_t first = 0; first < count; first += kPartElements) {
    const std::uint64_t size = count - first < kPartElements ? count - first : kPartElements;
    kept += partKeys<V>(weights + first, size, firstIndex + first, seed, bound, out + kept, tally);
  }
  return kept;
}

}  // namespace

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
