"""Writing or checking the files a table generator makes (shared by the
tools/Gen*.py scripts)."""

import os
import sys


def write_or_check(prog, folder, outs, check_only):
    """Writes each (name, content) of outs into folder, or with check_only
    compares them with the files there; returns the exit code (1 naming the
    first file that differs)."""
    for name, content in outs:
        path = os.path.join(folder, name)
        if check_only:
            try:
                with open(path, encoding="utf-8") as f:
                    same = f.read() == content
            except OSError:
                same = False
            if not same:
                print(f"{prog}: {path} is out of date; run tools/{prog}.py", file=sys.stderr)
                return 1
        else:
            os.makedirs(folder, exist_ok=True)
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(content)
    return 0
