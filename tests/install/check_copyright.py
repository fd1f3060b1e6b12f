#!/usr/bin/env python3
"""Checks the package's Debian copyright file: the machine-readable format
1.0 (a header, Files paragraphs each with Copyright and License, a stand-alone
License paragraph for every licence named without its text), the project's
own licence as LICENSE gives it, and every part THIRD-PARTY.md lists as
shipped in the .deb under the licence that file gives it.
usage: check_copyright.py COPYRIGHT THIRD_PARTY_MD LICENSE"""
import fnmatch
import re
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def paragraphs(text):
    """Each paragraph as {field: (first line, [continuation lines])}."""
    out = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                if name is None:
                    raise SystemExit(f"a continuation line before any field: {line!r}")
                fields[name][1].append(line.strip())
                continue
            m = re.match(r"([A-Za-z][A-Za-z0-9-]*):[ \t]*(.*)$", line)
            if not m:
                raise SystemExit(f"not a field: {line!r}")
            name = m.group(1)
            if name in fields:
                raise SystemExit(f"{name} twice in one paragraph")
            fields[name] = (m.group(2).strip(), [])
        out.append(fields)
    return out


def main(copyright_path, third_party_path, license_path):
    problems = []
    paras = paragraphs(open(copyright_path, encoding="utf-8").read())
    header, rest = paras[0], paras[1:]
    if header.get("Format", ("",))[0] != FORMAT:
        problems.append(f"the header's Format is not {FORMAT}")
    if not header.get("Upstream-Name", ("",))[0]:
        problems.append("the header has no Upstream-Name")

    files = [p for p in rest if "Files" in p]
    licences = {p["License"][0]: p for p in rest if "Files" not in p and "License" in p}
    others = [p for p in rest if "License" not in p]
    if others:
        problems.append(f"paragraphs that are neither Files nor License: {others}")
    for p in licences.values():
        if not p["License"][1]:
            problems.append(f"the stand-alone License {p['License'][0]} has no text")
    used = set()
    for p in files:
        patterns = [p["Files"][0]] + p["Files"][1]
        for field in ("Copyright", "License"):
            if field not in p or not p[field][0]:
                problems.append(f"Files {' '.join(patterns)} has no {field}")
        name = p.get("License", ("",))[0]
        used.add(name)
        if name and not p["License"][1] and name not in licences:
            problems.append(f"License {name} is named without its text and has no paragraph of its own")
    for name in licences:
        if name not in used:
            problems.append(f"the License paragraph {name} is used by no Files paragraph")
    if not files or files[0]["Files"] != ("*", []):
        problems.append("the first Files paragraph is not Files: *")

    # The project's own licence, as LICENSE names it.
    own = re.search(r"SPDX: ([A-Za-z0-9.+-]+)", open(license_path, encoding="utf-8").read())
    if not own:
        problems.append("LICENSE names no SPDX licence")
    elif files and files[0].get("License", ("",))[0] != own.group(1):
        problems.append(f"Files: * is under {files[0].get('License')}, LICENSE says {own.group(1)}")

    def licence_of(shipped_name):
        """The licence of the last Files paragraph that matches, as Debian reads them."""
        found = None
        for p in files:
            for pattern in [p["Files"][0]] + p["Files"][1]:
                if fnmatch.fnmatchcase("obs-glowcam/" + shipped_name, pattern):
                    found = p.get("License", ("",))[0]
        return found

    # Every part THIRD-PARTY.md says the .deb ships.
    rows = 0
    for line in open(third_party_path, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 5 or cells[0] in ("part", "---") or ".deb" not in cells[1]:
            continue
        rows += 1
        wanted = cells[3].split()[0]
        names = [n for n in re.findall(r"`([^`]+)`", cells[1]) if re.search(r"\.[a-z0-9]+$", n)]
        if not names:
            problems.append(f"THIRD-PARTY.md's row {cells[0]!r} names no shipped file")
        for n in names:
            got = licence_of(n)
            if got != wanted:
                problems.append(f"{n} ({cells[0]}) is under {got} here, under {wanted} in THIRD-PARTY.md")
    if rows == 0:
        problems.append("THIRD-PARTY.md lists no part the .deb ships")

    if problems:
        sys.exit("copyright: " + "\n  ".join(problems))
    print(f"copyright: {len(files)} Files paragraphs, {rows} parts of THIRD-PARTY.md checked")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
