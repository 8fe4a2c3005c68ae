// The two methods per case: the deterministic integration and the Monte Carlo trials with their
// standard errors.
#include "db/method.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aero/block.h"
#include "aero/conditions.h"
#include "aero/derivs.h"
#include "aero/reduce.h"
#include "aero/seed.h"
#include "aero/trials.h"
#include "db/body.h"
#include "db/grid.h"
#include "db/moments.h"
#include "db/monte_carlo.h"
#include "db/usage.h"
#include "db/values.h"
#include "io/angles.h"
#include "quadrature/quadrature.h"

namespace db {

Method parse_method(std::string_view text, std::string_view flag) {
  if (text == "exact") return Method::exact;
  if (text == "mc") return Method::mc;
  throw UsageError(std::string(flag) + ": '" + std::string(text) + "' is not exact or mc");
}

std::array<double, deriv_count> deriv_list(const vorix::Derivs& d) {
  std::array<double, deriv_count> v{};
  auto x = v.begin();
  for (const auto* a : {&d.dpitch, &d.dyaw}) x = std::copy(a->begin(), a->end(), x);
  for (const auto* a : {&d.dp, &d.dq, &d.dr}) x = std::copy(a->begin(), a->end(), x);
  return v;
}

Values exact_values(const Body& body, const Point& p, bool derivatives) {
  // One result per thread, its storage reused from case to case: no allocation per case.
  thread_local quad::Result r;
  quad::Options o;
  o.derivatives = derivatives;
  quad::integrate(body.table, quad::Case{io::radians(p.pitch_deg), io::radians(p.yaw_deg), p.cg}, r,
                  o);
  return values_of(r);
}

Values values_of(const quad::Result& r) {
  Values v;
  v.aeroc = r.aeroc;
  v.area = r.body.area;
  v.area_yz = r.body.area_yz;
  std::copy(r.aeroc_err.begin(), r.aeroc_err.end(), v.err.begin());
  v.err[13] = r.area_err;
  v.err[14] = r.area_yz_err;
  v.has_deriv = r.has_derivatives;
  if (v.has_deriv) {
    v.deriv = deriv_list(r.deriv);
    v.deriv_err = deriv_list(r.deriv_err);
  }
  return v;
}

namespace {

// Whole-body values of one trial: the record (its L/D entry is not used: the error of L/D comes
// from CL,z and CD), then the two areas.
constexpr std::size_t i_cd = 0, i_clz = 2, i_ld = 3;

// Samples a chunk should hold at least, so that the hand-over between threads costs little; and
// chunks per case at most, so that a case's partial sums stay small.
constexpr double chunk_samples = 65536;
constexpr int max_chunks = 4096;

// The whole-body values of one trial, as Moments takes them.
std::array<double, 15> trial_values(const vorix::PerBlock& step, int nblk) {
  const vorix::BlockValues body = vorix::body_totals(step.value, nblk);
  const std::array<double, 13> rec = vorix::aeroc_of(body);
  std::array<double, 15> x{};
  std::copy(rec.begin(), rec.end(), x.begin());
  x[i_ld] = 0;
  x[13] = body.area;
  x[14] = body.area_yz;
  return x;
}

// The derivatives of one trial about the frame's attitude and the centre of gravity cg, from its
// whole-body derivative integrals.
std::array<double, deriv_count> trial_derivs(const vorix::DerivSums& s, const vorix::Frame& frame,
                                             const std::array<double, 3>& cg,
                                             const vorix::BlockSet& set) {
  return deriv_list(vorix::derivatives_of(s, frame.att, cg, set.area_ref, set.len_ref));
}

// The case's values from the sums and moments over all its trials; the derivatives when `dmom`.
Values values_of_trials(const vorix::PerBlock& sum, const Moments& mom, const DerivMoments* dmom,
                        int ntrial) {
  // Per-block averages over the trials, then the totals and the record, as vorix forms them.
  const vorix::BlockValues body = vorix::average(sum, ntrial).body;
  Values v;
  v.aeroc = vorix::aeroc_of(body);
  v.area = body.area;
  v.area_yz = body.area_yz;
  v.has_err = ntrial >= 2;
  // The derivatives: the mean of the trials' (linear in the samples, as the sums are) and the
  // standard error of that mean.
  v.has_deriv = dmom != nullptr;
  if (dmom) {
    v.deriv = dmom->mean;
    if (v.has_err)
      for (std::size_t i = 0; i < deriv_count; ++i)
        v.deriv_err[i] = std::sqrt(std::max(dmom->m2[i], 0.0) / (dmom->n - 1) / dmom->n);
  }
  if (!v.has_err) return v;
  // Standard error of the mean: the sample standard deviation over sqrt(trials).
  const double n = mom.n;
  for (std::size_t i = 0; i < v.err.size(); ++i)
    v.err[i] = std::sqrt(std::max(mom.m2[i], 0.0) / (n - 1) / n);
  // L/D = mean CL,z / mean CD: to first order its error is that of the mean of
  // (CL,z - R CD) / mean CD over the trials, R the ratio.
  const double r = mom.mean[i_clz] / mom.mean[i_cd];
  const double m2 = mom.m2[i_clz] - 2 * r * mom.c_zd + r * r * mom.m2[i_cd];
  v.err[i_ld] = std::sqrt(std::max(m2, 0.0) / (n - 1) / n) / std::fabs(mom.mean[i_cd]);
  return v;
}

}  // namespace

void Moments::add(const std::array<double, 15>& x) {
  n += 1;
  const double dz = x[i_clz] - mean[i_clz];
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - mean[i];
    mean[i] += d / n;
    m2[i] += d * (x[i] - mean[i]);
  }
  c_zd += dz * (x[i_cd] - mean[i_cd]);
}

void Moments::merge(const Moments& o) {
  if (o.n == 0) return;
  if (n == 0) {
    *this = o;
    return;
  }
  const double t = n + o.n, w = n * o.n / t;
  const double dz = o.mean[i_clz] - mean[i_clz], dd = o.mean[i_cd] - mean[i_cd];
  for (std::size_t i = 0; i < mean.size(); ++i) {
    const double d = o.mean[i] - mean[i];
    mean[i] += d * (o.n / t);
    m2[i] += o.m2[i] + d * d * w;
  }
  c_zd += o.c_zd + dz * dd * w;
  n = t;
}

void DerivMoments::add(const std::array<double, deriv_count>& x) {
  n += 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - mean[i];
    mean[i] += d / n;
    m2[i] += d * (x[i] - mean[i]);
  }
}

void DerivMoments::merge(const DerivMoments& o) {
  if (o.n == 0) return;
  if (n == 0) {
    *this = o;
    return;
  }
  const double t = n + o.n, w = n * o.n / t;
  for (std::size_t i = 0; i < mean.size(); ++i) {
    const double d = o.mean[i] - mean[i];
    mean[i] += d * (o.n / t);
    m2[i] += o.m2[i] + d * d * w;
  }
  n = t;
}

MonteCarlo::MonteCarlo(const Body& body, int ntrial, std::uint64_t seed, bool derivatives)
    : body_(body), ntrial_(ntrial), seed_(seed), derivatives_(derivatives) {
  double per_trial = 0;
  for (int b = 1; b <= body.table.nblk; ++b)
    per_trial += body.cond.nsmpb[static_cast<std::size_t>(b)];
  // The chunk size follows from the sample counts and the trials only. In 64 bits: the trials
  // may be as many as an int holds.
  const std::int64_t n = std::max(ntrial, 1);
  const auto by_samples =
      static_cast<std::int64_t>(std::ceil(chunk_samples / std::max(per_trial, 1.0)));
  const std::int64_t by_count = (n + max_chunks - 1) / max_chunks;
  const std::int64_t per = std::clamp<std::int64_t>(std::max(by_samples, by_count), 1, n);
  per_chunk_ = static_cast<int>(per);
  chunks_ = static_cast<unsigned>((n + per - 1) / per);
  // Makes the sample loop choose its instruction set now, before any worker runs it.
  blocks(body.cond.cg);
}

std::pair<int, int> MonteCarlo::chunk_trials(unsigned chunk) const {
  const std::int64_t first = std::int64_t{chunk} * per_chunk_;
  return {static_cast<int>(std::min<std::int64_t>(first, ntrial_)),
          static_cast<int>(std::min<std::int64_t>(first + per_chunk_, ntrial_))};
}

vorix::BlockSet MonteCarlo::blocks(const std::array<double, 3>& cg) const {
  return vorix::BlockSet(body_.table, cg, body_.cond.nsmpb, derivatives_);
}

void MonteCarlo::run_chunk(std::uint64_t stream, const Point& p, const vorix::BlockSet& set,
                           unsigned chunk, Partial& out, bool keep_raw) const {
  out.sums.reset(set.size(), derivatives_);
  out.mom = Moments{};
  out.dmom = DerivMoments{};
  out.raw.clear();
  out.raw_deriv.clear();
  const vorix::Frame frame =
      vorix::frame_of(io::radians(p.pitch_deg), io::radians(p.yaw_deg), p.cg);
  vorix::PerBlock step;
  std::vector<vorix::Sums> raw;
  const auto [first, last] = chunk_trials(chunk);
  for (int trial = first; trial < last; ++trial) {
    // Each trial of each case draws its own stream, whatever thread or shard runs it.
    vorix::run_trial(set, frame,
                     vorix::derive_seed(seed_, stream, static_cast<std::uint64_t>(trial)), step,
                     keep_raw ? &raw : nullptr);
    vorix::add_to(out.sums, step);
    out.mom.add(trial_values(step, set.nblk));
    if (keep_raw) out.raw.insert(out.raw.end(), raw.begin(), raw.end());
    if (derivatives_) {
      const vorix::DerivSums d = vorix::body_deriv(step);
      out.dmom.add(trial_derivs(d, frame, p.cg, set));
      if (keep_raw) out.raw_deriv.push_back(d);
    }
  }
}

void MonteCarlo::run_chunk(std::uint64_t stream, const Point& p, unsigned chunk,
                           Partial& out) const {
  run_chunk(stream, p, blocks(p.cg), chunk, out);
}

Values MonteCarlo::finish(const std::vector<Partial>& parts) const {
  vorix::PerBlock sum;
  Moments mom;
  DerivMoments dmom;
  const std::size_t size = parts.empty() ? 1 : parts.front().sums.value.size();
  sum.reset(size, derivatives_);
  for (const Partial& part : parts) {
    vorix::add_to(sum, part.sums);
    mom.merge(part.mom);
    dmom.merge(part.dmom);
  }
  return values_of_trials(sum, mom, derivatives_ ? &dmom : nullptr, ntrial_);
}

Values MonteCarlo::finish_at(const std::vector<Partial>& parts, const vorix::BlockSet& set,
                             const Point& p) const {
  const vorix::Frame frame =
      vorix::frame_of(io::radians(p.pitch_deg), io::radians(p.yaw_deg), p.cg);
  // The chunks again, trial by trial, as run_chunk and finish fold them.
  vorix::PerBlock sum, chunk_sum, step;
  sum.reset(set.size(), set.derivatives);
  Moments mom;
  DerivMoments dmom;
  for (const Partial& part : parts) {
    chunk_sum.reset(set.size(), set.derivatives);
    Moments chunk_mom;
    DerivMoments chunk_dmom;
    for (std::size_t a = 0, t = 0; a + set.size() <= part.raw.size(); a += set.size(), ++t) {
      vorix::move_cg(set, frame, std::span(part.raw).subspan(a, set.size()), step);
      vorix::add_to(chunk_sum, step);
      chunk_mom.add(trial_values(step, set.nblk));
      // The derivative integrals do not depend on the centre of gravity: the trial's own.
      if (derivatives_) chunk_dmom.add(trial_derivs(part.raw_deriv[t], frame, p.cg, set));
    }
    vorix::add_to(sum, chunk_sum);
    mom.merge(chunk_mom);
    dmom.merge(chunk_dmom);
  }
  return values_of_trials(sum, mom, derivatives_ ? &dmom : nullptr, ntrial_);
}

}  // namespace db
