"""vorix: hypersonic Newtonian aerodynamics of rotationally symmetric bodies.

`vorix.plot` draws the results of the programs `vorix` and `vorix-db` (convergence history,
sample points, database tables) and writes the sample points as a VTK point cloud.
"""

from vorix._version import __version__

__all__ = ["__version__"]
