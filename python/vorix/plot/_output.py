"""Outputs that appear whole, written by the programs' own writer in the compiled core: a file
under a temporary name beside its target (through a symbolic link, beside the file it names),
synced and renamed over it once complete, so that no reader ever sees half a picture under its
name; a device or pipe as it is. A failure or a fatal signal removes the temporary file, and a
later run removes those that killed runs left."""

import os
import stat
import sys
from typing import Any, Iterable

from vorix import _command
from vorix.plot._errors import LIBRARY, OUTPUT, USAGE, PlotError, shown

STDOUT = "-"


def _core() -> Any:
    """The compiled core, whose writer the pictures go through."""
    return _command.core(lambda message: PlotError(LIBRARY, message))


def _failed(e: OSError) -> PlotError:
    return PlotError(OUTPUT, shown(str(e)))


def check_target(path: str, inputs: Iterable[str] = ()) -> None:
    """Refuses, before anything is read or drawn, an output that is one of the inputs (the same
    file by device and inode, whatever its name), standard output on a terminal, and one that
    the writer could not write now (a folder, a folder that does not exist or may not be
    written, a file that may not be replaced)."""
    if path == STDOUT:
        if sys.stdout.isatty():
            raise PlotError(USAGE, "-o -: standard output is a terminal; redirect it to a file")
        return
    try:
        st = os.stat(path)
    except OSError:
        st = None
    if st is not None and not stat.S_ISDIR(st.st_mode):
        for name in inputs:
            try:
                ist = os.stat(name)
            except OSError:
                continue
            if (ist.st_dev, ist.st_ino) == (st.st_dev, st.st_ino):
                raise PlotError(USAGE, "%s: is the input %s; choose another output"
                                % (shown(path), shown(name)))
    try:
        _core().check_output(os.fsencode(path))
    except OSError as e:
        raise _failed(e)


def write_whole(path: str, data: bytes) -> None:
    """Writes data to path ("-" for standard output) through the programs' writer."""
    core = _core()
    try:
        if path == STDOUT:
            sys.stdout.flush()
            core.write_file(None, data)
        else:
            core.write_file(os.fsencode(path), data)
    except OSError as e:
        raise _failed(e)
