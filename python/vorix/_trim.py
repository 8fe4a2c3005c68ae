"""vorix.trim: the trim table of `vorix-db trim`, every pitch where the pitching moment about the
centre of gravity is 0, as NumPy columns."""

import csv
import io
import numbers
import os
from typing import Any, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from vorix import _core
from vorix._body import Body, as_body
from vorix._database import (LISTS, Columns, Values, _number_text, _read_only, cg_lists,
                             count_text, flag, plan)

#: The columns of the combination each row belongs to, before its trim point's.
COMBINATION = ("mach", "gamma", "yaw_deg", "ref_area", "ref_length", "cg_x", "cg_y", "cg_z")


def range_text(pitch_range: Union[str, Sequence[float], None]) -> Optional[str]:
    """The pitch range as the text of vorix-db trim's --pitch-range A:B, which the program's own
    parser checks: a text "A:B" or a pair of numbers [deg]."""
    if pitch_range is None or isinstance(pitch_range, str):
        return pitch_range
    what = "pitch_range: expected (low, high) in degrees or an 'A:B' text"
    if not hasattr(pitch_range, "__len__") or len(pitch_range) != 2:
        raise TypeError(what)
    if not all(isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))
               for v in pitch_range):
        raise TypeError(what)
    return "%s:%s" % tuple(_number_text(v) for v in pitch_range)


def trim(body: Union[Body, Any], *, mach: Values = None, gamma: Values = None,
         cg: Optional[Tuple[float, float, float]] = None, cg_x: Values = None,
         cg_y: Values = None, cg_z: Values = None, yaw: Values = None,
         pitch_range: Union[str, Sequence[float], None] = None, jobs: Optional[int] = None,
         allow_warnings: bool = False) -> "TrimTable":
    """The trim table that `vorix-db trim` computes for the body: for every combination of Mach
    number, gamma, centre of gravity and yaw (the lists as database() takes them, in the same
    order), every pitch in `pitch_range` [deg] (a pair (low, high) or an "A:B" text; default
    -180:180) where the pitching moment about the centre of gravity Cm_y_cg is 0, by the
    deterministic integration; the same rows to the last bit, as a TrimTable of NumPy columns
    with the CSV's names.

    A combination has a row per trim point, and one row with NaN trim values when it has none.
    `stable` is 1.0 where dCm_y_cg/dpitch < 0 (a nose-up disturbance brings the nose down), 0.0
    where not. `jobs`, `allow_warnings`, the deck's warnings, Ctrl-C and the errors are as for
    database()."""
    b = as_body(body)
    allow = flag("allow_warnings", allow_warnings)
    centre, centre_names = cg_lists(cg, cg_x, cg_y, cg_z)
    given = (mach, gamma) + centre + (None, yaw)
    names = LISTS[:2] + centre_names + LISTS[5:]
    text = range_text(pitch_range)
    p = plan(b, given, names, "exact", (None, None, count_text("jobs", jobs)), allow,
             pitch_range="-180:180" if text is None else text)
    return TrimTable(_core.run_trim(p), b)


class TrimTable(Columns):
    """The rows of a trim table, one read-only NumPy array per column of vorix-db trim's CSV, in
    its order, by its names (`table["trim_pitch_deg"]`), as pandas reads that CSV: case as
    integers, the rest as floats with NaN for an empty field (the trim values of a combination
    without a trim point, L_D where nothing faces the flow), deck_warnings as text. `to_csv`
    writes the program's table byte for byte."""

    def __init__(self, text: bytes, body: Body) -> None:
        self._text = text
        self.body = body
        rows = list(csv.reader(io.StringIO(text.decode())))
        head, body_rows = rows[0], rows[1:]
        self._rows = len(body_rows)
        self._arrays: Dict[str, np.ndarray] = {}
        for i, name in enumerate(head):
            fields = [r[i] for r in body_rows]
            if name == "case":
                a = np.array([int(f) for f in fields], dtype=np.uint64)
            elif name == "deck_warnings":
                a = np.array(fields, dtype=object)
            else:
                a = np.array([float(f) if f else np.nan for f in fields], dtype=float)
            self._arrays[name] = _read_only(a)

    @property
    def rows(self) -> int:
        """The number of rows: a trim point each, or a combination without one."""
        return self._rows

    def to_csv(self, path: Union[str, "os.PathLike[str]", None] = None) -> Optional[str]:
        """The table as `vorix-db trim -o` writes it, byte for byte: to the file `path`, which
        appears whole or not at all, or returned as a str when no path is given."""
        if path is None:
            return self._text.decode()
        p = os.fspath(path)
        if not isinstance(p, str):
            raise TypeError("to_csv: a file name must be a str, not %s" % type(p).__name__)
        _core.write_file(os.fsencode(p), self._text)
        return None

    def __repr__(self) -> str:
        points = int(np.count_nonzero(~np.isnan(self._arrays["trim_pitch_deg"])))
        return "<vorix.TrimTable of %s: %d rows, %d trim points>" % (
            self.body.source, self.rows, points)
