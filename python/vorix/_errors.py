"""The failures and warnings of the package's core."""


class DeckError(Exception):
    """A deck that cannot be read, is refused, or has a joint between blocks that is not
    supported. The message is that of the programs, naming the deck, the line and what was
    expected there; `status` is the exit status the programs give it (2, or 3 for a joint)."""

    def __init__(self, message: str, status: int = 2) -> None:
        super().__init__(message)
        self.status = status


class VorixWarning(UserWarning):
    """A warning of the programs: the run goes on, and its results are what they would be."""


class DeckWarning(VorixWarning):
    """A warning of the deck reader or the geometry set-up (a word a shape does not name,
    neighbouring blocks that overlap or leave a gap, a Mach number not above 1)."""


# Shown as the package names them: vorix.DeckError.
for _cls in (DeckError, VorixWarning, DeckWarning):
    _cls.__module__ = "vorix"
