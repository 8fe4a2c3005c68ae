"""What the package's commands (vorix-plot, vorix-export) share around their work: signals that end
a run unwind it through the same clean-up as a failure (temporary outputs removed), every failure
ends as one line on standard error with its exit status, and the compiled core whose writer the
outputs go through is loaded with a message a user can act on."""

import contextlib
import os
import signal
import sys
import threading
from types import ModuleType
from typing import Any, Callable, Iterator, Optional, Sequence, Type

from vorix._text import shown

#: The signals that end a process and that Python code can see. SIGINT is Python's
#: KeyboardInterrupt already.
ENDING = tuple(getattr(signal, n) for n in (
    "SIGHUP", "SIGTERM", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXCPU", "SIGVTALRM",
    "SIGPROF", "SIGIO", "SIGPWR") if hasattr(signal, n))

#: The signals a command ends on with the status 128 + the signal, once its clean-up has run.
STOPPING = (signal.SIGTERM, signal.SIGHUP)


class _Ended(BaseException):
    """A signal that ends the process, raised where the work is being done."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


def _raise_ended(signum: int, frame: Any) -> None:
    raise _Ended(signum)


def _raise_exit(signum: int, frame: Any) -> None:
    raise SystemExit(128 + signum)


@contextlib.contextmanager
def _handled(signals: Sequence[int], handler: Callable[[int, Any], None],
             replace: Callable[[Any], bool]) -> Iterator[None]:
    """Runs the body with handler on those of signals whose handler replace() accepts, and puts
    the earlier handlers back afterwards. Only the main thread can set handlers: elsewhere the
    body runs as it is."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = {}
    try:
        for sig in signals:
            if replace(signal.getsignal(sig)):
                previous[sig] = signal.signal(sig, handler)
        yield
    finally:
        for sig, old in previous.items():
            signal.signal(sig, old)


@contextlib.contextmanager
def ending_signals_unwind() -> Iterator[None]:
    """While the body runs, a signal that would end the process with its default action unwinds
    the body instead, so that its clean-up runs; then the process ends by that signal, as it
    would have. For library calls that write outputs whole, outside the commands."""
    ended = None
    try:
        with _handled(ENDING, _raise_ended, lambda h: h == signal.SIG_DFL):
            yield
    except _Ended as e:
        ended = e.signum
    if ended is not None:
        os.kill(os.getpid(), ended)


def core(failure: Callable[[str], Exception]) -> ModuleType:
    """The compiled core of the package; failure(message) is raised when it cannot be loaded."""
    try:
        from vorix import _core
    except ImportError as e:
        raise failure("the compiled core of the package vorix cannot be loaded (%s): build it "
                      "with the project's CMake build" % shown(str(e)))
    return _core


def main(prog: str, run: Callable[[Sequence[str]], int], argv: Optional[Sequence[str]],
         error: Type[Exception], fault: str, fault_status: int, memory_status: int) -> int:
    """Runs run(argv) (sys.argv[1:] by default) as the command prog and returns its exit status.
    SIGTERM and SIGHUP end the run through the same clean-up as an error, with the status 128 +
    the signal (a signal the parent ignores stays ignored); Ctrl-C ends it with 130. An error
    (whose status attribute is the exit status), a lack of memory and any other exception (a
    fault of the work itself, "prog: fault: what", status fault_status) are each one line on
    standard error."""
    try:
        with _handled(STOPPING, _raise_exit, lambda h: h != signal.SIG_IGN):
            return run(sys.argv[1:] if argv is None else argv)
    except error as e:
        sys.stderr.write("%s: %s\n" % (prog, str(e)))
        return getattr(e, "status")
    except KeyboardInterrupt:
        sys.stderr.write("%s: interrupted\n" % prog)
        return 130
    except MemoryError:
        sys.stderr.write("%s: out of memory\n" % prog)
        return memory_status
    except Exception as e:
        text = " ".join(str(e).split()) or type(e).__name__
        sys.stderr.write("%s: %s: %s\n" % (prog, fault, shown(text)))
        return fault_status
