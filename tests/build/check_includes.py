#!/usr/bin/env python3
"""Checks the include layering of the tree against what its CMake files declare.

Usage: check_includes.py [<source root>]   (default: the checkout this script sits in)

Prints each violation as "file:line: what" and exits 1 when there is any.

What a library is, and which library a file belongs to
  Libraries are the talvex_<name> targets that src/**/CMakeLists.txt declare: talvex_package(<name>
  SOURCES ... DEPS ... PRIVATE_DEPS ...) calls, and add_library(talvex_<x> ...) for the smaller
  libraries a package keeps beside it. target_sources() and target_link_libraries() on them add
  sources and dependencies (PUBLIC/INTERFACE like DEPS, PRIVATE like PRIVATE_DEPS). Both branches of
  an if() count, so one run covers every build's files.
  A file under src/ belongs to
    1. the libraries that list it as a source, else
    2. the libraries that list a source of the same name beside it (x.hpp goes with x.cpp), else
    3. the package declared by the nearest CMakeLists.txt at or above its folder (so a library
       declared in src/<pkg>/<sub>/CMakeLists.txt owns that folder).

Rules for library sources
  - Every #include of a file under src/ names a library in the includer's dependency closure: the
    library itself, its DEPS and PRIVATE_DEPS, and transitively the DEPS (never the PRIVATE_DEPS)
    of those.
  - A header in a detail/ folder is included only by its own library.
  - src/CMakeLists.txt adds the folder of each library after the folders of all the libraries it
    depends on (DEPS and PRIVATE_DEPS).

Rules for tests/, bench/ and fuzz/
  - A file under tests/<path>/ is a test of the library that owns src/<path>/ (found as above);
    tests/support/ and tests/build/ belong to no library.
  - A test may include its own library's detail headers; no other detail header. A benchmark or
    fuzz target may include the detail headers of the libraries it links directly: it measures or
    fuzzes their internals on purpose.
  - A source file of a test, benchmark or fuzz target (listed in tests/**, bench/ or fuzz/
    CMakeLists.txt) includes headers of src/ only from libraries in that target's link closure.
"""

import os
import re
import sys
from pathlib import Path, PurePosixPath

ROOT = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]).resolve()
SOURCE_SUFFIXES = {".cpp", ".cc", ".c", ".hpp", ".h", ".inc", ".ipp"}
CODE_SUFFIXES = {".cpp", ".cc", ".c"}
HARNESS_TOPS = ("tests", "bench", "fuzz")
# The project's own declaring functions, read by what they declare rather than by their bodies.
NATIVE = {"talvex_package", "talvex_test", "talvex_fuzz"}


# --- A small reader of CMake's language: commands, arguments, set/list, local functions. ---------

def tokenize_commands(text):
    """Yields (command, [raw args], line) for each command invocation in a CMake file."""
    i, n, line = 0, len(text), 1
    ident = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c == "#":
            m = re.match(r"#\[(=*)\[", text[i:])
            if m:
                end = text.find("]" + m.group(1) + "]", i)
                end = n if end < 0 else end + len(m.group(1)) + 2
            else:
                end = text.find("\n", i)
                end = n if end < 0 else end
            line += text.count("\n", i, end)
            i = end
        elif c.isspace():
            i += 1
        else:
            m = ident.match(text, i)
            if not m:
                i += 1
                continue
            name, start_line = m.group(0).lower(), line
            i = m.end()
            while i < n and text[i] in " \t":
                i += 1
            if i >= n or text[i] != "(":
                continue
            i += 1
            args, depth = [], 1
            while i < n and depth:
                c = text[i]
                if c == "\n":
                    line += 1
                    i += 1
                elif c.isspace():
                    i += 1
                elif c == "#":
                    end = text.find("\n", i)
                    i = n if end < 0 else end
                elif c == "(":
                    depth += 1
                    i += 1
                elif c == ")":
                    depth -= 1
                    i += 1
                elif c == '"':
                    j, buf = i + 1, []
                    while j < n and text[j] != '"':
                        if text[j] == "\\" and j + 1 < n:
                            buf.append(text[j:j + 2])
                            j += 2
                            continue
                        buf.append(text[j])
                        j += 1
                    arg = "".join(buf)
                    line += arg.count("\n")
                    args.append(arg)
                    i = j + 1
                else:
                    j = i
                    gen = 0
                    while j < n:
                        if text[j:j + 2] == "$<":
                            gen += 1
                            j += 2
                            continue
                        if text[j] == ">" and gen:
                            gen -= 1
                        elif not gen and (text[j].isspace() or text[j] in '()"#'):
                            break
                        j += 1
                    args.append(text[i:j])
                    i = j
            yield name, args, start_line


class Library:
    def __init__(self, name, cmake_dir, package):
        self.name = name
        self.cmake_dir = cmake_dir          # folder of the CMakeLists.txt that declares it
        self.package = package              # declared with talvex_package()
        self.sources = set()                # paths relative to ROOT
        self.public = set()
        self.private = set()
        self.harness = False                # a test, benchmark or fuzz target

    def closure(self, libs):
        seen = {self.name}
        todo = list(self.public | self.private)
        while todo:
            dep = todo.pop()
            if dep in seen:
                continue
            seen.add(dep)
            if dep in libs:
                todo.extend(libs[dep].public)
        return seen


class Reader:
    """Reads the CMake files of the tree, keeping every value a variable is ever given."""

    def __init__(self):
        self.libs = {}
        self.vars = {"PROJECT_SOURCE_DIR": [str(ROOT)], "CMAKE_SOURCE_DIR": [str(ROOT)]}

    def expand(self, arg, local):
        def values(name):
            if name in local:
                return local[name]
            return self.vars.get(name, [])
        out = [arg]
        while True:
            changed = False
            nxt = []
            for a in out:
                m = re.search(r"\$\{([A-Za-z0-9_]+)\}", a)
                if not m:
                    nxt.append(a)
                    continue
                changed = True
                vals = values(m.group(1))
                if not vals:
                    rest = a[:m.start()] + a[m.end():]
                    if rest.strip():
                        nxt.append(rest)
                for v in vals:
                    nxt.append(a[:m.start()] + v + a[m.end():])
            out = nxt
            if not changed:
                break
        result = []
        for a in out:
            result.extend(x for x in a.split(";") if x)
        return result

    def read(self, cmake_file):
        text = cmake_file.read_text(encoding="utf-8", errors="replace")
        commands = list(tokenize_commands(text))
        self.run(commands, cmake_file.parent, {}, {})

    def run(self, commands, folder, local, functions):
        i = 0
        while i < len(commands):
            name, raw, _ = commands[i]
            if name in ("function", "macro"):
                depth, j = 1, i + 1
                while j < len(commands) and depth:
                    if commands[j][0] in ("function", "macro"):
                        depth += 1
                    elif commands[j][0] in ("endfunction", "endmacro"):
                        depth -= 1
                    j += 1
                if raw:
                    functions[raw[0].lower()] = (raw[1:], commands[i + 1:j - 1])
                i = j
                continue
            args = []
            for a in raw:
                args.extend(self.expand(a, local))
            if name in functions and name not in NATIVE:
                params, body = functions[name]
                bound = dict(local)
                for k, p in enumerate(params):
                    bound[p] = [args[k]] if k < len(args) else []
                bound["ARGN"] = args[len(params):]
                self.run(body, folder, bound, functions)
            else:
                self.command(name, args, folder, local)
            i += 1

    def lib(self, name, folder, package=False):
        if name not in self.libs:
            self.libs[name] = Library(name, folder, package)
        lib = self.libs[name]
        if package:
            lib.package = True
            lib.cmake_dir = folder
        return lib

    def add_sources(self, lib, folder, names):
        for s in names:
            if s.startswith("$<") or s.isupper():
                continue
            p = Path(s) if os.path.isabs(s) else folder / s
            p = Path(os.path.normpath(p))
            if p.suffix in SOURCE_SUFFIXES:
                try:
                    lib.sources.add(p.relative_to(ROOT).as_posix())
                except ValueError:
                    pass

    def command(self, name, args, folder, local):
        if name == "set" and args:
            values = [a for a in args[1:] if a not in ("CACHE", "PARENT_SCOPE", "FORCE")]
            target = local if args[0] in local else self.vars
            target.setdefault(args[0], []).extend(values)
        elif name == "list" and len(args) >= 2 and args[0] in ("APPEND", "PREPEND"):
            target = local if args[1] in local else self.vars
            target.setdefault(args[1], []).extend(args[2:])
        elif name == "talvex_package" and args:
            lib = self.lib("talvex_" + args[0], folder, package=True)
            section = None
            for a in args[1:]:
                if a in ("SOURCES", "DEPS", "PRIVATE_DEPS"):
                    section = a
                elif section == "SOURCES":
                    self.add_sources(lib, folder, [a])
                elif section == "DEPS":
                    lib.public.add(a)
                elif section == "PRIVATE_DEPS":
                    lib.private.add(a)
        elif name in ("talvex_test", "talvex_fuzz") and args:
            lib = self.lib(args[0], folder)
            lib.harness = True
            section = None
            for a in args[1:]:
                if a in ("SOURCES", "DEPS", "LABELS", "RUN_THROUGH"):
                    section = a
                elif section == "SOURCES":
                    self.add_sources(lib, folder, [a])
                elif section == "DEPS":
                    lib.private.add(a)
            if name == "talvex_test":
                lib.private.update({"GTest::gtest", "GTest::gmock"})
        elif name in ("add_library", "add_executable") and args and args[0]:
            lib = self.lib(args[0], folder)
            lib.harness = folder_top(folder) in HARNESS_TOPS
            self.add_sources(lib, folder, [a for a in args[1:] if a not in (
                "STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32")])
        elif name == "target_sources" and args and args[0] in self.libs:
            self.add_sources(self.libs[args[0]], folder,
                             [a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE")])
        elif name == "target_link_libraries" and args and args[0] in self.libs:
            lib = self.libs[args[0]]
            visibility = lib.public
            for a in args[1:]:
                if a in ("PUBLIC", "INTERFACE"):
                    visibility = lib.public
                elif a == "PRIVATE":
                    visibility = lib.private
                else:
                    visibility.add(a)


def folder_top(folder):
    try:
        rel = folder.relative_to(ROOT)
    except ValueError:
        return ""
    return rel.parts[0] if rel.parts else ""


def cmake_files():
    out = []
    for top in ("src",) + HARNESS_TOPS:
        base = ROOT / top
        if base.is_dir():
            out.extend(sorted(base.rglob("CMakeLists.txt")))
    # Parents before children, so a folder's variables are known to the folders below it.
    out.sort(key=lambda p: (len(p.relative_to(ROOT).parts), str(p)))
    return out


# --- Which library a file belongs to. ----------------------------------------------------------

class Owners:
    def __init__(self, libs):
        self.libs = libs
        self.by_source = {}
        self.by_stem = {}
        for lib in libs.values():
            for s in lib.sources:
                self.by_source.setdefault(s, set()).add(lib.name)
                p = PurePosixPath(s)
                self.by_stem.setdefault(str(p.with_suffix("")), set()).add(lib.name)
        self.package_dirs = {}
        for lib in libs.values():
            if lib.package:
                rel = lib.cmake_dir.relative_to(ROOT).as_posix()
                self.package_dirs.setdefault(rel, set()).add(lib.name)

    def of_src(self, rel):
        """The libraries a file under src/ belongs to (rel is relative to ROOT)."""
        names = {n for n in self.by_source.get(rel, ()) if not self.libs[n].harness}
        if names:
            return names
        names = {n for n in self.by_stem.get(str(PurePosixPath(rel).with_suffix("")), ())
                 if not self.libs[n].harness}
        if names:
            return names
        return self.of_folder(PurePosixPath(rel).parent)

    def of_folder(self, folder):
        folder = PurePosixPath(folder)
        while True:
            if str(folder) in self.package_dirs:
                return set(self.package_dirs[str(folder)])
            if len(folder.parts) <= 1:
                return set()
            folder = folder.parent

    def tested(self, rel):
        """The library a file under tests/<path>/ tests: the one owning src/<path>/."""
        parts = PurePosixPath(rel).parts
        if len(parts) < 3 or parts[1] in ("support", "build"):
            return set()
        folder = PurePosixPath("src", *parts[1:-1])
        while not (ROOT / folder).is_dir() and len(folder.parts) > 1:
            folder = folder.parent
        return self.of_folder(folder)


# --- The check. ---------------------------------------------------------------------------------

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def resolve(include, including_file):
    """The file an include names, relative to ROOT, when it is one of this tree's files."""
    for candidate in (ROOT / "src" / include, ROOT / "tests" / include,
                      including_file.parent / include):
        if candidate.is_file():
            return Path(os.path.normpath(candidate)).relative_to(ROOT).as_posix()
    return None


def is_detail(rel):
    return "detail" in PurePosixPath(rel).parts[:-1]


def check_package_order(libs):
    """src/CMakeLists.txt adds each package's folder after the folders of everything it uses."""
    top = ROOT / "src" / "CMakeLists.txt"
    if not top.is_file():
        return []
    entries = []  # (folder relative to ROOT, line)
    for name, args, line in tokenize_commands(top.read_text(encoding="utf-8", errors="replace")):
        if name == "add_subdirectory" and args:
            folder = (ROOT / "src" / args[0]).resolve().relative_to(ROOT).as_posix()
            if folder not in (e[0] for e in entries):
                entries.append((folder, line))

    def position(lib):
        rel = lib.cmake_dir.relative_to(ROOT).as_posix()
        best = None
        for index, (folder, _) in enumerate(entries):
            if (rel == folder or rel.startswith(folder + "/")) and (best is None or len(folder) > len(entries[best][0])):
                best = index
        return best

    out = []
    for lib in sorted(libs.values(), key=lambda l: l.name):
        if lib.harness or folder_top(lib.cmake_dir) != "src":
            continue
        mine = position(lib)
        if mine is None:
            continue
        for dep in sorted(lib.public | lib.private):
            if dep not in libs or libs[dep].harness:
                continue
            theirs = position(libs[dep])
            if theirs is not None and theirs > mine:
                out.append(f"src/CMakeLists.txt:{entries[mine][1]}: {entries[mine][0]} is added before "
                           f"{entries[theirs][0]}, but {lib.name} depends on {dep}")
    return out


def main():
    reader = Reader()
    for f in cmake_files():
        reader.read(f)
    libs = reader.libs
    owners = Owners(libs)
    # The harness targets each harness source file is compiled into.
    harness_of = {}
    for lib in libs.values():
        if lib.harness:
            for s in lib.sources:
                harness_of.setdefault(s, []).append(lib)

    violations = []
    files = []
    for top in ("src",) + HARNESS_TOPS:
        base = ROOT / top
        if base.is_dir():
            files.extend(p for p in sorted(base.rglob("*")) if p.is_file() and p.suffix in SOURCE_SUFFIXES)

    for path in files:
        rel = path.relative_to(ROOT).as_posix()
        top = PurePosixPath(rel).parts[0]
        if top == "src":
            mine = owners.of_src(rel)
            if not mine:
                violations.append(f"{rel}:1: belongs to no library declared in src/**/CMakeLists.txt")
                continue
        else:
            mine = set()
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, text in enumerate(lines, 1):
            m = INCLUDE.match(text)
            if not m:
                continue
            include = m.group(1) or m.group(2)
            target = resolve(include, path)
            if target is None or not target.startswith("src/"):
                continue
            theirs = owners.of_src(target)
            where = f"{rel}:{number}"
            if top == "src":
                for name in sorted(mine):
                    closure = libs[name].closure(libs)
                    if is_detail(target) and not (theirs & {name}):
                        violations.append(f"{where}: {name} includes \"{include}\", a detail header of "
                                          f"{'/'.join(sorted(theirs))}")
                    elif not (theirs & closure):
                        violations.append(f"{where}: {name} includes \"{include}\" of "
                                          f"{'/'.join(sorted(theirs))}, which is not among its dependencies")
                continue
            # tests/, bench/, fuzz/
            if is_detail(target):
                if top == "tests":
                    allowed = owners.tested(rel)
                    who = f"a test of {'/'.join(sorted(allowed))}" if allowed else "test support"
                else:
                    allowed = set()
                    for lib in harness_of.get(rel, []):
                        allowed |= lib.private | lib.public
                    who = "this target"
                if not (theirs & allowed):
                    violations.append(f"{where}: {who} includes \"{include}\", a detail header of "
                                      f"{'/'.join(sorted(theirs))}")
            for lib in harness_of.get(rel, []):
                if path.suffix in CODE_SUFFIXES and not (theirs & lib.closure(libs)):
                    violations.append(f"{where}: {lib.name} includes \"{include}\" of "
                                      f"{'/'.join(sorted(theirs))}, which it does not link")

    violations.extend(check_package_order(libs))

    for v in violations:
        print(v)
    if violations:
        print(f"{len(violations)} include rule violation(s)")
        return 1
    packages = sum(1 for lib in libs.values() if not lib.harness and lib.name.startswith("talvex_"))
    print(f"include rules hold: {len(files)} files, {packages} libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
