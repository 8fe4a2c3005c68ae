// The aerodynamic database program vorix-db: grids of cases over Mach, gamma, the centre of
// gravity, pitch and yaw, the deterministic and the Monte Carlo method per case, a pool of worker
// threads that writes the rows in case order, shards and their merge, progress on standard error,
// and the CSV table.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aero/conditions.h"
#include "aero/trials.h"
#include "db/pool.h"
#include "geometry/geoms.h"
#include "io/errors.h"
#include "io/warnings.h"
#include "report/report.h"

namespace quad {
struct Result;     // quadrature/quadrature.h
struct TrimPoint;  // quadrature/trim.h
}  // namespace quad

namespace db {

/// A malformed command line or flag value; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The version of the table's layout and of the provenance of its parts. Raised whenever a column
/// or a provenance field changes, so that merge refuses the parts of an earlier layout by name
/// rather than misreading them. 1: the layout before provenance carried a format; 2: the build,
/// the list sizes and a digest of each row; 3: the reference values and the centre of gravity
/// after yaw_deg, and the grid's centre-of-gravity lists (seven list sizes); 4: the kind of table
/// (values, values with their derivatives, trim points) in the provenance.
constexpr int table_format = 4;

/// What a table holds: the values of its cases, with their derivatives (vorix-db --derivatives) or
/// without, or the trim points of its combinations (vorix-db trim).
enum class TableKind { values, derivatives, trim };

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

/// A pitch range A:B in degrees, -180 <= A < B <= 180 (UsageError naming `flag` otherwise).
std::array<double, 2> parse_pitch_range(std::string_view text, std::string_view flag);

/// Refuses a Mach number not above 0 (UsageError naming `flag`).
void check_machs(const std::vector<double>& mach, std::string_view flag);
/// Refuses a specific heat ratio not above 1 (UsageError naming `flag`).
void check_gammas(const std::vector<double>& gamma, std::string_view flag);

/// Values of one list at most; a list beyond it is almost certainly a typing error.
constexpr std::uint64_t max_list_values = 10'000'000;

/// One case of the grid: the free stream, the attitude in degrees and the centre of gravity [m]
/// (x from the nose point, y and z from the axis).
struct Point {
  double mach = 0, gamma = 0, pitch_deg = 0, yaw_deg = 0;
  std::array<double, 3> cg{};
};

/// The Cartesian product of the seven lists; case k counts from 0 with Mach outermost, then
/// gamma, the centre of gravity's x, y and z, pitch, and yaw innermost. A plain struct: fill every
/// list (one value for a dimension that does not vary).
struct Grid {
  std::vector<double> mach, gamma, cg_x, cg_y, cg_z, pitch, yaw;
  std::uint64_t size() const;
  Point at(std::uint64_t k) const;
  /// A 64-bit digest of the seven lists (their lengths and values), for merge checks.
  std::uint64_t digest() const;
  /// The lengths of the seven lists, in the order of the cases (Mach first).
  std::array<std::uint64_t, 7> sizes() const;
  /// Attitudes (pitch times yaw values) and centres of gravity (the product of the three lists).
  std::uint64_t attitudes() const { return pitch.size() * yaw.size(); }
  std::uint64_t centres() const { return cg_x.size() * cg_y.size() * cg_z.size(); }
  /// The index of case k's centre of gravity, (ix ny + iy) nz + iz, from 0.
  std::uint64_t centre_of(std::uint64_t k) const { return k / attitudes() % centres(); }
  /// The case that differs from case k only in having centre of gravity c.
  std::uint64_t with_centre(std::uint64_t k, std::uint64_t c) const {
    return k - (centre_of(k) - c) * attitudes();
  }
  /// Case k's number in the grid without the centre-of-gravity lists: the cases that differ only
  /// in the centre of gravity share it (and so their Monte Carlo streams).
  std::uint64_t stream_of(std::uint64_t k) const {
    const std::uint64_t a = attitudes();
    return k / (a * centres()) * a + k % a;
  }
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
  /// 64-bit digest of what the deck says: every value the reader takes from it (words, block
  /// numbers, dimensions, reference values, centre of gravity, sample counts, trials, attitude,
  /// stream), as the set-up leaves them; not its comments, its layout nor the text after the
  /// values on a line, which the reader passes over.
  std::uint64_t digest = 0;
};

/// Reads the deck text with the reader and the geometry set-up of vorix, the console going
/// nowhere and the warnings to `warn` (those of the deck's Mach number only when `deck_mach` says
/// that the deck's value is used). Throws io::DeckError, io::InputError and geoms::Rejected as
/// vorix meets them; `source` names the deck in messages.
Body read_body(const std::string& text, const std::string& source, const io::Warnings& warn = {},
               bool deck_mach = true);

/// A deck that warns, refused: vorix-db runs such a deck only with --allow-warnings. Holds the
/// warnings' texts in the order they came; what() is the first.
class DeckWarned : public io::InputError {
 public:
  explicit DeckWarned(std::vector<std::string> warnings);
  /// The lines of the refusal: one per warning, the last with the advice.
  std::vector<std::string> lines() const;

 private:
  std::vector<std::string> warnings_;
};

enum class Method { exact, mc };

/// "exact" or "mc"; UsageError naming `flag` for anything else.
Method parse_method(std::string_view text, std::string_view flag);

/// The stability and damping derivatives of a case in one list: with respect to pitch and then yaw
/// (per radian) of the 12 force and moment coefficients in the order of vorix::Derivs::dpitch,
/// then with respect to p^, q^ and r^ of the 6 body-axis ones about the centre of gravity.
constexpr std::size_t deriv_count = 2 * 12 + 3 * 6;
std::array<double, deriv_count> deriv_list(const vorix::Derivs& d);

/// The whole-body values of one case: the coefficient record, the two areas and the error
/// estimate of each (13 record entries, then the visible and the projected area); and, when asked
/// for, the derivatives with an estimate of the error of each.
struct Values {
  std::array<double, 13> aeroc{};
  double area = 0, area_yz = 0;
  std::array<double, 15> err{};
  bool has_err = true;     //!< false: no error estimate (Monte Carlo with a single trial)
  bool has_deriv = false;  //!< the derivatives below were computed
  std::array<double, deriv_count> deriv{}, deriv_err{};  //!< errors as has_err says
};

/// The deterministic integration of one case, with the derivatives when asked for.
Values exact_values(const Body& body, const Point& p, bool derivatives = false);

/// The values of a deterministic integration (quad::integrate or quad::move_cg), with its
/// derivatives when it took them.
Values values_of(const quad::Result& r);

/// Running moments of the per-trial whole-body values (Welford's update, merged by Chan's rule),
/// with the co-moment of CL,z and CD for the error of L/D.
struct Moments {
  double n = 0;
  std::array<double, 15> mean{}, m2{};
  double c_zd = 0;
  void add(const std::array<double, 15>& x);
  void merge(const Moments& o);
};

/// Running moments of the per-trial derivatives (Welford's update, merged by Chan's rule).
struct DerivMoments {
  double n = 0;
  std::array<double, deriv_count> mean{}, m2{};
  void add(const std::array<double, deriv_count>& x);
  void merge(const DerivMoments& o);
};

/// The sums of one chunk of trials of one case: per-block sums of the trial values, in trial
/// order, and the moments of the whole-body values (and of the derivatives, when the method takes
/// them); and, when asked for, every trial's raw sums per block (element t * blocks + b for trial
/// t of the chunk and block b) and its whole-body derivative integrals (element t).
struct Partial {
  vorix::PerBlock sums;
  Moments mom;
  DerivMoments dmom;
  std::vector<vorix::Sums> raw;
  std::vector<vorix::DerivSums> raw_deriv;
};

/// The Monte Carlo method with the deck's per-block sample counts: the trials of a case go in
/// chunks (their size fixed by the counts alone, never by the threads) that may run on
/// different threads; the chunks are then folded in order.
class MonteCarlo {
 public:
  /// With `derivatives`, the trials also estimate the derivatives from the same samples.
  MonteCarlo(const Body& body, int ntrial, std::uint64_t seed, bool derivatives = false);
  int trials() const { return ntrial_; }
  bool derivatives() const { return derivatives_; }
  /// Chunks per case.
  unsigned chunks() const { return chunks_; }
  /// The trials [first, last) of chunk `chunk`: the chunks cover 0 .. trials() in order.
  std::pair<int, int> chunk_trials(unsigned chunk) const;
  /// The blocks as the trials sample them, about the centre of gravity `cg`.
  vorix::BlockSet blocks(const std::array<double, 3>& cg) const;
  /// Runs chunk `chunk` of the case at `p` whose streams are those of `stream` (Grid::stream_of),
  /// `set` the blocks about p's centre of gravity; keeps the trials' raw sums in out.raw when
  /// `keep_raw`.
  void run_chunk(std::uint64_t stream, const Point& p, const vorix::BlockSet& set, unsigned chunk,
                 Partial& out, bool keep_raw = false) const;
  /// The same with the blocks made about p's centre of gravity for the call.
  void run_chunk(std::uint64_t stream, const Point& p, unsigned chunk, Partial& out) const;
  /// The case's values from its chunks, folded in chunk order: per-block averages over the
  /// trials, the whole-body totals and record as vorix forms them, and the standard error of
  /// the mean of each whole-body value (for L/D, a ratio of means, its linearised error); with
  /// the derivatives, the mean of the trials' derivatives and its standard error.
  Values finish(const std::vector<Partial>& parts) const;
  /// The values of the same case about another centre of gravity, from chunks run with
  /// keep_raw: `set` the blocks about it and `p` the case with it. Bit for bit the values of the
  /// case run about it on the same streams, since the samples do not depend on it.
  Values finish_at(const std::vector<Partial>& parts, const vorix::BlockSet& set,
                   const Point& p) const;

 private:
  const Body& body_;
  int ntrial_;
  std::uint64_t seed_;
  int per_chunk_ = 1;
  unsigned chunks_ = 1;
  bool derivatives_ = false;
};

// ---------------------------------------------------------------------------------------------
// The CSV table

/// The names of a table's columns in their order, without the `deck_warnings` and `part`
/// columns. A table with the derivatives (vorix-db --derivatives) has those of the values and
/// then the derivatives, named d<NAME>_dpitch, d<NAME>_dyaw, d<NAME>_dp, d<NAME>_dq and
/// d<NAME>_dr in the order of deriv_list, and then their errors, each name with _err after it. A
/// trim table (vorix-db trim) has case, its combination's values (mach, gamma, yaw_deg), the
/// reference values and the centre of gravity, and then the trim point: trim_pitch_deg, stable,
/// CD, CL_z, L_D, CA, CN_z, Cm_y_cg (the residual), dCm_y_cg_dpitch and dCm_y_cg_dq.
const std::vector<std::string>& column_names(TableKind kind = TableKind::values);

/// The header line (with its line end). A table of a deck whose warnings were allowed carries a
/// column `deck_warnings` after the values; a shard part carries a last column `part` with its
/// provenance.
std::string header(bool warnings, bool part, TableKind kind = TableKind::values);

/// Appends the shortest text that reads back as the same double.
void put_number(std::string& out, double v);

/// What a row holds besides the values: the case, the reference values in effect (the table's),
/// the method and the seed.
struct RowInfo {
  std::uint64_t k = 0;
  Point p;
  double ref_area = 0, ref_length = 0;
  Method method = Method::exact;
  std::optional<std::uint64_t> seed;
};

/// The numbers of one row, every column but case, method and seed, in the header's order: the
/// grid values (mach, gamma, pitch_deg, yaw_deg), the reference values (ref_area, ref_length) and
/// the centre of gravity (cg_x, cg_y, cg_z), the record, area, area_yz, cp0_half and the modified
/// Newtonian values (every record entry but L/D, which Cp0/2 does not change), then the errors of
/// the record and the areas.
struct RowNumbers {
  static constexpr std::size_t count = 52;
  static constexpr std::size_t first_record = 9, first_modified = 24, first_err = 37;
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
/// record scaled by Cp0/2 of the case's Mach number and gamma; L/D and its error are NaN (an
/// empty field) when CD is 0, nothing facing the flow.
RowNumbers row_numbers(const RowInfo& info, const Values& v);

/// What follows the values on every row of a run, the same on each.
struct Tail {
  std::string warnings;  //!< the deck_warnings field (warnings_field()); empty: no such column
  std::string part;      //!< a shard part's provenance up to its row digest (Provenance::head())
};

/// The deck_warnings field: the warnings joined by " | " into one quoted CSV field (quotes
/// doubled; control and invisible characters escaped as messages show them, io::escaped, so that
/// the row stays one line).
std::string warnings_field(const std::vector<std::string>& warnings);

/// A case whose values cannot be computed: a number of its row that is not finite where the row
/// has no empty field for it.
class CaseError : public io::InputError {
 public:
  using io::InputError::InputError;
};

/// Throws CaseError naming the case and the column when a number of the row is not finite where
/// it may not be empty (see RowNumbers), or when one of the derivatives of `derivs` (when given;
/// their errors when the row has errors) is not: what append_row refuses, for rows kept as
/// numbers.
void check_row(const RowInfo& info, const RowNumbers& n, const Values* derivs = nullptr);

/// Appends one row (with its line end). cp0_half and the modified Newtonian values are left
/// empty when the stream is not supersonic (Mach not above 1) or gamma not above 1; L_D and its
/// error when CD is 0 (nothing faces the flow, and the ratio is 0/0); the error columns when the
/// values have no estimate. A part's provenance ends with the digest of every byte of the row
/// before it. Throws CaseError naming the case when any other value is not finite: a table never
/// holds a NaN.
void append_row(std::string& out, const RowInfo& info, const Values& v, const Tail& tail);

/// The same row from its numbers: the case, method and seed from `info`, everything else (the
/// grid values too) from `n`, and the derivative columns from `derivs` when given; what is not
/// finite is written as an empty field where the row has one (see RowNumbers) and refused
/// elsewhere.
void append_row(std::string& out, const RowInfo& info, const RowNumbers& n, const Tail& tail,
                const Values* derivs = nullptr);

/// Appends the row of a trim point `t` of combination info.k (with its line end), the `index`-th of
/// its rows (from 0), `last` for its last; a combination without a trim point (`t` null) gets one
/// row whose trim fields are empty. L_D is empty when CD is 0. A part's row digest also covers the
/// row's place among its case's rows (trim_salt), so that merge finds a row taken out of a case.
/// Throws io::InputError naming the combination when a value is not finite.
void append_trim_row(std::string& out, const RowInfo& info, const quad::TrimPoint* t,
                     const Tail& tail, std::size_t index = 0, bool last = true);

/// What the row digest of a trim table's row covers after the row's bytes: "#" and its place among
/// its case's rows, then "$" for the last of them.
std::string trim_salt(std::size_t index, bool last);

/// The provenance of a shard part, the last field of each of its rows: the table format, the
/// build, the kind of table (with the pitch range of a trim table), the digests of the deck and
/// the grid, the lengths of the grid's seven lists, the number of cases, the method, the trials
/// and seed (Monte Carlo), the shard and the row's digest.
struct Provenance {
  int format = table_format;
  std::string build;
  TableKind kind = TableKind::values;
  std::array<double, 2> range{};  //!< the pitch range of a trim table [deg]
  std::uint64_t deck = 0, grid = 0, cases = 0;
  std::array<std::uint64_t, 7> lists{};
  Method method = Method::exact;
  int trials = 0;
  std::optional<std::uint64_t> seed;
  Shard shard;
  std::uint64_t row = 0;  //!< digest of the bytes of the row before it
  /// The field up to the row digest, ending in "row=": the same on every row of a part.
  std::string head() const;
  std::string text() const;
  /// The table format a provenance field was written in: table_format and later ones from their
  /// "format=N" field, 1 for the fields of the earlier layout (from "deck="), 0 for anything else.
  static int format_of(std::string_view s);
  /// Parses a provenance field of this format; nullopt when it is not one.
  static std::optional<Provenance> parse(std::string_view s);
};

/// The 64-bit XXH3 digest of `bytes` (xxHash, seed 0): the row digest of the provenance.
std::uint64_t row_digest(std::string_view bytes);

// ---------------------------------------------------------------------------------------------
// A run

/// Memory that rows sharing one integration may hold for each other, by default.
constexpr std::size_t share_bytes = std::size_t{64} << 20;

/// A whole run's work.
struct Job {
  const Body* body = nullptr;
  Grid grid;
  Shard shard;
  Method method = Method::exact;
  const MonteCarlo* mc = nullptr;
  std::optional<std::uint64_t> seed;
  const Tail* tail = nullptr;  //!< what follows the values on every row; nullptr: nothing
  unsigned jobs = 1;
  bool quiet = false;
  std::stop_token stop;  //!< a request ends the run with Stopped (run_work)
  /// What rows that share an integration may hold for each other; 0: every row on its own (the
  /// table is the same, only slower).
  std::size_t share = share_bytes;
  /// The rows also hold the derivatives (the exact method's; the Monte Carlo method's come with
  /// `mc`, which must take them too).
  bool derivatives = false;
  /// A trim table over this pitch range [deg] (the exact method): a unit of work per combination of
  /// the grid, whose pitch list holds the range's lower end alone, with a row per trim point.
  std::optional<std::array<double, 2>> trim;
};

/// Computes the job's rows on `jobs` worker threads and writes them, in case order after the
/// header already written, to `out`: the rows of its method, or of its trim table, as a Work for
/// the pool.
///
/// Rows share integrations, which is what makes them cheap: the deterministic integration of an
/// attitude serves every Mach number, gamma and centre of gravity of it (a cache of up to
/// `job.share` bytes, kept for the run), and the Monte Carlo trials of a case serve the cases that
/// differ from it only in the centre of gravity (which draw from the same streams), when the
/// grid's attitudes times centres of gravity fit in `job.share`. A row's values never depend on
/// whether it shared, on the threads or on the shard.
void run_job(const Job& job, report::Output& out);

/// The trim table's rows as work for the pool (run_job runs it for a job with a trim range): one
/// unit per combination, its rows its trim points. The search of a yaw and centre of gravity serves
/// every Mach number and gamma of it (Newtonian coefficients do not depend on them).
std::unique_ptr<Work> trim_work(const Job& job);

/// About how many of the rows of a run (its grid, shard and method, with `share` bytes for
/// sharing) integrate or draw their own case rather than take another row's: the deterministic
/// rows once per attitude, the Monte Carlo ones once per stream's centres of gravity (the memory
/// budget of the deterministic rows aside). For the time a plan expects.
double own_rows(const Grid& grid, const Shard& shard, Method method,
                std::size_t share = share_bytes);

// ---------------------------------------------------------------------------------------------
// The merge

/// One part to merge: its name in messages and an open descriptor to read it from.
struct PartFile {
  std::string name;
  int fd = -1;
};

/// Joins shard parts into the table a single run writes, streaming: every part is read once, all
/// of them in step, and each row is checked and written to `out` as it comes, in case order. It
/// checks, before the first row is written, that the parts are of this format and build, of one
/// deck, grid, method, trials, seed and shard count, and that every shard is there once; and then
/// of every row its digest, its case number (rows in order), its values, and its grid values
/// against the grid the provenance names (the lists rebuilt from the rows must have its digest).
/// Throws UsageError naming the part, the line and the case of the first fault, io::DeckError when
/// a part cannot be read; what went to `out` is then to be abandoned. A signal that ends the merge
/// says how far it got and then `outcome` (say_on_signal). Returns the rows written.
std::uint64_t merge_parts(const std::vector<PartFile>& parts, report::Output& out,
                          const std::string& outcome = "the merged table is incomplete");

}  // namespace db
