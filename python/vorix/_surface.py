"""vorix.surface: the body's surface at one attitude, the data behind `vorix-db --vtk`."""

import numbers
import os
from dataclasses import dataclass, field
from typing import Any, Optional, Union

import numpy as np

from vorix import _core
from vorix._body import Body, as_body


@dataclass(frozen=True, eq=False)
class Surface:
    """The grid of every block's surface that `vorix-db --vtk` writes: 64 x 128 cells per block
    over its two surface parameters, block after block, in body axes with x from the nose. The
    arrays are read-only; points, normals, cp and visible have one entry per point."""

    points: np.ndarray       #: (n, 3) coordinates [m]
    normals: np.ndarray      #: (n, 3) unit outward normals; 0 where a normal is undefined
    cp: np.ndarray           #: (n,) Newtonian pressure coefficient; 0 where hidden
    visible: np.ndarray      #: (n,) True where the surface faces the flow
    quads: np.ndarray        #: (m, 4) point indices of each cell, counter-clockwise outside
    blocks: np.ndarray       #: (m,) block number of each cell
    free_stream: np.ndarray  #: (3,) unit direction of the free stream in body axes
    pitch: float             #: [deg]
    yaw: float               #: [deg]
    _core: Any = field(default=None, repr=False)

    def to_vtk(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """The surface as the legacy VTK file of `vorix-db --vtk`, byte for byte, written whole
        (under a temporary name beside it, then renamed over it)."""
        p = os.fspath(path)
        if not isinstance(p, str):
            raise TypeError("to_vtk: a file name must be a str, not %s" % type(p).__name__)
        self._core.write_vtk(p)


def _angle_text(name: str, value: Optional[float], deck: float) -> str:
    if value is None:
        value = deck
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s: expected a number of degrees, not %s" % (name, type(value).__name__))
    return repr(float(value))


def surface(body: Union[Body, Any], pitch: Optional[float] = None,
            yaw: Optional[float] = None) -> Surface:
    """The body's surface at pitch and yaw [deg] (the deck's when not given): the points,
    normals, Newtonian Cp and visibility that `vorix-db --vtk` writes, computed by the same
    routine, as read-only arrays over its own buffers."""
    b = as_body(body)
    c = b.conditions
    p, y = _angle_text("pitch", pitch, c["pitch_deg"]), _angle_text("yaw", yaw, c["yaw_deg"])
    s = _core.surface(b._core, p, y)
    a = s.arrays()
    visible = a["visible"].astype(bool)
    visible.flags.writeable = False
    return Surface(points=a["points"], normals=a["normals"], cp=a["cp"], visible=visible,
                   quads=a["quads"], blocks=a["blocks"], free_stream=a["free_stream"],
                   pitch=float(p), yaw=float(y), _core=s)
