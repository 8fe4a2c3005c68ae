"""Tables that simulators fly: a vorix-db database table as a JSBSim aircraft or as RocketPy
GenericSurface tables, for notebooks and for the command vorix-export.

    import vorix.export as ex
    table = ex.read_table("db.csv", ex.jsbsim_columns(options))
    files = ex.jsbsim_files(table, options, "db.csv")     # {name: bytes}
    ex.write_folder("jsbsim/aircraft/capsule", files, files)

read_table(path, columns, gamma=, cg=)     the table, checked: one body on a complete grid
JSBSimOptions(name, mass, inertia, ...)    what the aircraft is made of besides the table
jsbsim_columns, jsbsim_check, jsbsim_files the columns it needs, its warnings, its files
rocketpy_files(table, newtonian, forms, source)   RocketPy's files and the warnings
to_rocketpy(pitch, yaw), from_rocketpy(alpha, beta)   the angles of both, in radians
write_folder(target, files, ours)          a folder written whole

Faults of a table or a request raise ExportError, whose `status` is the exit status
vorix-export gives them.
"""

from vorix.export._errors import ExportError
from vorix.export._folder import write_folder
from vorix.export._jsbsim import Options as JSBSimOptions
from vorix.export._jsbsim import check as jsbsim_check
from vorix.export._jsbsim import columns as jsbsim_columns
from vorix.export._jsbsim import export as jsbsim_files
from vorix.export._rocketpy import export as rocketpy_files
from vorix.export._rocketpy import from_rocketpy, to_rocketpy
from vorix.export._table import read as read_table

__all__ = ["ExportError", "write_folder", "JSBSimOptions", "jsbsim_check", "jsbsim_columns",
           "jsbsim_files", "rocketpy_files", "from_rocketpy", "to_rocketpy", "read_table"]
