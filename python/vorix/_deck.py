"""vorix.Deck: deck text built from blocks given as Python objects, for the reader of the
programs (vorix.Body, or `vorix < deck`), so that a design loop can vary a dimension without
editing text."""

import math
import numbers
import re
from dataclasses import KW_ONLY, dataclass
from typing import ClassVar, List, Optional, Sequence, Tuple

#: A word as the reader takes it back unchanged: no blank, comma, slash, quote or repeat mark,
#: and at most the 10 characters the reader keeps.
_WORD = re.compile(r"[^\s,/'\"*]{1,10}")


def _number(what: str, v: object) -> str:
    """A real as the deck gives it: its shortest text that reads back as the same double."""
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        raise TypeError("%s: expected a number, not %s" % (what, type(v).__name__))
    x = float(v)
    if not math.isfinite(x):
        raise ValueError("%s: %r is not a finite number" % (what, x))
    return repr(x)


def _whole(what: str, v: object) -> str:
    if isinstance(v, bool) or not isinstance(v, numbers.Integral):
        raise TypeError("%s: expected a whole number, not %s" % (what, type(v).__name__))
    return str(int(v))


@dataclass
class Block:
    """One block of a deck: its position word, then (keywords) its dimensions, its sample points
    per trial and its neighbours (minus, plus); without them, the blocks before and after it in
    the deck's list."""

    position: str
    _: KW_ONLY
    samples: int = 20000
    neighbours: Optional[Tuple[int, int]] = None
    shape: ClassVar[str] = ""
    #: The dimensions of the shape, in the order the deck gives them, with their comments.
    _dimensions: ClassVar[Tuple[Tuple[str, str], ...]] = ()

    def dimensions(self) -> List[Tuple[str, str]]:
        """The dimension lines of the block: (value, comment)."""
        return [(_number("%s.%s" % (type(self).__name__, n), getattr(self, n)), c)
                for n, c in self._dimensions]


@dataclass(kw_only=True)
class Sphere(Block):
    """A sphere: "nose" (the forward cap), "tail" (the aft cap) or a whole sphere."""

    radius: float
    shape: ClassVar[str] = "sphere"
    _dimensions: ClassVar[Tuple[Tuple[str, str], ...]] = (("radius", "radius [m]"),)


@dataclass(kw_only=True)
class Cone(Block):
    """A cone: "fore" (apex forward) or "rear" (apex aft)."""

    base_radius: float
    half_angle: float
    shape: ClassVar[str] = "cone"
    _dimensions: ClassVar[Tuple[Tuple[str, str], ...]] = (
        ("base_radius", "base radius [m]"), ("half_angle", "half angle [deg]"))


@dataclass(kw_only=True)
class Shoulder(Block):
    """A shoulder, the torus arc that rounds a joint: "sph-cone", "cone-sph", "sph-sph" or
    "cone-cone". `radius` is the arc's radius; "sph-cone", "cone-sph" and "sph-sph" also give
    `radius1`, the radius where the arc meets the (nose-side) sphere (for "sph-cone", a positive
    value the radius at the arc's crest), and "sph-sph" `radius2`, where it meets the tail
    sphere."""

    radius: float
    radius1: Optional[float] = None
    radius2: Optional[float] = None
    shape: ClassVar[str] = "shoulder"

    def dimensions(self) -> List[Tuple[str, str]]:
        # The deck holds the radii that the position word reads, and no others.
        wants = {"radius1": self.position in ("sph-cone", "cone-sph", "sph-sph"),
                 "radius2": self.position == "sph-sph"}
        lines = [(_number("Shoulder.radius", self.radius), "radius of the arc [m]")]
        for name, comment in (("radius1", "radius where the arc meets the nose sphere [m]"),
                              ("radius2", "radius where the arc meets the tail sphere [m]")):
            value = getattr(self, name)
            if wants[name] and value is None:
                raise ValueError("Shoulder %r: %s is needed" % (self.position, name))
            if not wants[name] and value is not None:
                raise ValueError("Shoulder %r: a %s shoulder reads no %s"
                                 % (self.position, self.position, name))
            if wants[name]:
                lines.append((_number("Shoulder." + name, value), comment))
        return lines


@dataclass(kw_only=True)
class Cylinder(Block):
    """A cylinder: "horizon" (its axis along the body axis, centred on x = 0) or along z."""

    radius: float
    height: float
    shape: ClassVar[str] = "cylinder"
    _dimensions: ClassVar[Tuple[Tuple[str, str], ...]] = (
        ("radius", "radius [m]"), ("height", "height [m]"))


@dataclass(kw_only=True)
class Circle(Block):
    """A flat circle: "top" (facing forward) or "bottom" (facing aft)."""

    radius: float
    shape: ClassVar[str] = "circle"
    _dimensions: ClassVar[Tuple[Tuple[str, str], ...]] = (("radius", "radius [m]"),)


@dataclass
class Deck:
    """A whole deck: the blocks, from the nose to the tail, then (keywords) the reference length
    and area (None: from the body), the centre of gravity (x from the nose), the trials and the
    output interval, the attitude [deg], the Mach number and the specific heat ratio, and a title
    for the first line. `text()` is the deck text, which vorix.Body reads (and `vorix` on
    standard input); the reader checks what it reads, naming the line."""

    blocks: Sequence[Block]
    _: KW_ONLY
    reference_length: Optional[float] = None
    reference_area: Optional[float] = None
    cg: Tuple[float, float, float] = (0.0, 0.0, 0.0)
    trials: int = 20
    interval: int = 5
    pitch: float = 0.0
    yaw: float = 0.0
    mach: float = 10.0
    gamma: float = 1.4
    title: str = ""

    def text(self) -> str:
        """The deck text, one record per line, commented."""
        if not isinstance(self.title, str) or "\n" in self.title or "\r" in self.title:
            raise ValueError("Deck: the title is one line of text")
        blocks = list(self.blocks)
        for b in blocks:
            if not isinstance(b, Block) or type(b) is Block:
                raise TypeError("Deck: a block is a Sphere, Cone, Shoulder, Cylinder or Circle, "
                                "not %s" % type(b).__name__)
        n = len(blocks)
        out = ["%-8d number of blocks%s" % (n, " -- " + self.title if self.title else "")]
        for k, b in enumerate(blocks, 1):
            name = type(b).__name__
            if not isinstance(b.position, str) or not _WORD.fullmatch(b.position):
                raise ValueError("%s: the position word %r is not one word of 1 to 10 "
                                 "characters without blanks, commas, slashes or quotes"
                                 % (name, b.position))
            minus, plus = (k - 1, k + 1 if k < n else 0) if b.neighbours is None else b.neighbours
            out += ["# block %d: %s %s" % (k, b.shape, b.position), str(k), b.shape, b.position,
                    "%s %s" % (_whole(name + ".neighbours", minus),
                               _whole(name + ".neighbours", plus))]
            out += ["%-8s %s" % line for line in b.dimensions()]
        ref = [(-1.0 if v is None else v) for v in (self.reference_length, self.reference_area)]
        out += ["# reference length [m] and area [m^2] (negative: from the body)",
                _number("Deck.reference_length", ref[0]), _number("Deck.reference_area", ref[1]),
                "# centre of gravity x, y, z [m] (x from the nose)"]
        if len(self.cg) != 3:
            raise ValueError("Deck.cg: three coordinates, not %d" % len(self.cg))
        out.append(" ".join(_number("Deck.cg", v) for v in self.cg))
        out.append("# sample points per trial, one line per block")
        out += [_whole(type(b).__name__ + ".samples", b.samples) for b in blocks]
        out += ["# number of trials, output interval", _whole("Deck.trials", self.trials),
                _whole("Deck.interval", self.interval), "# pitch and yaw [deg]",
                _number("Deck.pitch", self.pitch), _number("Deck.yaw", self.yaw),
                "# Mach number, specific heat ratio", _number("Deck.mach", self.mach),
                _number("Deck.gamma", self.gamma)]
        return "\n".join(out) + "\n"

    def __str__(self) -> str:
        return self.text()
