#!/usr/bin/env python3
"""Checks README.md, docs/*.md and THIRD-PARTY.md against the checkout.

- Every path of the checkout a document names exists: a `code` span or a
  link target whose first component is a top-level entry of the checkout
  (engine/..., tests/..., scripts/demo.sh, LICENSE, ...). Paths below
  build folders are made by a build and are not checked; `*` matches as in
  a shell; a name in <angle brackets> stands for any one entry.
- Every relative link and image leads to a file (anchors: to a heading).
- Every page of docs/ is linked from the README.
- The README's first code block is exactly the demo's command and the
  command CI runs: the script .ci/run executes, and scripts/demo.sh.
- Every line the filter writes to OBS's log (its locale texts Log.*,
  Watch.* and Reason.*, en-US) is named in the first column of the README's
  troubleshooting table: some `code` span there matches the text, each %N
  standing for anything, and may end where the text goes on after a colon
  or semicolon (the common "Face Beautify passes video through unchanged").

usage: check_docs.py <checkout>
"""
import glob
import os
import re
import sys

# Made by a build or by the tests, not kept in the checkout.
GENERATED = ("build", "build-tsan", "build-asan", "build-fuzz", "build-windows", "build-run")

CODE_SPAN = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```")


def anchors_of(text):
    """GitHub's anchors for the headings of a page."""
    found = set()
    for line in text.splitlines():
        m = re.match(r"^#+\s+(.*)$", line)
        if m:
            slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            found.add(slug)
    return found


def prose_and_code(text):
    """The lines outside fenced blocks, and those inside them."""
    prose, code, inside = [], [], False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        (code if inside else prose).append(line)
    return "\n".join(prose), "\n".join(code)


def path_exists(root, path):
    pattern = re.sub(r"<[^>]+>", "*", path)
    if "*" in pattern or "?" in pattern:
        return bool(glob.glob(os.path.join(root, pattern)))
    return os.path.exists(os.path.join(root, path))


def checkout_paths(root, text):
    """The spans of the text that name a path of the checkout."""
    top = set(os.listdir(root)) - set(GENERATED) - {".git"}
    prose, code = prose_and_code(text)
    # In prose, what is marked as code; in code blocks, every word.
    words = [w for span in CODE_SPAN.findall(prose) for w in span.split()] + code.split()
    for word in words:
        word = word.strip(",;:()\"'")
        if word.startswith("./"):
            word = word[2:]
        first = word.split("/")[0]
        if first in top and (word == first or "/" in word):
            yield word


def check_page(root, page, problems):
    text = open(page, encoding="utf-8").read()
    name = os.path.relpath(page, root)
    for path in sorted(set(checkout_paths(root, text))):
        if not path_exists(root, path):
            problems.append(f"{name}: names {path}, which is not in the checkout")
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
        if not os.path.exists(linked):
            problems.append(f"{name}: links to {target}, which does not exist")
        elif anchor and linked.endswith(".md"):
            if anchor not in anchors_of(open(linked, encoding="utf-8").read()):
                problems.append(f"{name}: links to {target}, a heading that does not exist")


def script_ci_runs(root):
    """The script .ci/run executes."""
    for line in open(os.path.join(root, ".ci", "run"), encoding="utf-8"):
        m = re.match(r"^\s*(?:exec\s+)?(?:bash\s+)?(scripts/\S+\.sh)\b", line)
        if m:
            return m.group(1)
    return None


def check_top_commands(root, problems):
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read().splitlines()
    # The first lines: the title, a blank line, then the block of the two commands.
    try:
        start = next(i for i, line in enumerate(readme) if FENCE.match(line))
        end = next(i for i in range(start + 1, len(readme)) if FENCE.match(readme[i]))
    except StopIteration:
        problems.append("README.md: no code block at the top")
        return
    if start > 2:
        problems.append(f"README.md: the commands start on line {start + 2}, not right under the title")
    commands = [line.split("#")[0].strip() for line in readme[start + 1:end]]
    ci = script_ci_runs(root)
    want = ["bash scripts/demo.sh", f"bash {ci}"]
    if ci is None:
        problems.append(".ci/run runs no script of scripts/")
    if commands != want:
        problems.append(f"README.md: the first commands are {commands}, not {want}")
    for command in want:
        script = command.split()[-1]
        if not os.access(os.path.join(root, script), os.X_OK):
            problems.append(f"README.md: {script} is not an executable file of the checkout")


# The filter's locale texts that it writes to OBS's log, by key prefix.
LOGGED_TEXTS = ("Log.", "Watch.", "Reason.")


def logged_text_pattern(text):
    """A text as the README may name it: placeholders stand for anything but
    a backtick, and the text may stop at a colon or semicolon after its
    last placeholder."""
    pieces = re.split(r"%[1-9]", text)
    last = re.split(r"[:;]", pieces[-1])[0] if len(pieces) > 1 else pieces[-1]
    parts = [re.escape(p) for p in pieces[:-1]] + [re.escape(last)]
    return re.compile("[^`]+".join(parts))


def check_troubleshooting(root, problems):
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    m = re.search(r"^## Troubleshooting\n(.*?)(?=^## )", readme, re.S | re.M)
    if not m:
        problems.append("README.md: no Troubleshooting section")
        return
    spans = []
    for line in m.group(1).splitlines():
        if line.startswith("|"):
            first = re.split(r"(?<!\\)\|", line.strip("|"))[0].replace("\\|", "|")
            spans += CODE_SPAN.findall(first)
    locale = os.path.join(root, "filter", "data", "locale", "en-US.ini")
    for line in open(locale, encoding="utf-8"):
        key, _, value = line.strip().partition("=")
        if not key.startswith(LOGGED_TEXTS):
            continue
        text = value.strip().strip('"')
        pattern = logged_text_pattern(text)
        if not any(pattern.search(span) for span in spans):
            problems.append(f"README.md: the troubleshooting table does not name the log text {key} ({text})")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    notices = [os.path.join(root, "THIRD-PARTY.md")]
    problems = []
    for page in pages + notices:
        check_page(root, page, problems)
    readme = open(pages[0], encoding="utf-8").read()
    linked = {os.path.normpath(t.partition("#")[0]) for t in LINK.findall(readme)}
    for page in pages[1:]:
        rel = os.path.relpath(page, root)
        if rel not in linked:
            problems.append(f"README.md: does not link to {rel}")
    check_top_commands(root, problems)
    check_troubleshooting(root, problems)
    for p in dict.fromkeys(problems):
        print(p)
    print(f"{len(pages) + len(notices)} pages checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
