"""Pictures of vorix runs and vorix-db tables, for notebooks and for the command vorix-plot.

    import pandas, vorix.plot
    df = pandas.read_csv("db.csv")
    fig = vorix.plot.database(df, x="yaw_deg", where=["mach=25"])
    fig.savefig("db.png")

database(table, x=, where=, modified=, deck=)   a vorix-db table (DataFrame or CSV file)
trim(table, x=, where=, deck=)                  a vorix-db trim table: trim pitch and L/D
derivatives(table, x=, where=, deck=)           Cm_alpha and Cm_q of a --derivatives table
history(run, case=, deck=)                      convergence history (run folder or DataFrame)
surface(run, case=, deck=, max_points=)         sample points of trial 1, three views
write_points_vtk(points, path)                  the sample points as a VTK point cloud
read_table, read_convergence, read_points, read_case   the files as DataFrames (and a dict)
prepare(table, x=, where=, modified=, derivatives=)
                                                the curves behind database() and derivatives()
prepare_trim(table, x=, where=)                 the groups of points behind trim()

Each drawing function returns a matplotlib Figure. Faults of an input raise PlotError, whose
`status` is the exit status vorix-plot gives them.

The libraries are imported when first used, so that the command can name one that is missing.
"""

from typing import Any

from vorix.plot._errors import PlotError

__all__ = ["database", "trim", "derivatives", "prepare_trim", "history", "surface",
           "write_points_vtk", "points_vtk", "read_table", "read_convergence", "read_points",
           "read_case", "prepare", "PlotError"]

_WHERE = {"database": "_database", "derivatives": "_database", "trim": "_trim",
          "prepare_trim": "_trim", "history": "_history", "surface": "_surface",
          "write_points_vtk": "_vtk", "points_vtk": "_vtk", "read_table": "_read",
          "read_convergence": "_read", "read_points": "_read", "read_case": "_read",
          "prepare": "_prepare"}


def __getattr__(name: str) -> Any:
    if name in _WHERE:
        import importlib
        return getattr(importlib.import_module("vorix.plot." + _WHERE[name]), name)
    raise AttributeError("module 'vorix.plot' has no attribute %r" % name)


def __dir__() -> list:
    return sorted(__all__)
