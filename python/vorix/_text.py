"""Texts as the messages of the package's commands show them."""

import unicodedata

_NAMED = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\x1b": "\\e"}


def shown(text: object) -> str:
    """The text as a message shows it: control and other invisible characters escaped, so that a
    message stays one line and says what was given. Bytes that were not UTF-8 in a file name or
    argument (decoded by Python as lone surrogates) come out as \\xNN."""
    out = []
    for ch in str(text):
        if ch in _NAMED:
            out.append(_NAMED[ch])
            continue
        category = unicodedata.category(ch)
        if category[0] != "C" and category not in ("Zl", "Zp"):
            out.append(ch)
            continue
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02x" % (code - 0xDC00))
        elif code < 0x100:
            out.append("\\x%02x" % code)
        else:
            out.append("\\u%04x" % code if code < 0x10000 else "\\U%08x" % code)
    return "".join(out)
