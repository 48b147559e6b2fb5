#!/usr/bin/env python3
"""Writes float_math/float_math_vector_constants.h: the polynomials and
reduction constants of the vector first tries (float_math/vector_*.h), and
for each polynomial two proven bounds, both absolute and over its whole
interval:

- the fit: |p(z) - g(z)| for the polynomial p with its coefficients rounded to
  double and the function g it stands for. g is replaced by its Taylor
  polynomial T of degree K with a bound on the rest (from the series' terms,
  below), and p - T, an exact polynomial, is bounded on each of CELLS cells
  of the interval from its Taylor coefficients at the cell's centre c:
  |(p - T)(c + h)| <= sum_j |b_j| |h|^j. No sampled grid: every point of the
  interval lies in a cell.
- the evaluation: the computed p(z) against the exact p(z) at the same z, in
  the order of operations the vector code uses, every multiply and add
  rounded on its own (|fl(a o b) - a o b| <= 2^-53 |fl(a o b)|) with the
  magnitudes of all intermediate values enclosed by interval arithmetic. A
  fused multiply-add rounds once where this counts two roundings, so the
  bound holds whether or not the target fuses.

Every number comes from mpmath at 256 bits (intervals rounded outwards); the
bounds are rounded up and add 2^-150 for the 256-bit arithmetic itself.

Usage: gen_vector_constants.py > float_math/float_math_vector_constants.h
"""
import mpmath as mp
from mpmath import iv

mp.mp.prec = 256
iv.prec = 256
U = mp.mpf(2) ** -53
SLACK = mp.mpf(2) ** -150
CELLS = 512  # cells per interval for the fit bound
PIECES = 64  # pieces per interval for the evaluation bound
TAYLOR_DEGREE = 24


def to_double(v):
    return float(v)  # mpmath rounds to nearest


def hexd(v):
    return float(v).hex()


def cut_bits(v, bits):
    """v rounded to nearest with `bits` significant bits."""
    e = int(mp.floor(mp.log(abs(v), 2)))
    return mp.nint(v * mp.mpf(2) ** (bits - 1 - e)) * mp.mpf(2) ** (e - bits + 1)


def round_up(v, bits=8):
    """The least number with `bits` significant bits that is >= v > 0."""
    e = int(mp.floor(mp.log(v, 2)))
    return mp.ceil(v * mp.mpf(2) ** (bits - 1 - e)) * mp.mpf(2) ** (e - bits + 1)


def round_down(v, bits=8):
    """The greatest number with `bits` significant bits that is <= v, v > 0."""
    e = int(mp.floor(mp.log(v, 2)))
    return mp.floor(v * mp.mpf(2) ** (bits - 1 - e)) * mp.mpf(2) ** (e - bits + 1)


def chebyshev(f, a, b, count):
    """Chebyshev interpolant of f on [a, b], coefficients rounded to double,
    lowest degree first, as exact mpf values."""
    c = mp.chebyfit(f, [a, b], count)
    return [mp.mpf(to_double(x)) for x in reversed(c)]


def fit_bound(p, taylor, rest, a, b):
    """Proven sup |p - g| on [a, b], with g = sum taylor[k] z^k + (at most
    `rest`)."""
    d = [mp.mpf(0)] * max(len(p), len(taylor))
    for k, c in enumerate(p):
        d[k] += c
    for k, c in enumerate(taylor):
        d[k] -= c
    h = (b - a) / CELLS
    worst = mp.mpf(0)
    for i in range(CELLS):
        centre = a + (i + mp.mpf(0.5)) * h
        s = list(d)  # Taylor shift: s becomes the coefficients of d(centre + t)
        n = len(s)
        for j0 in range(n - 1):
            for j in range(n - 2, j0 - 1, -1):
                s[j] += centre * s[j + 1]
        bound = sum(abs(s[j]) * (h / 2) ** j for j in range(n))
        worst = max(worst, bound)
    return worst + rest + SLACK


class Value:
    """A computed double: an interval holding its exact value, and a bound on
    the distance of the computed value from it."""

    def __init__(self, exact, err):
        self.exact = exact
        self.err = err

    def size(self):
        return magnitude(self.exact)


def magnitude(interval):
    """The largest absolute value in an interval, rounded outwards already."""
    lo, hi = (mp.mpf(e) for e in interval._mpi_)
    return max(abs(lo), abs(hi))


def mul(a, b):
    exact = a.exact * b.exact
    prop = a.size() * b.err + b.size() * a.err + a.err * b.err
    return Value(exact, prop + U * (magnitude(exact) + prop))


def add(a, b):
    exact = a.exact + b.exact
    prop = a.err + b.err
    return Value(exact, prop + U * (magnitude(exact) + prop))


def mul_add(a, b, c):  # a*b + c, counted as two roundings
    return add(mul(a, b), c)


def const(c):
    return Value(iv.mpf(c), mp.mpf(0))


def estrin(z, c):
    """The vector code's order of operations: pairs (c[2i] + z c[2i+1]),
    then pairs of those with z^2, then with z^4."""
    z2 = mul(z, z)
    level = [mul_add(z, const(c[i + 1]), const(c[i])) if i + 1 < len(c) else const(c[i])
             for i in range(0, len(c), 2)]
    power = z2
    while len(level) > 1:
        level = [mul_add(power, level[i + 1], level[i]) if i + 1 < len(level) else level[i]
                 for i in range(0, len(level), 2)]
        if len(level) > 1:
            power = mul(power, power)
    return level[0]


def evaluation_bound(c, a, b):
    worst = mp.mpf(0)
    for i in range(PIECES):
        lo = a + (b - a) * mp.mpf(i) / PIECES
        hi = a + (b - a) * mp.mpf(i + 1) / PIECES
        z = Value(iv.mpf([lo, hi]), mp.mpf(0))
        worst = max(worst, mp.mpf(estrin(z, c).err))
    return worst + SLACK


def log2(v):
    return float(mp.log(v, 2))


out = []
out.append("// Generated by float_math/tools/gen_vector_constants.py (mpmath, 256-bit")
out.append("// arithmetic); regenerate with `make float-math-constants`. Do not edit by hand.")
out.append("//")
out.append("// For each polynomial, two bounds proven over its whole interval (see the")
out.append("// generator): FIT, |p - g| for the rounded coefficients, and EVAL, the")
out.append("// rounding error of evaluating p in the vector code's order, with or without")
out.append("// fused multiply-adds. Both absolute, rounded up.")
out.append("#pragma once")
out.append("")

# sin(pi f) = f * S(f^2), |f| <= 1/2 + 2^-20 (the rounded x/pi can pick the
# other integer near a half; |f| exceeds 1/2 by less than 2^-29).
F_MAX = mp.mpf(0.5) + mp.mpf(2) ** -20
Z_MAX = F_MAX ** 2
S = lambda z: mp.pi if z == 0 else mp.sin(mp.pi * mp.sqrt(z)) / mp.sqrt(z)
s_taylor = [(-1) ** k * mp.pi ** (2 * k + 1) / mp.factorial(2 * k + 1) for k in range(TAYLOR_DEGREE + 1)]
# The series alternates with falling terms on [0, Z_MAX]: the rest is below
# the first term left out.
K = TAYLOR_DEGREE + 1
s_rest = mp.pi ** (2 * K + 1) * Z_MAX ** K / mp.factorial(2 * K + 1)
s_poly = chebyshev(S, 0, Z_MAX, 7)
s_fit = fit_bound(s_poly, s_taylor, s_rest, mp.mpf(0), Z_MAX)
s_eval = evaluation_bound(s_poly, mp.mpf(0), Z_MAX)
s_min = S(Z_MAX)  # S falls on [0, Z_MAX]
# |z S'(z)|, with every term of its series taken positive.
s_slope = sum(k * mp.pi ** (2 * k + 1) * Z_MAX ** k / mp.factorial(2 * k + 1) for k in range(1, 40))
out.append("// sin(pi f) = f S(z), z = f*f in [0, (1/2 + 2^-20)^2], S of degree 6, lowest first.")
out.append(f"// FIT 2^{log2(s_fit):.2f}, EVAL 2^{log2(s_eval):.2f}; S >= {float(s_min):.6f} there, and |z S'(z)| <= {float(s_slope):.4f}.")
out.append("constexpr double VECTOR_SIN_POLY[7] = {")
for c in s_poly:
    out.append(f"    {hexd(c)},")
out.append("};")
out.append(f"constexpr double VECTOR_SIN_POLY_FIT = {hexd(round_up(s_fit))};")
out.append(f"constexpr double VECTOR_SIN_POLY_EVAL = {hexd(round_up(s_eval))};")
out.append(f"constexpr double VECTOR_SIN_POLY_MIN = {hexd(round_down(s_min, 16))};  // rounded down")
out.append(f"constexpr double VECTOR_SIN_POLY_SLOPE = {hexd(round_up(s_slope))};")
out.append("")

inv_pi = 1 / mp.pi
hi = cut_bits(inv_pi, 29)
mid = cut_bits(inv_pi - hi, 29)
lo = mp.mpf(to_double(inv_pi - hi - mid))
cut = abs(inv_pi - hi - mid - lo)
out.append("// 1/pi as HI + MID + LO: HI and MID have 29 significant bits, so x*HI and")
out.append("// x*MID are exact for a float x; LO is the rest rounded to double.")
out.append(f"// |LO| = 2^{log2(abs(lo)):.2f}, |1/pi - HI - MID - LO| = 2^{log2(cut):.2f}.")
out.append(f"constexpr double VECTOR_INV_PI = {hexd(inv_pi)};  // 1/pi rounded to double")
out.append(f"constexpr double VECTOR_INV_PI_HI = {hexd(hi)};")
out.append(f"constexpr double VECTOR_INV_PI_MID = {hexd(mid)};")
out.append(f"constexpr double VECTOR_INV_PI_LO = {hexd(lo)};")
out.append(f"constexpr double VECTOR_INV_PI_LO_ABS = {hexd(round_up(abs(lo)))};  // |LO|, rounded up")
out.append(f"constexpr double VECTOR_INV_PI_CUT = {hexd(round_up(cut))};  // |1/pi - HI - MID - LO|, rounded up")
out.append("")

# 2^s - 1 = s * P(s), |s| <= 1/2 + 2^-10.
S_MAX = mp.mpf(0.5) + mp.mpf(2) ** -10
LN2 = mp.log(2)
P = lambda s: LN2 if s == 0 else (mp.power(2, s) - 1) / s
p_taylor = [LN2 ** (k + 1) / mp.factorial(k + 1) for k in range(TAYLOR_DEGREE + 1)]
# Terms of the rest fall by a factor below ln2 * S_MAX / (K + 2) < 1/2: at
# most twice the first term left out.
p_rest = 2 * LN2 ** (K + 1) * S_MAX ** K / mp.factorial(K + 1)
p_poly = chebyshev(P, -S_MAX, S_MAX, 8)
p_fit = fit_bound(p_poly, p_taylor, p_rest, -S_MAX, S_MAX)
p_eval = evaluation_bound(p_poly, -S_MAX, S_MAX)
p_min = P(-S_MAX)  # P rises
p_max = P(S_MAX)
out.append("// 2^s - 1 = s P(s), s in [-(1/2 + 2^-10), 1/2 + 2^-10], P of degree 7, lowest first.")
out.append(f"// FIT 2^{log2(p_fit):.2f}, EVAL 2^{log2(p_eval):.2f}; {float(p_min):.6f} <= P <= {float(p_max):.6f} there.")
out.append("constexpr double VECTOR_POW2M1_POLY[8] = {")
for c in p_poly:
    out.append(f"    {hexd(c)},")
out.append("};")
out.append(f"constexpr double VECTOR_POW2M1_POLY_FIT = {hexd(round_up(p_fit))};")
out.append(f"constexpr double VECTOR_POW2M1_POLY_EVAL = {hexd(round_up(p_eval))};")
out.append(f"constexpr double VECTOR_POW2M1_POLY_MIN = {hexd(round_down(p_min, 16))};  // rounded down")
out.append(f"constexpr double VECTOR_POW2M1_POLY_MAX = {hexd(round_up(p_max))};")
out.append("")

log2e = 1 / LN2
out.append(f"constexpr double VECTOR_LOG2E = {hexd(log2e)};  // 1/ln 2 rounded to double")
out.append(f"constexpr double VECTOR_LOG2E_ERROR = {hexd(round_up(abs(mp.mpf(to_double(log2e)) - log2e)))};  // |VECTOR_LOG2E - 1/ln 2|, rounded up")
print("\n".join(out))
