"""Failures of the exports, each with the exit status the command ends with."""

from vorix._text import shown

__all__ = ["REFUSED", "OUTPUT", "ExportError", "shown"]

REFUSED = 2  #: a usage error, or a table that cannot be read or cannot be exported as asked
OUTPUT = 4  #: the output cannot be written


class ExportError(Exception):
    """A failure with a one-line message and the exit status of `vorix-export` for it."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
