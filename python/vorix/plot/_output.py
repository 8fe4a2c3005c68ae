"""Outputs that appear whole: a file is written under a temporary name beside its target and
renamed over it once complete, so that no reader ever sees half a picture under its name."""

import errno
import os
import re
import stat
import sys
import tempfile
from typing import Iterable, Optional

from vorix.plot._errors import OUTPUT, USAGE, PlotError, shown

STDOUT = "-"


def _stat(path: str) -> Optional[os.stat_result]:
    try:
        return os.stat(path)
    except OSError:
        return None


def check_target(path: str, inputs: Iterable[str] = ()) -> None:
    """Refuses, before anything is read or drawn, an output that cannot be written: a folder, a
    file in a folder that does not exist, a file that may not be replaced, or one of the inputs
    (the same file by device and inode, whatever its name)."""
    if path == STDOUT:
        if sys.stdout.isatty():
            raise PlotError(USAGE, "-o -: standard output is a terminal; redirect it to a file")
        return
    st = _stat(path)
    if st is not None:
        if stat.S_ISDIR(st.st_mode):
            raise PlotError(OUTPUT, "%s: is a folder; -o names the file to write" % shown(path))
        for name in inputs:
            ist = _stat(name)
            if ist is not None and (ist.st_dev, ist.st_ino) == (st.st_dev, st.st_ino):
                raise PlotError(USAGE, "%s: is the input %s; choose another output"
                                % (shown(path), shown(name)))
        if stat.S_ISREG(st.st_mode) and not os.access(path, os.W_OK):
            raise PlotError(OUTPUT, "%s: cannot be written: permission denied" % shown(path))
    folder = os.path.dirname(os.path.realpath(path)) or "."
    if not os.path.isdir(folder):
        raise PlotError(OUTPUT, "%s: cannot be written: no folder %s"
                        % (shown(path), shown(folder)))
    if not os.access(folder, os.W_OK | os.X_OK) and (st is None or stat.S_ISREG(st.st_mode)):
        raise PlotError(OUTPUT, "%s: cannot be written: the folder %s is not writable"
                        % (shown(path), shown(folder)))


def _remove_stale(folder: str, base: str) -> None:
    """Removes temporary files of this target left by runs that were killed outright."""
    pattern = re.compile(re.escape("." + base + ".vorix-plot-") + r"(\d+)-\w+\.part\Z")
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        m = pattern.match(name)
        if not m or int(m.group(1)) == os.getpid():
            continue
        try:
            os.kill(int(m.group(1)), 0)
        except ProcessLookupError:
            try:
                os.unlink(os.path.join(folder, name))
            except OSError:
                pass
        except OSError:
            pass


def write_whole(path: str, data: bytes) -> None:
    """Writes data to path: standard output for "-"; a device or pipe directly; a file (through
    a symbolic link, the file it points to) under a temporary name in its folder, created
    exclusively under an unpredictable name and renamed over the target when complete. The
    temporary file is removed on any failure."""
    if path == STDOUT:
        try:
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
        except OSError as e:
            raise PlotError(OUTPUT, "standard output cannot be written: %s" % e.strerror)
        return
    st = _stat(path)
    if st is not None and not stat.S_ISREG(st.st_mode):
        if stat.S_ISDIR(st.st_mode):
            raise PlotError(OUTPUT, "%s: is a folder; -o names the file to write" % shown(path))
        try:
            with open(path, "wb") as f:
                f.write(data)
        except OSError as e:
            raise PlotError(OUTPUT, "%s: cannot be written: %s" % (shown(path), e.strerror))
        return
    real = os.path.realpath(path)
    folder, base = os.path.split(real)
    _remove_stale(folder, base)
    try:
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".%s.vorix-plot-%d-" % (base, os.getpid()),
                                   suffix=".part")
    except OSError as e:
        raise PlotError(OUTPUT, "%s: cannot be written: %s" % (shown(path), e.strerror))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
            if st is not None:
                mode = stat.S_IMODE(st.st_mode)
            else:
                umask = os.umask(0)
                os.umask(umask)
                mode = 0o666 & ~umask
            os.fchmod(f.fileno(), mode)
        os.replace(tmp, real)
    except OSError as e:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        reason = e.strerror or errno.errorcode.get(e.errno or 0, str(e))
        raise PlotError(OUTPUT, "%s: cannot be written: %s" % (shown(path), reason))
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
