"""Folders that appear whole: the files are written into a temporary folder beside the target and
renamed to its name once all are complete and synced, so that no reader ever finds half an
aircraft. A folder already there is replaced only when it holds nothing but files an export
writes, so that no file of the user's is lost. The temporary folders are named, and those that
killed runs left are found, by the programs' own writer of files (the compiled core), so that
both follow one rule: ".NAME.HOST.PID.RANDOM.tmp" beside the target. A failure, Ctrl-C or a
signal that ends the process removes them."""

import os
import shutil
import stat
from typing import Any, Dict, Iterable

from vorix import _command
from vorix.export._errors import OUTPUT, ExportError, shown


def _core() -> Any:
    return _command.core(lambda message: ExportError(OUTPUT, message))


def _files_in(folder: str) -> Iterable[str]:
    for d, _, names in os.walk(folder):
        for n in names:
            yield os.path.relpath(os.path.join(d, n), folder)


def check_target(target: str, ours: Iterable[str]) -> None:
    """Refuses, before anything is computed, a target that cannot be written: a file in its
    place, a folder that holds files no export writes, or a parent that cannot be made or
    written."""
    ours = set(ours)
    try:
        st = os.lstat(target)
    except FileNotFoundError:
        st = None
    except OSError as e:
        raise ExportError(OUTPUT, "%s: cannot be written: %s" % (shown(target), e.strerror))
    if st is not None:
        if not stat.S_ISDIR(st.st_mode):
            raise ExportError(OUTPUT, "%s: is not a folder; the export writes a folder there"
                              % shown(target))
        for name in sorted(_files_in(target)):
            if name not in ours:
                raise ExportError(OUTPUT, "%s holds %s, which vorix-export does not write: "
                                  "remove it or choose another output folder"
                                  % (shown(target), shown(name)))
    parent = os.path.dirname(os.path.abspath(target))
    existing = parent
    while not os.path.exists(existing):
        existing = os.path.dirname(existing)
    if not os.path.isdir(existing):
        raise ExportError(OUTPUT, "%s: cannot be written: %s is not a folder"
                          % (shown(target), shown(existing)))
    if not os.access(existing, os.W_OK | os.X_OK):
        raise ExportError(OUTPUT, "%s: cannot be written: the folder %s is not writable"
                          % (shown(target), shown(existing)))


def _remove_stale(core: Any, target: str) -> None:
    """Removes what runs that were killed outright left under the target's temporary names."""
    for name in core.stale_temporaries(os.fsencode(target)):
        path = os.fsdecode(name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            try:
                os.unlink(path)
            except OSError:
                pass


def _temporary_folder(core: Any, target: str) -> str:
    """A new folder under a temporary name of the target, made exclusively."""
    for attempt in range(100):
        path = os.fsdecode(core.temporary_name(os.fsencode(target)))
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            continue
    raise FileExistsError(17, "no free temporary name", target)


def _sync_folder(path: str) -> None:
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def write_folder(target: str, files: Dict[str, bytes], ours: Iterable[str]) -> None:
    """Writes files (relative name -> content) as the folder target, whole: into a temporary
    folder beside it, synced, then renamed to target. A folder there already, which must hold
    only names in ours, is replaced. Missing parents are made. On any failure, Ctrl-C or a signal
    that ends the process nothing is left, and the earlier folder stays."""
    check_target(target, ours)
    core = _core()
    with _command.ending_signals_unwind():
        _write(core, os.path.abspath(target), files)


def _write(core: Any, target: str, files: Dict[str, bytes]) -> None:
    parent = os.path.dirname(target)
    base = os.path.basename(target)
    made = []
    tmp = None
    try:
        p = parent
        while not os.path.isdir(p):
            made.append(p)
            p = os.path.dirname(p)
        for p in reversed(made):
            os.mkdir(p)
        _remove_stale(core, target)
        tmp = _temporary_folder(core, target)
    except OSError as e:
        for p in made:
            try:
                os.rmdir(p)
            except OSError:
                pass
        raise ExportError(OUTPUT, "%s: cannot be written: %s" % (shown(target), e.strerror))
    old = None
    done = False
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp, 0o777 & ~umask)
        for name in sorted(files):
            path = os.path.join(tmp, name)
            folder = os.path.dirname(path)
            if not os.path.isdir(folder):
                os.makedirs(folder)
                os.chmod(folder, 0o777 & ~umask)
            with open(path, "xb") as f:
                f.write(files[name])
                f.flush()
                os.fsync(f.fileno())
        for d, _, _ in os.walk(tmp):
            _sync_folder(d)
        if os.path.isdir(target):
            old = _temporary_folder(core, target)
            os.rename(target, os.path.join(old, base))
        os.rename(tmp, target)
        done = True
        _sync_folder(parent)
    except OSError as e:
        raise ExportError(OUTPUT, "%s: cannot be written: %s" % (shown(target),
                                                                 e.strerror or str(e)))
    finally:
        # Whatever ended the run (a failure, a signal), the previous folder is put back unless
        # the new one took its place; the temporary folders go.
        if not done:
            shutil.rmtree(tmp, ignore_errors=True)
        if old is not None:
            if not os.path.exists(target):
                try:
                    os.rename(os.path.join(old, base), target)
                except OSError:
                    pass
            if os.path.exists(target):
                shutil.rmtree(old, ignore_errors=True)
        if not done:
            for p in made:
                try:
                    os.rmdir(p)
                except OSError:
                    pass
