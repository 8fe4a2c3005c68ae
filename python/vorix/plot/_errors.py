"""Failures of the plots, each with the exit status the command ends with."""

from vorix._text import shown

__all__ = ["INPUT", "USAGE", "LIBRARY", "OUTPUT", "PlotError", "shown"]

INPUT = 1  #: an input is missing or malformed
USAGE = 2  #: a usage error: an option, argument or request that cannot be carried out
LIBRARY = 3  #: a library the picture needs is not installed
OUTPUT = 4  #: the output cannot be written, or drawing failed


class PlotError(Exception):
    """A failure with a one-line message and the exit status of `vorix-plot` for it."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
