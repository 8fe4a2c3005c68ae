"""The sample points of trial 1 as a legacy VTK point cloud, for ParaView."""

import io
import os
from typing import Union

import numpy as np
import pandas as pd

from vorix.plot._output import write_whole
from vorix.plot._read import read_points


def points_vtk(points: pd.DataFrame) -> bytes:
    """The legacy VTK file (POLYDATA) of sample points: one vertex per point, in the frame's
    order; point data Cp (active scalars), visible (0/1) and force_wind (the wind-axis force).
    The point files hold no normal, so the cloud has none."""
    n = len(points)
    out = io.StringIO()
    out.write("# vtk DataFile Version 3.0\n"
              "vorix sample points of trial 1: body axes, x from the nose; force in wind axes\n"
              "ASCII\nDATASET POLYDATA\nPOINTS %d float\n" % n)
    np.savetxt(out, points[["x", "y", "z"]].to_numpy(), fmt="%.9g")
    out.write("VERTICES %d %d\n" % (n, 2 * n))
    np.savetxt(out, np.column_stack((np.ones(n, dtype=np.int64), np.arange(n))), fmt="%d")
    out.write("POINT_DATA %d\nSCALARS Cp float 1\nLOOKUP_TABLE default\n" % n)
    np.savetxt(out, points["Cp"].to_numpy(), fmt="%.9g")
    out.write("FIELD FieldData 2\nvisible 1 %d int\n" % n)
    np.savetxt(out, points["visible"].to_numpy(dtype=np.int64), fmt="%d")
    out.write("force_wind 3 %d float\n" % n)
    np.savetxt(out, points[["force_x", "force_y", "force_z"]].to_numpy(), fmt="%.9g")
    return out.getvalue().encode()


def write_points_vtk(points: Union[pd.DataFrame, str, "os.PathLike[str]"],
                     path: Union[str, "os.PathLike[str]"]) -> None:
    """Writes the sample points of a run (its folder, or a DataFrame as
    `vorix.plot.read_points` gives it) as a VTK point cloud; the file appears whole."""
    if not isinstance(points, pd.DataFrame):
        points = read_points(os.fspath(points))
    write_whole(os.fspath(path), points_vtk(points))
