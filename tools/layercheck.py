#!/usr/bin/env python3
"""Checks that the code keeps to its layers (HACKING.md, "Layers").

A folder may include headers from its own layer and the layers below, never
from a layer above; the modules (folders with a CMakeLists.txt) declare the
modules they build on, and those lie below them too, without cycles; a
module includes only headers of itself and of the modules it builds on; and
only folders named Linux (and the programs) include the operating system's
own headers. Every violation is printed with its file and line; the exit code is
1 when there is one.

Usage: tools/layercheck.py [SOURCE_DIR]
"""
import os
import re
import sys

# The layers, lowest first: a folder -> the layer of the longest listed
# prefix. Each layer may use itself and every layer before it.
LAYERS = [
    ("runtime library", ["Base/Rtl", "Base/Compress", "Base/Crypt", "Base/Services"]),
    ("OS layer", ["Base/Os", "Platform"]),
    ("archive and file client", ["Base/Rtl/Exe", "Net/FileCli"]),
    ("engine", ["Engine"]),
    ("network and game state", ["Net", "Vh"]),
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


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), ".."))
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

    # Includes.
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
            if theirs is not None and theirs > own:
                if not excepted(path, target):
                    errors.append(f"{where}: the {LAYERS[own][0]} may not include the "
                                  f"{LAYERS[theirs][0]}")
                continue
            other, _ = module_of(target)
            if module and other and other != module and other not in reach(module) \
                    and not excepted(path, target):
                errors.append(f"{where}: {module} does not declare {other} in its CMakeLists.txt")

    for key, reason in EXCEPTIONS:
        if key not in used:
            errors.append(f"tools/layercheck.py: stale exception {key} ({reason}): remove it")
    for error in errors:
        print(error)
    if errors:
        print(f"layer check: {len(errors)} violation(s); the layers are in HACKING.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
