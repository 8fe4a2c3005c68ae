// One row of a vorix-db table: what it holds besides the values, its numbers, what follows them,
// the checks that keep a NaN out, and its text for the three kinds of table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "db/grid.h"
#include "db/method.h"
#include "io/errors.h"

namespace quad {
struct TrimPoint;  // quadrature/trim.h
}  // namespace quad

namespace db {

struct Values;  // db/values.h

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

}  // namespace db
