"""Writes THIRD-PARTY-NOTICES.txt for posebridge.exe from its link map.

    notices.py --map posebridge.map --build-dir DIR --sources SRC --out FILE [--root DIR]

The executable is linked statically, so the archives and objects that the
linker pulled in are other people's code that travels with every copy. The
map names them; dpkg names the Debian package that installed each one; the
package's copyright file gives the terms, of which only the parts for what
was linked are kept. Boost is header-only and never shows in a link: its
part follows the Boost libraries that the sources include.

Fails, naming the cause, when a linked file belongs to no package, when no
part below claims it, or when a copyright file or a passage in it is missing:
a release must never go out with notices that silently lack something.
"""

import argparse
import fnmatch
import os
import re
import subprocess
import sys

# Under --root, which the tests move to leave a file out.
DOC = "usr/share/doc"
COMMON_LICENSES = "usr/share/common-licenses"


def fail(message):
    sys.exit(f"notices.py: {message}")


def read_text(path, why):
    if not os.path.isfile(path):
        fail(f"{path} is missing ({why})")
    with open(path, encoding="utf-8") as f:
        return f.read()


# --- what the link used --------------------------------------------------

def linked_inputs(map_text, build_dir):
    """The linked files that are not ours: {path: set of member names}. An
    archive counts when a member of it was pulled in; an object file given
    on the command line always counts."""
    inputs = {}

    def add(path, member=None):
        path = os.path.normpath(os.path.join(build_dir, path))
        if os.path.commonpath([path, build_dir]) == build_dir:
            return  # our own objects and libraries
        members = inputs.setdefault(path, set())
        if member:
            members.add(member)

    section = None
    for line in map_text.splitlines():
        if line.startswith("Archive member included"):
            section = "archives"
        elif line.startswith(("Discarded input sections", "Memory Configuration",
                              "Allocating common symbols", "Linker script and memory map")):
            section = "loads" if line.startswith("Linker script") else None
        elif section == "archives":
            match = re.match(r"(\S+\.a)\(([^)]+)\)", line)
            if match:
                add(match.group(1), match.group(2))
        elif section == "loads":
            match = re.match(r"LOAD (\S+\.o(bj)?)$", line)
            if match:
                add(match.group(1))
    if not inputs:
        fail("the link map names no library at all: was it written with -Map?")
    return inputs


def packages_of(paths):
    """{path: Debian package} through dpkg -S, which knows every path that
    a package installed, symbolic links included."""
    result = subprocess.run(["dpkg", "-S", *paths], capture_output=True, text=True)
    owners = {}
    for line in result.stdout.splitlines():
        if line.startswith("diversion"):
            continue
        package, _, path = line.partition(": ")
        owners[path] = package.split(":")[0].split(",")[0].strip()
    missing = [p for p in paths if p not in owners]
    if missing:
        fail("no Debian package installed " + ", ".join(missing))
    return owners


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"dpkg-query does not know {package}")
    return result.stdout


def member_stem(member):
    """`lib64_libmingwex_a-strtok_r.o` -> `strtok_r`: the source file's name
    that automake put after the library's own."""
    stem = re.sub(r"\.o(bj)?$", "", member)
    return re.sub(r"^lib\w+?_l?a-", "", stem)


# --- the parts of copyright files ----------------------------------------

def dep5_paragraphs(text):
    """A machine-readable copyright file as a list of (fields, raw text)."""
    paragraphs = []
    for raw in re.split(r"\n\s*\n", text.strip("\n")):
        fields, name = {}, None
        for line in raw.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append((fields, raw))
    return paragraphs


def license_names(value):
    first = value.split("\n")[0]
    return {n.strip() for n in re.split(r"\band\b|\bor\b|,", first) if n.strip()}


def dep5_excerpt(text, path, keep):
    """The paragraphs of a machine-readable copyright file whose Files
    pass `keep`, with the stand-alone license texts that they name."""
    paragraphs = dep5_paragraphs(text)
    if not paragraphs or "Format" not in paragraphs[0][0]:
        fail(f"{path} is not a machine-readable copyright file")
    kept, named, written, texts = [], set(), set(), {}
    for fields, raw in paragraphs[1:]:
        license = fields.get("License", "")
        if "Files" in fields:
            if any(keep(p) for p in fields["Files"].split()):
                kept.append(raw)
                # A license with lines below its name brings its own text.
                (written if "\n" in license else named).update(license_names(license))
        elif license:
            texts[license.split("\n")[0].strip()] = raw
    if not kept:
        fail(f"nothing in {path} covers what was linked")
    for name in sorted(named - written):
        if name not in texts:
            fail(f"{path} names the license {name} but gives no text for it")
        kept.append(texts[name])
    return "\n\n".join(kept)


def passage(text, path, start, end):
    """The lines from the one that begins with `start` to the one before
    the line that begins with `end`."""
    lines = text.splitlines()
    first = next((i for i, l in enumerate(lines) if l.startswith(start)), None)
    if first is None:
        fail(f"{path} has no passage beginning {start!r}")
    last = next((i for i in range(first + 1, len(lines)) if lines[i].startswith(end)), None)
    if last is None:
        fail(f"{path} has no line beginning {end!r} after {start!r}")
    return "\n".join(lines[first:last]).rstrip()


# --- the parts of the notices --------------------------------------------

# Folders of a source tree whose files never go into a library.
NOT_SHIPPED = {"test", "tests", "tests_pthread", "testcases", "example", "examples", "doc",
               "bench"}


def in_folders(folders, stems, headers=()):
    """Keeps a Files pattern inside `folders`: a whole folder, or a source
    file of which a member of that name was linked. In `headers`, folders of
    headers that went into the library and the program alike, every file
    counts."""
    def keep(pattern):
        if pattern == "*" or any(pattern.startswith(f) for f in headers):
            return True
        if not any(pattern.startswith(f) for f in folders):
            return False
        if NOT_SHIPPED & set(pattern.split("/")):
            return False
        name = pattern.rsplit("/", 1)[-1]
        return name == "*" or any(fnmatch.fnmatch(s, name.split(".")[0]) for s in stems)
    return keep


class Part:
    """One library of the notices: what it claims of the link and how its
    text is cut from its packages' copyright files."""

    def __init__(self, title, packages, claims, excerpt, headers_only=False):
        self.title, self.packages, self.claims, self.excerpt = title, packages, claims, excerpt
        self.headers_only = headers_only
        self.files = {}  # path -> members


def gcc_excerpt(text, path, stems):
    return "\n\n".join([
        passage(text, path, "GCC is Copyright", "The libbacktrace library"),
        passage(text, path, "GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/"),
    ])


PARTS = [
    # Only the libraries under the runtime library exception: libquadmath,
    # say, comes in the same package under the LGPL and needs a part of its own.
    Part("GCC runtime libraries (libgcc, libstdc++)",
         re.compile(r"g(cc|\+\+)-mingw-w64-x86-64-posix$"),
         lambda name: name in {"libgcc.a", "libgcc_eh.a", "libstdc++.a", "libsupc++.a",
                               "libatomic.a", "libssp.a", "libssp_nonshared.a", "crtbegin.o",
                               "crtend.o", "crtfastmath.o"},
         gcc_excerpt),
    # winpthreads comes in the same package as the runtime: the archive's
    # name tells them apart.
    Part("winpthreads (POSIX threads for Windows, from mingw-w64)",
         re.compile(r"mingw-w64-x86-64-dev$"),
         lambda name: re.fullmatch(r"lib(win)?pthread\.a", name) is not None,
         lambda text, path, stems: dep5_excerpt(
             text, path, in_folders(["mingw-w64-libraries/winpthreads/"], stems,
                                    headers=["mingw-w64-libraries/winpthreads/include/"]))),
    Part("mingw-w64 runtime (C runtime start-up, libmingwex, import libraries)",
         re.compile(r"mingw-w64-x86-64-dev$"),
         lambda name: True,
         lambda text, path, stems: dep5_excerpt(
             text, path, in_folders(["mingw-w64-crt/"], stems))),
]


def boost_part(sources):
    """Boost's part: its blanket paragraph and those of the Boost libraries
    that the sources include (Asio and Beast), whose code the compiler put
    into the executable."""
    libraries = set()
    for folder, _, names in os.walk(sources):
        for name in names:
            if name.endswith((".cpp", ".h", ".hpp")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    libraries |= set(re.findall(r"#include <boost/(\w+)", f.read()))
    if not libraries:
        fail(f"no source under {sources} includes Boost")
    header = "/usr/include/boost/version.hpp"
    part = Part("Boost (" + ", ".join(sorted(libraries)) + ")",
                re.compile(r"libboost[\d.]*-dev$"), lambda name: True,
                lambda text, path, stems: dep5_excerpt(
                    text, path, in_folders([f"libs/{l}/" for l in libraries], set())),
                headers_only=True)
    part.files[header] = set()
    return part


def render(parts, owners, root):
    out = [
        "Third-party software in posebridge.exe",
        "======================================",
        "",
        "posebridge.exe is linked statically: it contains code of the",
        "libraries below. Each is named with the files of it that were linked",
        "in, and with the copyright and license terms that its Debian package",
        "states for them. Posebridge itself is under the MIT license (LICENSE.txt).",
        "",
    ]
    out += [f"{i}. {p.title}" for i, p in enumerate(parts, 1)]
    for i, part in enumerate(parts, 1):
        packages = sorted({owners[f] for f in part.files})
        out += ["", "", "-" * 72, f"{i}. {part.title}", "-" * 72, ""]
        out.append("Debian packages: " + ", ".join(
            f"{p} {package_version(p)}" for p in packages))
        names = sorted({os.path.basename(f) for f in part.files})
        out.append("Linked: " + ("headers only, compiled into posebridge.exe"
                                 if part.headers_only else ", ".join(names)))
        stems = {member_stem(m) for members in part.files.values() for m in members}
        seen = []
        for package in packages:
            path = os.path.join(root, DOC, package, "copyright")
            excerpt = part.excerpt(read_text(path, f"the copyright file of {package}"),
                                   path, stems)
            if excerpt not in seen:
                seen.append(excerpt)
        for excerpt in seen:
            out += ["", excerpt]
        if part.title.startswith("GCC"):
            # The runtime exception lets the program be passed on under its own
            # terms; the license it is an exception to comes with it.
            out += ["", "", "GNU General Public License, version 3:", "",
                    read_text(os.path.join(root, COMMON_LICENSES, "GPL-3"), "named by GCC's terms")]
    return "\n".join(out).rstrip() + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--root", default="/")
    args = parser.parse_args()

    inputs = linked_inputs(read_text(args.map, "written by the link of posebridge.exe"),
                           os.path.abspath(args.build_dir))
    boost = boost_part(args.sources)
    owners = packages_of(sorted(inputs) + sorted(boost.files))
    for path, members in sorted(inputs.items()):
        name = os.path.basename(os.path.realpath(path))
        part = next((p for p in PARTS if p.packages.search(owners[path]) and p.claims(name)), None)
        if part is None:
            fail(f"{path} (from {owners[path]}) was linked, but no part of the notices "
                 "covers that package: add one to notices.py")
        part.files[path] = members
    parts = [p for p in PARTS if p.files] + [boost]

    # Rendered whole before the file is opened, so that a failure leaves no
    # notices behind. Windows users read them in Notepad: CRLF line ends.
    text = render(parts, owners, args.root)
    with open(args.out, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
