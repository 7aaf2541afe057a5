"""Writing an output of scripts/timeline whole or not at all.

A picture or a page is written to a new file beside its place and renamed
into it only when every byte is written: a full disk, a file size limit or
a failed drawing leaves the old file (or none) and never a file cut short.
A write that fails raises OutputError, whose text names the file and the
system's reason.
"""
import contextlib
import os


class OutputError(Exception):
    """An output that cannot be written: "FILE: what"."""

    def __init__(self, path, what):
        super().__init__(f"{path}: {what}")


def check(path):
    """Refuses at once an output that could never be written: one in a folder
    that does not exist, or one that is a folder."""
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise OutputError(path, "is a folder, not a file")
    if not os.path.isdir(folder):
        raise OutputError(path, f"cannot be written: the folder {folder} does not exist")


@contextlib.contextmanager
def replaced(path, mode="wb", **open_args):
    """A file to write `path` through: a new file beside it, renamed onto
    `path` once the block ends and the file is closed; removed if anything
    fails, which is raised again (an OSError as OutputError)."""
    check(path)
    folder, name = os.path.split(os.path.abspath(path))
    partial = os.path.join(folder, f".{name}.{os.getpid()}.part")
    try:
        try:
            with open(partial, mode, **open_args) as f:
                yield f
            os.replace(partial, path)
        except OSError as e:
            raise OutputError(path, f"cannot be written ({e.strerror or e})") from None
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(partial)
        raise
