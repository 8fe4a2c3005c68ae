"""vorix.database: the table of `vorix-db` over a grid of cases, as NumPy columns."""

import numbers
import os
import warnings
from typing import Any, Dict, ItemsView, Iterator, KeysView, Optional, Tuple, Union

import numpy as np

from vorix import _core
from vorix._body import Body, as_body
from vorix._errors import DeckError, VorixWarning

#: The grid variables, outermost first: the order of the cases and of the table's dimensions.
GRID = ("mach", "gamma", "cg_x", "cg_y", "cg_z", "pitch_deg", "yaw_deg")
#: The keywords of the grid's lists, in its order.
LISTS = ("mach", "gamma", "cg_x", "cg_y", "cg_z", "pitch", "yaw")
#: The CSV's column before method and seed: the grid values, then the reference values and the
#: centre of gravity the row is normalised by, end there.
BEFORE_METHOD = "cg_z"

#: What a list of grid values may be given as: a number, a sequence or 1-D array of numbers, or
#: the text of a vorix-db LIST ("5:25:5", "0,10,20:30:5").
Values = Union[float, str, "np.typing.ArrayLike", None]


def _number_text(v: Any) -> str:
    """A number as the list parser reads it back: an integer in its digits (read to the nearest
    double, or refused as out of range), a real in its shortest round-trip form."""
    return str(int(v)) if isinstance(v, numbers.Integral) else repr(float(v))


def list_text(name: str, values: Values) -> Optional[str]:
    """The values as the text of a vorix-db LIST, which the program's own list parser reads, so
    that each number is the same double and every check and message is the program's."""
    if values is None or isinstance(values, str):
        return values
    if isinstance(values, (bool, np.bool_)):
        raise TypeError("%s: expected numbers or a 'start:stop:step' text, not %s"
                        % (name, type(values).__name__))
    if isinstance(values, numbers.Real):
        return _number_text(values)
    try:
        a = np.asarray(values)
    except (TypeError, ValueError) as e:
        raise TypeError("%s: expected numbers or a 'start:stop:step' text (%s)" % (name, e))
    # Integers too wide for NumPy come as objects.
    if a.dtype.kind not in "iuf" and not (a.dtype.kind == "O" and all(
            isinstance(v, numbers.Real) and not isinstance(v, bool) for v in a.reshape(-1))):
        raise TypeError("%s: expected numbers or a 'start:stop:step' text, not %s of %s"
                        % (name, type(values).__name__, a.dtype))
    if a.ndim > 1:
        raise ValueError("%s: a list of values has one dimension, not %d" % (name, a.ndim))
    return ",".join(_number_text(v) for v in a.reshape(-1).tolist())


def count_text(name: str, value: Optional[int]) -> Optional[str]:
    """A whole number as its text, which the program's own parser checks."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError("%s: expected a whole number, not %s" % (name, type(value).__name__))
    return str(int(value))


def cg_lists(cg: Any, cg_x: Values, cg_y: Values, cg_z: Values
             ) -> Tuple[Tuple[Values, Values, Values], Tuple[str, str, str]]:
    """The three centre-of-gravity lists and their names in messages: those of cg_x, cg_y and
    cg_z, or one value each from the point cg = (x, y, z)."""
    names = ("cg_x", "cg_y", "cg_z")
    if cg is None:
        return (cg_x, cg_y, cg_z), names
    if any(v is not None for v in (cg_x, cg_y, cg_z)):
        raise TypeError("cg: give the centre of gravity as the point cg=(x, y, z) or as the "
                        "lists cg_x=, cg_y=, cg_z=, not both")
    what = "cg: expected the point (x, y, z) of three numbers [m]; lists of values go to " \
        "cg_x=, cg_y=, cg_z="
    if isinstance(cg, (str, bytes)) or not hasattr(cg, "__len__") or len(cg) != 3:
        raise TypeError(what)
    point = tuple(cg)
    if not all(isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))
               for v in point):
        raise TypeError(what)
    return point, ("cg", "cg", "cg")


def flag(name: str, value: Any) -> bool:
    """A keyword that is True or False."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError("%s: expected True or False, not %s" % (name, type(value).__name__))
    return bool(value)


def plan(b: Body, given: Tuple[Values, ...], names: Tuple[str, ...], method: str,
         counts: Tuple[Optional[str], Optional[str], Optional[str]], allow_warnings: bool,
         derivatives: bool = False, pitch_range: Optional[str] = None) -> Any:
    """The plan of the body's run as vorix-db (vorix-db trim with a pitch range) plans it, from
    the grid's seven lists as given and named (a pitch list is ignored with a pitch range); its
    warnings issued as VorixWarnings."""
    texts = [list_text(n, v) for n, v in zip(names, given)]
    found = list(b.warnings)
    if given[0] is not None and b._core.mach_warnings:
        del found[len(found) - b._core.mach_warnings:]
    if found and not allow_warnings:
        raise DeckError("%s: the deck gave %d warning%s (the first: %s): allow_warnings=True "
                        "computes the table anyway" % (b.source, len(found),
                                                       "" if len(found) == 1 else "s", found[0]))
    p = _core.plan(b._core, texts, list(names), method, *counts, found, derivatives, pitch_range)
    for note in p.notes:
        if note.startswith("warning: "):
            warnings.warn(note[len("warning: "):], VorixWarning, stacklevel=3)
    return p


def database(body: Union[Body, Any], *, mach: Values = None, gamma: Values = None,
             cg: Optional[Tuple[float, float, float]] = None, cg_x: Values = None,
             cg_y: Values = None, cg_z: Values = None, pitch: Values = None,
             yaw: Values = None, method: str = "exact", seed: Optional[int] = None,
             trials: Optional[int] = None, jobs: Optional[int] = None,
             allow_warnings: bool = False, derivatives: bool = False) -> "Table":
    """The database that `vorix-db` computes for the body over the grid of Mach numbers, gammas,
    centres of gravity, pitch and yaw angles [deg] (each the deck's value when not given): the
    same cases in the same order, the same values to the last bit, as a Table of NumPy columns
    with the CSV's names.

    Each list is a number, a sequence or 1-D array of numbers, or the text of a vorix-db LIST
    ("5:25:5"). The centre of gravity [m] (x from the nose point, y and z from the axis) is the
    point `cg` = (x, y, z), or the lists `cg_x`, `cg_y` and `cg_z` (vorix-db's --cg-x, --cg-y,
    --cg-z), every combination of which joins the grid; a coordinate not given keeps the deck's.
    The cases run with Mach outermost, then gamma, cg x, y, z, pitch, and yaw innermost.

    `method` is "exact" (deterministic integration) or "mc" (Monte Carlo with `trials` trials,
    the deck's by default, from `seed`, by default from the clock: the table's seed gives it).
    `jobs` worker threads (default: every CPU the process may use). With `derivatives`, every
    row also holds the stability and damping derivatives and their errors, as vorix-db
    --derivatives writes them: d<NAME>_dpitch and d<NAME>_dyaw of the 12 coefficients (per
    radian), d<NAME>_dp, d<NAME>_dq and d<NAME>_dr of the 6 body-axis ones about the centre of
    gravity, then each with _err (NaN for the exact method, and with one trial).

    The interpreter's lock is released while the cases are computed; Ctrl-C stops the run and
    raises KeyboardInterrupt, with no table.

    A body with deck warnings is refused with DeckError, as vorix-db refuses its deck, unless
    `allow_warnings` is true; the table then records them in a last column deck_warnings, as
    vorix-db --allow-warnings does. A warning of the deck's Mach number does not count when
    `mach` is given. The programs' warnings of the run (a Mach number not above 1, one trial
    without error estimates) are issued as VorixWarnings. Bad values raise TypeError or
    ValueError with the programs' wording, naming the keyword; so does a case whose values cannot
    be computed (ValueError).
    """
    b = as_body(body)
    if not isinstance(method, str):
        raise TypeError("method: expected 'exact' or 'mc', not %s" % type(method).__name__)
    allow = flag("allow_warnings", allow_warnings)
    with_derivatives = flag("derivatives", derivatives)
    centre, centre_names = cg_lists(cg, cg_x, cg_y, cg_z)
    given = (mach, gamma) + centre + (pitch, yaw)
    names = LISTS[:2] + centre_names + LISTS[5:]
    counts = (count_text("seed", seed), count_text("trials", trials), count_text("jobs", jobs))
    p = plan(b, given, names, method, counts, allow, with_derivatives)
    return Table(_core.run(p), p, b)


def _read_only(a: np.ndarray) -> np.ndarray:
    a.flags.writeable = False
    return a


class Columns:
    """Named NumPy columns in a table's order, read as a DataFrame's: `table["CD"]`, `len(table)`
    the rows, iterating gives the column names."""

    _arrays: Dict[str, np.ndarray]

    def __getitem__(self, name: str) -> np.ndarray:
        return self._arrays[name]

    def __contains__(self, name: object) -> bool:
        return name in self._arrays

    def __iter__(self) -> Iterator[str]:
        return iter(self._arrays)

    def __len__(self) -> int:
        return self.rows

    def keys(self) -> KeysView[str]:
        return self._arrays.keys()

    def items(self) -> ItemsView[str, np.ndarray]:
        return self._arrays.items()

    @property
    def columns(self) -> Tuple[str, ...]:
        """The column names, in the CSV's order."""
        return tuple(self._arrays)

    @property
    def rows(self) -> int:
        """The number of rows."""
        raise NotImplementedError

    def to_pandas(self, copy: bool = False) -> Any:
        """A DataFrame of the columns, in order. Without `copy` it shares the read-only arrays
        (no copy made: a value cannot be set in place); with it, the frame owns writable copies."""
        import pandas as pd
        return pd.DataFrame(self._arrays, copy=copy)


class Table(Columns):
    """The rows of a database, one NumPy array per column of vorix-db's CSV, in its order, by its
    names (`table["CD"]`); as with a DataFrame, `len(table)` counts the rows and iterating over
    it gives the column names. The numeric columns are read-only arrays over the compiled core's
    own buffers, handed over without a copy; `method` holds the method's name in every row and
    `seed` the Monte Carlo seed (NaN for the exact method, as pandas reads an empty column).
    Empty fields of the CSV (the modified Newtonian values below Mach 1, the errors of one trial)
    are NaN. A table with the derivatives has their columns and their errors' after the values'.
    A table of a deck whose warnings were allowed ends with the column deck_warnings,
    the text of the warnings in every row, as pandas reads vorix-db's.

    `dims` names the seven grid variables in the order of the cases (mach, gamma, cg_x, cg_y,
    cg_z, pitch_deg, yaw_deg: yaw innermost) and `grid` holds their values: `to_xarray()` gives
    every column those dimensions.
    """

    def __init__(self, columns: Any, plan: Any, body: Body) -> None:
        self._core = columns
        self.body = body
        #: "exact" or "mc"
        self.method: str = plan.method
        #: The Monte Carlo seed; None for the exact method.
        self.seed: Optional[int] = plan.seed
        #: Monte Carlo trials per case; None for the exact method.
        self.trials: Optional[int] = plan.trials if plan.method == "mc" else None
        self.dims: Tuple[str, ...] = GRID
        self.grid: Dict[str, np.ndarray] = {
            d: _read_only(np.array(v, dtype=float)) for d, v in zip(GRID, plan.grid)}
        arrays = columns.arrays()
        n = columns.rows
        method_column = _read_only(np.full(n, self.method))
        seed_column = _read_only(np.full(n, self.seed, dtype=np.uint64) if self.seed is not None
                                 else np.full(n, np.nan))
        self._arrays: Dict[str, np.ndarray] = {}
        for name, a in arrays.items():
            self._arrays[name] = a
            if name == BEFORE_METHOD:
                self._arrays["method"] = method_column
                self._arrays["seed"] = seed_column
        field = plan.deck_warnings
        if field:
            # The field's text as a CSV reader gives it: without its quotes, quotes undoubled.
            self._arrays["deck_warnings"] = _read_only(
                np.full(n, field[1:-1].replace('""', '"'), dtype=object))

    @property
    def rows(self) -> int:
        """The number of rows: one per case of the grid."""
        return int(self._core.rows)

    @property
    def shape(self) -> Tuple[int, ...]:
        """The grid's shape: the number of values of each of `dims`."""
        return tuple(len(self.grid[d]) for d in self.dims)

    def to_xarray(self) -> Any:
        """An xarray Dataset: every column but the grid's, method, seed and deck_warnings as a
        variable over the grid's dimensions in their order (mach, gamma, cg_x, cg_y, cg_z,
        pitch_deg, yaw_deg), each a view of its column; the grid values as coordinates; the
        method, seed, trials, deck and its allowed warnings as attributes."""
        import xarray as xr
        shape = self.shape
        same = ("method", "seed", "deck_warnings")
        data = {name: (self.dims, a.reshape(shape)) for name, a in self._arrays.items()
                if name not in self.dims and name not in same}
        attrs = {"method": self.method, "deck": self.body.source}
        if self.seed is not None:
            attrs["seed"] = self.seed
            attrs["trials"] = self.trials
        if "deck_warnings" in self._arrays:
            attrs["deck_warnings"] = self._arrays["deck_warnings"][0]
        return xr.Dataset(data, coords={d: self.grid[d] for d in self.dims}, attrs=attrs)

    def to_csv(self, path: Union[str, "os.PathLike[str]", None] = None) -> Optional[str]:
        """The table as `vorix-db -o` writes it, byte for byte: to the file `path`, which appears
        whole or not at all (written under a temporary name beside it, then renamed over it), or
        returned as a str when no path is given."""
        if path is None:
            return self._core.csv_text()
        p = os.fspath(path)
        if not isinstance(p, str):
            raise TypeError("to_csv: a file name must be a str, not %s" % type(p).__name__)
        self._core.write_csv(p)
        return None

    def __repr__(self) -> str:
        grid = " x ".join("%d %s" % (n, d) for n, d in zip(self.shape, self.dims))
        return "<vorix.Table of %s: %d rows (%s), %d columns>" % (
            self.body.source, self.rows, grid, len(self._arrays))
