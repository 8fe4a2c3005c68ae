// What a table is: the version of its layout, its kind, and the build that writes it.
#pragma once

#include <string>

namespace db {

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

}  // namespace db
