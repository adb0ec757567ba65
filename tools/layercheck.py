#!/usr/bin/env python3
"""Checks that the code keeps to its layers (HACKING.md, "Layers").

A folder may include headers from its own layer and the layers below, never
from a layer above; the modules (folders with a CMakeLists.txt) declare the
modules they build on, and those lie below them too, without cycles; and
only folders named Linux (and the programs) include the operating system's
own headers. The dependency report holds each module's declarations to its
code: a module declares (DEPS) exactly the modules whose headers it
includes, no fewer and no more. Every violation is printed with its file and
line; the exit code is 1 when there is one, 2 on a usage error.

The build runs it before any library is compiled (VhLayerCheck in
CMakeLists.txt), so an upward include fails `make build`.

Usage: tools/layercheck.py [--stamp FILE] [SOURCE_DIR]
  --stamp FILE  touch FILE when the tree is clean (the build's record)
"""
import os
import re
import sys

# The layers, lowest first: a folder -> the layer of the longest listed
# prefix. Each layer may use itself and every layer before it.
LAYERS = [
    ("runtime library", ["Base/Rtl", "Base/Compress", "Base/Crypt", "Base/Services"]),
    ("OS layer", ["Base/Os"]),
    ("platform interfaces", ["Platform"]),
    ("archive and file client", ["Base/Rtl/Exe", "Net/FileCli"]),
    ("engine", ["Engine"]),
    # The network and game state, in six steps of its own.
    ("message layer", ["Net"]),
    ("game protocol", ["Vh/Char", "Vh/AgentMsg", "Vh/AgentView", "Vh/Cinematic", "Vh/Gadget",
                       "Vh/Mission", "Vh/Party", "Vh/Item", "Vh/Const", "Vh/Comm", "Vh/Param",
                       "Vh/Lang"]),
    ("client services", ["Vh/Net", "Vh/Download", "Vh/Alert", "Vh/Pref", "Vh/Account"]),
    ("module clients", ["Vh/Char/Cli", "Vh/Cinematic/Cli", "Vh/Gadget/Cli", "Vh/Guild",
                        "Vh/Mission/Cli", "Vh/Party/Cli", "Vh/Trade", "Vh/Friend"]),
    ("views", ["Vh/Composite", "Vh/AgentView/View"]),
    ("client shell", ["Vh/Chat", "Vh/Ui", "Vh/Main"]),
    ("programs", ["Apps"]),
]
ROOTS = ["Base", "Platform", "Net", "Engine", "Vh", "Apps"]

# Headers of the operating system: only folders named Linux (the native
# parts) and the programs include them.
OS_HEADERS = re.compile(
    r"(sys|linux|netinet|arpa|SDL2)/|(unistd|fcntl|pthread|semaphore|signal|dlfcn|poll|"
    r"netdb|dirent|termios|sched|spawn|liburing|malloc|execinfo|ucontext|pwd|SDL)\.h$")

# Known exceptions, each with its reason: (file or folder prefix, what it
# uses: an included path, a module name or "os"), reason.
EXCEPTIONS = [
    (("Base/Os/Thread.h", "os"), "thread records hold a pthread_t by value"),
    (("Base/Os/Lock.h", "os"), "the lock records hold a sem_t by value"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CALL = re.compile(r"\b(vh_module|vh_program|target_link_libraries)\s*\(([^)]*)\)", re.S)


def layer_of(path):
    best, rank = "", None
    for index, (_, prefixes) in enumerate(LAYERS):
        for prefix in prefixes:
            if (path == prefix or path.startswith(prefix + "/")) and len(prefix) > len(best):
                best, rank = prefix, index
    return rank


def main(argv):
    stamp, rest = None, []
    while argv:
        word = argv.pop(0)
        if word in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        if word == "--stamp" and argv:
            stamp = argv.pop(0)
        elif word.startswith("-"):
            print(f"layercheck: unknown option {word} (see --help)", file=sys.stderr)
            return 2
        else:
            rest.append(word)
    if len(rest) > 1:
        print("layercheck: one source folder at most (see --help)", file=sys.stderr)
        return 2
    src = os.path.abspath(rest[0] if rest else os.path.join(os.path.dirname(__file__), ".."))
    if not os.path.isfile(os.path.join(src, "CMakeLists.txt")):
        print(f"layercheck: {src} is not the source folder (no CMakeLists.txt)", file=sys.stderr)
        return 2
    errors = []
    used = set()

    def excepted(path, what):
        for key, _ in EXCEPTIONS:
            prefix, target = key
            if target == what and (path == prefix or (prefix.endswith("/") and path.startswith(prefix))):
                used.add(key)
                return True
        return False

    # Modules: folder -> name, name -> (folder, declared modules).
    files, module_dirs = [], {}
    for root in ROOTS:
        for folder, dirs, names in os.walk(os.path.join(src, root)):
            dirs.sort()
            rel = os.path.relpath(folder, src)
            for name in sorted(names):
                if name == "CMakeLists.txt":
                    module_dirs[rel] = None
                elif name.endswith((".h", ".cpp", ".inc")):
                    files.append(os.path.join(rel, name))
    deps, lists = {}, {}
    for folder in module_dirs:
        text = open(os.path.join(src, folder, "CMakeLists.txt"), encoding="utf-8").read()
        text = re.sub(r"#[^\n]*", "", text)
        for call, args in CALL.findall(text):
            words = args.split()
            if call != "target_link_libraries" and words:
                module_dirs[folder] = words[0]
                deps.setdefault(words[0], set())
                lists[words[0]] = folder
            if len(words) > 1:
                deps.setdefault(words[0], set()).update(
                    w for w in words[1:] if w not in ("DEPS", "PUBLIC", "PRIVATE", "INTERFACE"))

    def module_of(path):
        folder = os.path.dirname(path)
        while folder and folder not in module_dirs:
            folder = os.path.dirname(folder)
        return module_dirs.get(folder), folder

    for name, folder in sorted(lists.items()):
        if layer_of(folder) is None:
            errors.append(f"{folder}/CMakeLists.txt: {name} lies in no layer: add its folder "
                          f"to LAYERS in tools/layercheck.py and to HACKING.md")
    lists = {name: folder for name, folder in lists.items() if layer_of(folder) is not None}

    # Declared dependencies: downward and without cycles (a known upward one
    # is left out of the cycle search).
    upward = set()
    for name, folder in sorted(lists.items()):
        for dep in sorted(deps[name]):
            if dep not in lists:
                continue  # an outside library
            if layer_of(lists[dep]) <= layer_of(folder):
                continue
            upward.add((name, dep))
            if not excepted(folder + "/CMakeLists.txt", dep):
                errors.append(f"{folder}/CMakeLists.txt: {name} builds on {dep} ({lists[dep]}), "
                              f"a higher layer ({LAYERS[layer_of(lists[dep])][0]})")
    closure = {}

    def reach(name):
        if name not in closure:
            closure[name] = set()
            for dep in deps.get(name, ()):
                if dep in lists and (name, dep) not in upward:
                    closure[name] |= {dep} | reach(dep)
        return closure[name]

    for name in sorted(lists):
        if name in reach(name):
            errors.append(f"{lists[name]}/CMakeLists.txt: {name} depends on itself through "
                          + ", ".join(sorted(n for n in reach(name) if name in reach(n))))

    # Includes; `includes` records, per module, the modules it includes
    # (with the first place) for the dependency report.
    includes = {name: {} for name in lists}
    for path in files:
        own = layer_of(path)
        module, _ = module_of(path)
        os_allowed = "Linux" in path.split("/")[:-1] or path.startswith("Apps/")
        for number, line in enumerate(open(os.path.join(src, path), encoding="utf-8", errors="replace"), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f"{path}:{number}: {line.strip()}"
            kind, target = match.groups()
            if kind == "<":
                if OS_HEADERS.search(target) and not os_allowed and not excepted(path, "os"):
                    errors.append(f"{where}: only a Linux folder includes the operating system's headers")
                continue
            if target.split("/")[0] not in ROOTS:
                continue  # a header of the same folder
            theirs = layer_of(target)
            if own is None:
                continue  # its module is reported above
            if theirs is not None and theirs > own:
                if not excepted(path, target):
                    errors.append(f"{where}: the {LAYERS[own][0]} may not include the "
                                  f"{LAYERS[theirs][0]}")
                continue
            other, _ = module_of(target)
            if module in includes and other in lists and other != module:
                includes[module].setdefault(other, where)

    # The dependency report: what each module declares against what it
    # includes. An outside library (SDL2::SDL2, Threads::Threads) is the
    # module's own business.
    for name, folder in sorted(lists.items()):
        declared = {dep for dep in deps[name] if dep in lists}
        for other, where in sorted(includes[name].items()):
            if other not in declared and not excepted(where.split(":")[0], other):
                errors.append(f"{where}: {name} includes {other} without declaring it "
                              f"in {folder}/CMakeLists.txt")
        for dep in sorted(declared - set(includes[name])):
            if not excepted(folder + "/CMakeLists.txt", dep):
                errors.append(f"{folder}/CMakeLists.txt: {name} declares {dep} but includes "
                              f"none of its headers: remove it")

    for key, reason in EXCEPTIONS:
        if key not in used:
            errors.append(f"tools/layercheck.py: stale exception {key} ({reason}): remove it")
    for error in errors:
        print(error)
    if errors:
        print(f"layer check: {len(errors)} violation(s); the layers are in HACKING.md")
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as out:
            out.write("clean\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
