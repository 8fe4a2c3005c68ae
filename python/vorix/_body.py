"""vorix.Body: a deck read by the programs' reader and set up by their geometry."""

import os
import warnings
from typing import Any, Dict, Optional, Tuple, Union

from vorix import _core
from vorix._deck import Deck
from vorix._errors import DeckWarning

#: What a deck may be given as: a file name (str or path), a deck text (a str holding a line
#: end) or a Deck.
DeckSource = Union[str, "os.PathLike[str]", Deck]


class Body:
    """A deck read as `vorix` and `vorix-db` read it: its geometry set up (blocks fitted at their
    joints, parameter ranges, extents, reference values) and its run conditions.

    `deck` is a file name, a deck text (a str that holds a line end) or a `vorix.Deck`; `name`
    names it in messages (by default the file name as given, or "deck text"). The deck's
    warnings are issued as `vorix.DeckWarning`s, which the `warnings` module can turn into
    errors; a deck that cannot be read or is refused raises `vorix.DeckError` with the programs'
    message, which names the line.
    """

    def __init__(self, deck: DeckSource, *, name: Optional[str] = None) -> None:
        if name is not None and not isinstance(name, str):
            raise TypeError("Body: name must be a str, not %s" % type(name).__name__)
        if isinstance(deck, Deck):
            text, source = deck.text(), "deck text"
        elif isinstance(deck, str) and ("\n" in deck or "\r" in deck):
            text, source = deck, "deck text"
        elif isinstance(deck, (str, os.PathLike)):
            path = os.fspath(deck)
            if not isinstance(path, str):
                raise TypeError("Body: a file name must be a str, not %s" % type(path).__name__)
            text, source = _core.Body.read_file(path), path
        else:
            raise TypeError("Body: a deck is a file name, a deck text or a vorix.Deck, not %s"
                            % type(deck).__name__)
        self._core = _core.Body(text, source if name is None else name)
        for w in self._core.warnings:
            warnings.warn(w, DeckWarning, stacklevel=2)
        self._blocks: Any = None

    @property
    def source(self) -> str:
        """How messages name the deck."""
        return self._core.source

    @property
    def text(self) -> str:
        """The deck text (bytes of it that are not UTF-8 shown as \\xNN)."""
        return self._core.text

    @property
    def warnings(self) -> Tuple[str, ...]:
        """The deck's warnings, in the order the reader met them."""
        return tuple(self._core.warnings)

    @property
    def blocks(self) -> Any:
        """The block table after the geometry set-up as a DataFrame, one row per block: its
        number, shape and position words, neighbours (minus, plus), dimensions as fitted (radius,
        radius1, radius2, radcen of a shoulder's arc centre, half_angle in degrees, length of a
        cylinder or cone), its origin xcntr in the construction frame, its surface parameter
        ranges, its extents (x from the nose) and its sample points per trial."""
        if self._blocks is None:
            import pandas as pd
            self._blocks = pd.DataFrame(self._core.blocks())
        return self._blocks.copy()

    @property
    def reference(self) -> Dict[str, float]:
        """The reference values in effect: length [m] of the moments and area [m^2] of all the
        coefficients (the body's defaults where the deck gives a negative value)."""
        return {"length": self._core.len_ref, "area": self._core.area_ref}

    @property
    def conditions(self) -> Dict[str, Any]:
        """The deck's run conditions: the centre of gravity cg (x from the nose, y and z from the
        axis) [m], samples per trial of each block, trials, the output interval, pitch_deg and
        yaw_deg, mach, gamma and cp0_half (half the stagnation pressure coefficient)."""
        c = self._core.conditions()
        c["samples"] = tuple(int(n) for n in self._core.blocks()["samples"])
        return c

    @property
    def digest(self) -> int:
        """The 64-bit digest of the deck text that vorix-db's shard parts carry."""
        return self._core.digest

    def __repr__(self) -> str:
        return "<vorix.Body %s: %d blocks>" % (self.source, len(self._core.blocks()["block"]))


def as_body(deck: Any) -> Body:
    """A Body as it is, or one read from anything Body takes."""
    return deck if isinstance(deck, Body) else Body(deck)
