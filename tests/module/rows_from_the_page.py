#!/usr/bin/python3
"""Both methods' rows reimplemented from docs/rows.md alone, against the command's.

Usage: rows_from_the_page.py LOTPICK

Random weight vectors (zeros, subnormals, +infinity, log-normal values over 600 decades), random
k and seeds: the command's row with the tree (the default stream reseeded with the seed) and with
--method keys must be the row that this file computes from the page's definitions, element for
element, and a tree call that the page says fails must fail. A change of either row, or a page
that no longer says how a row is made, fails it.
"""

import random
import struct
import subprocess
import sys

MASK64 = (1 << 64) - 1
FRACTION = (1 << 52) - 1
INF = float("inf")
SMALLEST_NORMAL = 2.0 ** -1022


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def double_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


# ---- the tree ----------------------------------------------------------------------------------

class Mt19937_64:
    """std::mt19937_64."""

    def __init__(self, seed):
        self.state = [seed & MASK64]
        for i in range(1, 312):
            previous = self.state[-1]
            self.state.append((6364136223846793005 * (previous ^ (previous >> 62)) + i) & MASK64)
        self.next_index = 312

    def next(self):
        if self.next_index == 312:
            for j in range(312):
                x = (self.state[j] & 0xFFFFFFFF80000000) | (self.state[(j + 1) % 312] & 0x7FFFFFFF)
                shifted = (x >> 1) ^ (0xB5026F5AA96619E9 if x & 1 else 0)
                self.state[j] = self.state[(j + 156) % 312] ^ shifted
            self.next_index = 0
        y = self.state[self.next_index]
        self.next_index += 1
        y ^= (y >> 29) & 0x5555555555555555
        y ^= (y << 17) & 0x71D67FFFEDA60000
        y ^= (y << 37) & 0xFFF7EEE000000000
        return (y ^ (y >> 43)) & MASK64


class DrawFailed(Exception):
    pass


def tree_row(weights, k, seed):
    """The row of the page's section on the tree, or DrawFailed."""
    n = len(weights)
    if n == 1:
        return [1]
    t = 1
    while t < n:
        t *= 2

    def leaf_of(e):
        return t - 2 + e if e <= 2 * n - t else e + t - n - 2

    def element_of(node):
        return node - t + 2 if node >= t - 1 else node - t + n + 2

    total = [0.0] * (2 * n - 1)
    for e in range(1, n + 1):
        total[leaf_of(e)] = weights[e - 1]
    for j in range(n - 2, -1, -1):
        total[j] = total[2 * j + 2] + total[2 * j + 1]
    stream = Mt19937_64(seed)
    row = []
    for _ in range(k):
        u = ((stream.next() >> 12) + 0.5) * 2.0 ** -52
        root = total[0]
        if root != root:
            raise DrawFailed()
        if root > sys.float_info.max:
            infinite = [leaf_of(e) for e in range(1, n + 1) if total[leaf_of(e)] == INF]
            if not infinite:
                raise DrawFailed()
            node = infinite[0]
        else:
            target, node = u * root, 0
            while node < n - 1:
                pivot, right = total[2 * node + 1], total[2 * node + 2]
                if pivot >= target:
                    node = 2 * node + 1
                    continue
                target = target - pivot
                target = SMALLEST_NORMAL if target < SMALLEST_NORMAL else target
                target = right if target > right else target
                node = 2 * node + 2
        if not total[node] > 0.0:
            raise DrawFailed()
        row.append(element_of(node))
        total[node] = 0.0
        while node:
            parent = (node - 1) // 2
            sibling = node + 1 if node % 2 == 1 else node - 1
            total[parent] = total[sibling] + total[node]
            node = parent
    return row


# ---- the keys ----------------------------------------------------------------------------------

def philox2x64_10(c0, c1, key):
    for round_number in range(10):
        if round_number:
            key = (key + 0x9E3779B97F4A7C15) & MASK64
        product = c0 * 0xD2B74407B1CE6E93
        c0, c1 = (product >> 64) ^ key ^ c1, product & MASK64
    return c0


LG = [6.666666666666735130e-01, 3.999999999940941908e-01, 2.857142874366239149e-01,
      2.222219843214978396e-01, 1.818357216161805012e-01, 1.531383769920937332e-01,
      1.479819860511658591e-01]


def page_log(x):
    b = bits_of(x)
    e = (b >> 52) - 1023
    m = double_of((b & FRACTION) | (1023 << 52))
    if m >= 1.4142135623730951:
        m = m * 0.5
        e += 1
    f = m - 1.0
    s = f / (2.0 + f)
    z = s * s
    w = z * z
    t1 = w * (LG[1] + w * (LG[3] + w * LG[5]))
    t2 = z * (LG[0] + w * (LG[2] + w * (LG[4] + w * LG[6])))
    r = t2 + t1
    h = 0.5 * f * f
    de = float(e)
    return de * 6.93147180369123816490e-01 - ((h - (s * (h + r) + de * 1.90821492927058770002e-10)) - f)


def element_key(w, i, seed):
    u = philox2x64_10(i, 0, seed) >> 12
    if w == INF:
        return FRACTION - u
    exponential = -page_log((2 * u + 1) * 2.0 ** -53)
    field, fraction = bits_of(w) >> 52, bits_of(w) & FRACTION
    if field == 0:
        shift = (64 - fraction.bit_length()) - 11
        fraction, weight_exponent = (fraction << shift) & FRACTION, -1022 - shift
    else:
        weight_exponent = field - 1023
    q = bits_of(exponential / double_of(fraction | (1023 << 52)))
    return (((q >> 52) - 1023 - weight_exponent + 1080) << 52) | (q & FRACTION)


def keys_row(weights, k, seed):
    keyed = sorted((element_key(w, i, seed), i) for i, w in enumerate(weights) if w > 0)
    return [i + 1 for _, i in keyed[:k]]


# ---- the comparison ----------------------------------------------------------------------------

def random_weights(rng, n):
    weights = []
    for _ in range(n):
        kind = rng.random()
        weights.append(0.0 if kind < 0.1 else 5e-320 if kind < 0.15 else INF if kind < 0.17 else
                       rng.lognormvariate(0, 3) * 10.0 ** rng.randint(-300, 300))
    return weights


def command_row(lotpick, method, weights, k, seed):
    """The command's row, or None where it failed with BinaryTreeAlgorithmFailed."""
    done = subprocess.run([lotpick, "--method", method, "--seed", str(seed), "-k", str(k), "--",
                           *map(repr, weights)], capture_output=True, text=True)
    if done.returncode == 1 and "BinaryTreeAlgorithmFailed" in done.stderr:
        return None
    if done.returncode != 0:
        sys.exit(f"rows_from_the_page: {lotpick} failed: {done.stderr}")
    return [int(e) for e in done.stdout.split()]


def main():
    lotpick = sys.argv[1]
    rng = random.Random(5)
    for trial in range(40):
        n = rng.choice([2, 3, 5, 17, 200, 1500])
        weights = random_weights(rng, n)
        positive = sum(w > 0 for w in weights)
        if positive == 0:
            continue
        k, seed = rng.randint(1, positive), rng.randint(0, MASK64)
        try:
            expected = tree_row(weights, k, seed)
        except DrawFailed:
            expected = None
        cases = [("tree", expected), ("keys", keys_row(weights, k, seed))]
        for method, row in cases:
            got = command_row(lotpick, method, weights, k, seed)
            if got != row:
                sys.exit(f"rows_from_the_page: trial {trial}, {method}, n = {n}, k = {k}, "
                         f"seed {seed}: the command gave {got}, the page {row}")
    print("rows_from_the_page: every row is the page's")


if __name__ == "__main__":
    main()
