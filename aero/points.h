// The point files of the first trial: where the sample loops write their samples, and the layout
// of one line (written in reports.cpp with the run's other layouts).
#pragma once

#include "report/report.h"

namespace vorix {

/// The point files of trial 1; null when the samples are not recorded.
struct PointFiles {
  report::Output* visible = nullptr;
  report::Output* hidden = nullptr;
};

/// Writes the point-file line of one sample: X from the nose, Y, Z, Cp and the wind-axis force,
/// seven E14.6 fields.
void point_line(report::Output& out, double x, double y, double z, double cp, double fx, double fy,
                double fz);

}  // namespace vorix
