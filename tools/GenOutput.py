"""Writing or checking the files a table generator makes (shared by the
tools/Gen*.py scripts)."""

import os
import sys


def parse_args(prog, doc, argv):
    """The common arguments, --check and --root DIR (default: the tree above
    tools/): (root, check only), or the exit code when there is nothing to
    generate (--help, a bad argument)."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    check_only = False
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg in ("--help", "-h"):
            print(doc.strip())
            return 0
        if arg == "--check":
            check_only = True
        elif arg == "--root" and args:
            root = args.pop(0)
        else:
            print(f"{prog}: unknown argument '{arg}' (see --help)", file=sys.stderr)
            return 2
    return root, check_only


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
