// The aerodynamic database program vorix-db: grids of cases over Mach, gamma, pitch and yaw, the
// deterministic and the Monte Carlo method per case, a pool of worker threads that writes the
// rows in case order, shards and their merge, progress on standard error, and the CSV table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "aero/conditions.h"
#include "aero/trials.h"
#include "db/pool.h"
#include "geometry/geoms.h"
#include "report/report.h"

namespace db {

/// A malformed command line or flag value; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The build identity written into every part: the version and the source revision it was built
/// from ("1.0.0+0123456789ab", ".dirty" after it when files differed from that revision,
/// "unknown" for a build outside a checkout).
std::string build_id();

// ---------------------------------------------------------------------------------------------
// Grids and cases

/// The values of one LIST flag: comma-separated numbers and ranges start:stop:step. A range
/// holds start + k step for k = 0, 1, ... up to stop, stop included when it falls on the grid
/// within rounding; decimal inputs are stepped in exact decimal arithmetic, so 0:1:0.1 gives
/// 0.3 and 1, not 0.30000000000000004 and 0.9999999999999999. `flag` names the flag in messages.
std::vector<double> parse_list(std::string_view text, std::string_view flag);

/// Refuses a Mach number not above 0 (UsageError naming `flag`).
void check_machs(const std::vector<double>& mach, std::string_view flag);
/// Refuses a specific heat ratio not above 1 (UsageError naming `flag`).
void check_gammas(const std::vector<double>& gamma, std::string_view flag);

/// One case of the grid: the free stream and the attitude in degrees.
struct Point {
  double mach = 0, gamma = 0, pitch_deg = 0, yaw_deg = 0;
};

/// The Cartesian product of the four lists; case k counts from 0 with Mach outermost, then
/// gamma, pitch, and yaw innermost.
struct Grid {
  std::vector<double> mach, gamma, pitch, yaw;
  std::uint64_t size() const;
  Point at(std::uint64_t k) const;
  /// A 64-bit digest of the four lists (their lengths and values), for merge checks.
  std::uint64_t digest() const;
};

/// Shard I of N: the cases k with k mod N == I - 1.
struct Shard {
  std::uint64_t index = 1, count = 1;
  /// Number of cases of a grid of `total` cases that fall in this shard.
  std::uint64_t rows(std::uint64_t total) const;
  /// Case number of the shard's row r.
  std::uint64_t case_of(std::uint64_t r) const { return index - 1 + r * count; }
};
Shard parse_shard(std::string_view text);

/// A whole number within [lo, hi] for flag `flag`.
std::uint64_t parse_count(std::string_view text, std::string_view flag, std::uint64_t lo,
                          std::uint64_t hi);

// ---------------------------------------------------------------------------------------------
// The body and the two methods

/// The deck, read silently: its block table after the geometry set-up and its run conditions.
struct Body {
  geoms::Table table;
  vorix::Conditions cond;
  std::uint64_t digest = 0;  //!< 64-bit digest of the deck text
};

/// Reads the deck text with the reader and the geometry set-up of vorix, the console going
/// nowhere and the warnings to `warn` (those of the deck's Mach number only when `deck_mach` says
/// that the deck's value is used). Throws io::DeckError, io::InputError and geoms::Rejected as
/// vorix meets them; `source` names the deck in messages.
Body read_body(const std::string& text, const std::string& source, const io::Warnings& warn = {},
               bool deck_mach = true);

enum class Method { exact, mc };

/// "exact" or "mc"; UsageError naming `flag` for anything else.
Method parse_method(std::string_view text, std::string_view flag);

/// The whole-body values of one case: the coefficient record, the two areas and the error
/// estimate of each (13 record entries, then the visible and the projected area).
struct Values {
  std::array<double, 13> aeroc{};
  double area = 0, area_yz = 0;
  std::array<double, 15> err{};
  bool has_err = true;  //!< false: no error estimate (Monte Carlo with a single trial)
};

/// The deterministic integration of one case.
Values exact_values(const Body& body, const Point& p);

/// Running moments of the per-trial whole-body values (Welford's update, merged by Chan's rule),
/// with the co-moment of CL,z and CD for the error of L/D.
struct Moments {
  double n = 0;
  std::array<double, 15> mean{}, m2{};
  double c_zd = 0;
  void add(const std::array<double, 15>& x);
  void merge(const Moments& o);
};

/// The sums of one chunk of trials of one case: per-block sums of the trial values, in trial
/// order, and the moments of the whole-body values.
struct Partial {
  vorix::PerBlock sums;
  Moments mom;
};

/// The Monte Carlo method with the deck's per-block sample counts: the trials of a case go in
/// chunks (their size fixed by the counts alone, never by the threads) that may run on
/// different threads; the chunks are then folded in order.
class MonteCarlo {
 public:
  MonteCarlo(const Body& body, int ntrial, std::uint64_t seed);
  int trials() const { return ntrial_; }
  /// Chunks per case.
  unsigned chunks() const { return chunks_; }
  /// Runs chunk `chunk` of case `k` at `p`.
  void run_chunk(std::uint64_t k, const Point& p, unsigned chunk, Partial& out) const;
  /// The case's values from its chunks, folded in chunk order: per-block averages over the
  /// trials, the whole-body totals and record as vorix forms them, and the standard error of
  /// the mean of each whole-body value (for L/D, a ratio of means, its linearised error).
  Values finish(const std::vector<Partial>& parts) const;

 private:
  const Body& body_;
  int ntrial_;
  std::uint64_t seed_;
  int per_chunk_ = 1;
  unsigned chunks_ = 1;
  vorix::BlockSet set_;
};

// ---------------------------------------------------------------------------------------------
// The CSV table

/// The names of the table's columns in their order, without the `part` column of a shard part.
const std::vector<std::string>& column_names();

/// The header line (with its line end); a shard part carries a last column `part` with its
/// provenance.
std::string header(bool part);

/// Appends the shortest text that reads back as the same double.
void put_number(std::string& out, double v);

/// What a row holds besides the values.
struct RowInfo {
  std::uint64_t k = 0;
  Point p;
  Method method = Method::exact;
  std::optional<std::uint64_t> seed;
};

/// The numbers of one row, every column but case, method and seed, in the header's order: the
/// grid values (mach, gamma, pitch_deg, yaw_deg), the record, area, area_yz, cp0_half and the
/// modified Newtonian values (every record entry but L/D, which Cp0/2 does not change), then the
/// errors of the record and the areas.
struct RowNumbers {
  static constexpr std::size_t count = 47;
  static constexpr std::size_t first_record = 4, first_modified = 19, first_err = 32;
  std::array<double, count> x{};
  /// cp0_half and the modified Newtonian values exist: a supersonic stream (Mach above 1) and
  /// gamma above 1. Otherwise their fields are empty.
  bool modified = false;
  /// The error columns hold estimates; otherwise their fields are empty.
  bool has_err = false;
  /// The header name of number i.
  static const std::string& name(std::size_t i);
};

/// The numbers of the row of a case with its values: the modified Newtonian values are the
/// record scaled by Cp0/2 of the case's Mach number and gamma.
RowNumbers row_numbers(const Point& p, const Values& v);

/// Appends one row (with its line end). cp0_half and the modified Newtonian values are left
/// empty when the stream is not supersonic (Mach not above 1) or gamma not above 1; the error
/// columns when the values have no estimate. `part`, when given, is the provenance field.
void append_row(std::string& out, const RowInfo& info, const Values& v, const std::string* part);

/// The same row from its numbers: the case, method and seed from `info`, everything else (the
/// grid values too) from `n`.
void append_row(std::string& out, const RowInfo& info, const RowNumbers& n,
                const std::string* part);

/// The provenance of a shard part: the digests of the deck and the grid, the number of cases,
/// the method, the trials and seed (Monte Carlo) and the shard.
struct Provenance {
  std::uint64_t deck = 0, grid = 0, cases = 0;
  Method method = Method::exact;
  int trials = 0;
  std::optional<std::uint64_t> seed;
  Shard shard;
  std::string text() const;
  /// Parses a provenance field; nullopt when it is not one.
  static std::optional<Provenance> parse(std::string_view s);
};

// ---------------------------------------------------------------------------------------------
// A run

/// A whole run's work.
struct Job {
  const Body* body = nullptr;
  Grid grid;
  Shard shard;
  Method method = Method::exact;
  const MonteCarlo* mc = nullptr;
  std::optional<std::uint64_t> seed;
  const std::string* part = nullptr;  //!< provenance field of a shard part
  unsigned jobs = 1;
  bool quiet = false;
  std::stop_token stop;  //!< a request ends the run with Stopped (run_work)
};

/// Computes the job's rows on `jobs` worker threads and writes them, in case order after the
/// header already written, to `out`: the rows of its method as a Work for the pool.
void run_job(const Job& job, report::Output& out);

// ---------------------------------------------------------------------------------------------
// The merge

/// Joins the parts (file names and contents) into `out`; throws UsageError naming the file and
/// case of the first fault.
void merge_parts(const std::vector<std::string>& names, const std::vector<std::string>& texts,
                 std::string& out);

}  // namespace db
