// Gauss-Legendre rules built at compile time, with their error constants, for the integrator
// and its benchmarks.
#pragma once

#include "quadrature/lines.h"

namespace quad::rules {

/// Most points of a rule.
constexpr int kMaxPoints = lines::kMaxRule;

/// Gauss-Legendre nodes and weights on [-1, 1], nodes ascending and exactly symmetric.
struct Gauss {
  int n = 0;
  double x[kMaxPoints] = {};
  double w[kMaxPoints] = {};
};

// cos x by its series, for |x| up to 2 pi, in long double: the rules are built at compile time.
constexpr long double cos_series(long double x) {
  long double term = 1, sum = 1;
  for (int k = 1; k < 48; ++k) {
    term *= -x * x / (static_cast<long double>(2 * k - 1) * static_cast<long double>(2 * k));
    sum += term;
  }
  return sum;
}

/// The n-point rule, 2 <= n <= kMaxPoints.
constexpr Gauss gauss_legendre(int n) {
  constexpr long double pi = 3.141592653589793238462643383279502884L;
  Gauss g;
  g.n = n;
  for (int i = 0; i < n / 2; ++i) {
    // Newton's method on P_n from the classical first guess of the i-th largest root.
    long double x = cos_series(pi * (static_cast<long double>(i) + 0.75L) /
                               (static_cast<long double>(n) + 0.5L));
    long double dp = 1;
    for (int it = 0; it < 60; ++it) {
      long double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const long double p2 =
            (static_cast<long double>(2 * k - 1) * x * p1 - static_cast<long double>(k - 1) * p0) /
            static_cast<long double>(k);
        p0 = p1;
        p1 = p2;
      }
      dp = static_cast<long double>(n) * (x * p1 - p0) / (x * x - 1);
      const long double dx = p1 / dp;
      x -= dx;
      if (dx < 1e-21L && dx > -1e-21L) break;
    }
    const long double w = 2 / ((1 - x * x) * dp * dp);
    g.x[i] = static_cast<double>(-x);
    g.x[n - 1 - i] = static_cast<double>(x);
    g.w[i] = g.w[n - 1 - i] = static_cast<double>(w);
  }
  if (n % 2 == 1) {
    // The middle node 0, with the weight that makes the rule integrate 1 exactly.
    long double p0 = 1, p1 = 0;  // P_{k} at 0
    for (int k = 2; k <= n; ++k) {
      const long double p2 = -static_cast<long double>(k - 1) * p0 / static_cast<long double>(k);
      p0 = p1;
      p1 = p2;
    }
    const long double dp = static_cast<long double>(n) * (-p0) / -1;  // n (x P_n - P_{n-1})/(x^2-1)
    g.x[n / 2] = 0;
    g.w[n / 2] = static_cast<double>(2 / (dp * dp));
  }
  return g;
}

/// The Gauss error constant 2^(2n+1) (n!)^4 / ((2n + 1) ((2n)!)^3): n-point Gauss-Legendre on
/// [-1, 1] errs by at most this times the largest magnitude of the integrand's 2n-th derivative.
/// Element n for n <= kMaxPoints (0 where it is below the smallest double).
struct ErrorTable {
  double c[kMaxPoints + 1] = {};
};
constexpr ErrorTable error_table() {
  ErrorTable t;
  for (int n = 1; n <= kMaxPoints; ++n) {
    long double r = 2;  // 2^(2n+1) (n!)^4 / ((2n)!)^3, a factor per k
    for (int k = 1; k <= n; ++k) {
      const long double a = k, b = 2 * k - 1, c = 2 * k;
      r *= 4 * a * a * a * a / (b * b * b * c * c * c);
    }
    t.c[n] = static_cast<double>(r / (2 * n + 1));
  }
  return t;
}
constexpr ErrorTable kGaussError = error_table();

/// The rule g on the arcs as the vector loops take it: its positive nodes and their weights.
constexpr lines::Rule arc_rule(const Gauss& g) {
  lines::Rule r{};
  r.n = g.n, r.half = g.n / 2;
  const int first = g.n - r.half;  // g.x ascends and is symmetric
  for (int j = 0; j < r.half; ++j) r.x[j] = g.x[first + j], r.w[j] = g.w[first + j];
  r.w_mid = g.n % 2 == 1 ? g.w[g.n / 2] : 0;
  for (int i = 0; i < g.n; ++i) r.w_sum += g.w[i];
  r.bound = kGaussError.c[g.n];
  return r;
}

}  // namespace quad::rules
