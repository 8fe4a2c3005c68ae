"""vorix: hypersonic Newtonian aerodynamics of rotationally symmetric bodies.

The engine of the programs `vorix` and `vorix-db`, compiled into the package (vorix._core), with
its results as NumPy arrays, pandas DataFrames and xarray Datasets:

    import vorix
    body = vorix.Body("examples/capsule.deck")
    table = vorix.database(body, mach=25, pitch="-10:30:2", yaw=[-5, 0, 5])
    df = table.to_pandas()
    table.to_csv("capsule.csv")          # the table of vorix-db -o, byte for byte

Body(deck, name=)             a deck (a file, its text or a Deck) read and set up as the programs
                              do; its warnings are Python warnings (DeckWarning)
database(body, mach=, gamma=, cg=, pitch=, yaw=, method=, seed=, trials=, jobs=,
         allow_warnings=, derivatives=)
                              the table of vorix-db over a grid of cases, as a Table of columns
trim(body, mach=, gamma=, cg=, yaw=, pitch_range=, jobs=, allow_warnings=)
                              the trim table of vorix-db trim, as a TrimTable of columns
surface(body, pitch, yaw)     the body's surface at one attitude: points, normals, Cp, visibility
Deck, Sphere, Cone, Shoulder, Cylinder, Circle
                              deck text built from blocks given as Python objects
DeckError, VorixWarning, DeckWarning
                              a deck refused, and the programs' warnings

`vorix.plot` draws the results of the programs and of tables, `vorix.export` turns a table into a
JSBSim aircraft and RocketPy surfaces. The names above are imported when first used, so that
`import vorix.plot` needs neither the compiled core nor its libraries.
"""

from typing import Any

from vorix._version import __version__

__all__ = ["__version__", "Body", "database", "Table", "trim", "TrimTable", "surface", "Surface",
           "Deck", "Sphere", "Cone", "Shoulder", "Cylinder", "Circle", "DeckError", "VorixWarning",
           "DeckWarning"]

_WHERE = {"Body": "_body", "database": "_database", "Table": "_database",
          "trim": "_trim", "TrimTable": "_trim",
          "surface": "_surface", "Surface": "_surface", "Deck": "_deck", "Sphere": "_deck",
          "Cone": "_deck", "Shoulder": "_deck", "Cylinder": "_deck", "Circle": "_deck",
          "DeckError": "_errors", "VorixWarning": "_errors", "DeckWarning": "_errors"}


def __getattr__(name: str) -> Any:
    import importlib
    if name in ("plot", "export"):
        return importlib.import_module("vorix." + name)
    if name in _WHERE:
        return getattr(importlib.import_module("vorix." + _WHERE[name]), name)
    raise AttributeError("module 'vorix' has no attribute %r" % name)


def __dir__() -> list:
    return sorted(__all__ + ["plot", "export"])
