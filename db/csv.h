// The text of a vorix-db table: its column names, its header line, its numbers and its
// deck_warnings field.
#pragma once

#include <string>
#include <vector>

#include "db/format.h"

namespace db {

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

/// The deck_warnings field: the warnings joined by " | " into one quoted CSV field (quotes
/// doubled; control and invisible characters escaped as messages show them, io::escaped, so that
/// the row stays one line).
std::string warnings_field(const std::vector<std::string>& warnings);

}  // namespace db
