// The CSV table: header, rows in the shortest round-trip form, and the provenance of a part.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "aero/conditions.h"
#include "db/db.h"

namespace db {

namespace {

constexpr const char* record_names[13] = {"CD",     "CL_y",   "CL_z",    "L_D",     "CA",
                                          "CN_y",   "CN_z",   "Cm_x_cg", "Cm_y_cg", "Cm_z_cg",
                                          "Cm_x_O", "Cm_y_O", "Cm_z_O"};

void put_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string header(bool part) {
  std::string h = "case,mach,gamma,pitch_deg,yaw_deg,method,seed";
  for (const char* n : record_names) h += std::string(",") + n;
  h += ",area,area_yz,cp0_half";
  for (int k = 0; k < 13; ++k)
    if (k != 3) h += std::string(",mn_") + record_names[k];
  for (const char* n : record_names) h += std::string(",") + n + "_err";
  h += ",area_err,area_yz_err";
  if (part) h += ",part";
  h += '\n';
  return h;
}

void put_number(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_row(std::string& out, const RowInfo& info, const Values& v, const std::string* part) {
  put_u64(out, info.k);
  for (double x : {info.p.mach, info.p.gamma, info.p.pitch_deg, info.p.yaw_deg}) {
    out += ',';
    put_number(out, x);
  }
  out += info.method == Method::exact ? ",exact," : ",mc,";
  if (info.seed) put_u64(out, *info.seed);
  for (double x : v.aeroc) {
    out += ',';
    put_number(out, x);
  }
  out += ',';
  put_number(out, v.area);
  out += ',';
  put_number(out, v.area_yz);
  // The normal-shock stagnation pressure needs a supersonic stream and a ratio above 1.
  if (info.p.mach > 1 && info.p.gamma > 1) {
    const double k = vorix::cp0_half_of(info.p.mach, info.p.gamma);
    out += ',';
    put_number(out, k);
    const auto mn = vorix::modified_newtonian(v.aeroc, k);
    for (int i = 0; i < 13; ++i) {
      if (i == 3) continue;
      out += ',';
      put_number(out, mn[static_cast<std::size_t>(i)]);
    }
  } else {
    out.append(13, ',');
  }
  if (v.has_err) {
    for (double x : v.err) {
      out += ',';
      put_number(out, x);
    }
  } else {
    out.append(15, ',');
  }
  if (part) {
    out += ',';
    out += *part;
  }
  out += '\n';
}

std::string Provenance::text() const {
  char buf[200];
  std::snprintf(
      buf, sizeof buf,
      "deck=%016" PRIx64 ";grid=%016" PRIx64 ";cases=%" PRIu64 ";method=%s;trials=%d;seed=", deck,
      grid, cases, method == Method::exact ? "exact" : "mc", trials);
  std::string s = buf;
  if (seed) put_u64(s, *seed);
  s += ";shard=";
  put_u64(s, shard.index);
  s += '/';
  put_u64(s, shard.count);
  return s;
}

std::optional<Provenance> Provenance::parse(std::string_view s) {
  Provenance p;
  // Fields in their fixed order, each "name=value;".
  const auto field = [&s](std::string_view name, std::string_view& value) {
    if (s.substr(0, name.size()) != name || s.size() <= name.size() || s[name.size()] != '=')
      return false;
    s.remove_prefix(name.size() + 1);
    const std::size_t semi = s.find(';');
    value = s.substr(0, semi);
    s.remove_prefix(semi == std::string_view::npos ? s.size() : semi + 1);
    return true;
  };
  const auto u64 = [](std::string_view v, std::uint64_t& out, int base) {
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
    return !v.empty() && ec == std::errc() && end == v.data() + v.size();
  };
  if (s.empty() || s.back() == ';') return std::nullopt;
  std::string_view v;
  std::uint64_t n = 0;
  if (!field("deck", v) || v.size() != 16 || !u64(v, p.deck, 16)) return std::nullopt;
  if (!field("grid", v) || v.size() != 16 || !u64(v, p.grid, 16)) return std::nullopt;
  if (!field("cases", v) || !u64(v, p.cases, 10)) return std::nullopt;
  if (!field("method", v)) return std::nullopt;
  if (v == "exact")
    p.method = Method::exact;
  else if (v == "mc")
    p.method = Method::mc;
  else
    return std::nullopt;
  if (!field("trials", v) || !u64(v, n, 10) || n > 0x7fffffff) return std::nullopt;
  p.trials = static_cast<int>(n);
  if (!field("seed", v)) return std::nullopt;
  if (!v.empty()) {
    if (!u64(v, n, 10)) return std::nullopt;
    p.seed = n;
  }
  if (!field("shard", v) || !s.empty()) return std::nullopt;
  const std::size_t slash = v.find('/');
  if (slash == std::string_view::npos || !u64(v.substr(0, slash), p.shard.index, 10) ||
      !u64(v.substr(slash + 1), p.shard.count, 10) || p.shard.index < 1 ||
      p.shard.index > p.shard.count)
    return std::nullopt;
  return p;
}

}  // namespace db
