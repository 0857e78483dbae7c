"""Writes one section of docs/benchmarks.md, keeping the others: each benchmark
script owns the text between <!-- NAME --> and <!-- /NAME -->.

Usage: python3 benchmarks/section.py DOC NAME < TEXT
"""
import pathlib
import re
import sys


def write_section(doc: pathlib.Path, name: str, text: str) -> None:
    block = f"<!-- {name} -->\n{text.strip()}\n<!-- /{name} -->"
    current = doc.read_text() if doc.exists() else "# Benchmarks\n"
    pattern = re.compile(rf"<!-- {re.escape(name)} -->.*?<!-- /{re.escape(name)} -->", re.S)

    if pattern.search(current):
        updated = pattern.sub(lambda _: block, current)
    else:
        updated = current.rstrip() + "\n\n" + block + "\n"

    doc.write_text(updated)


if __name__ == "__main__":
    write_section(pathlib.Path(sys.argv[1]), sys.argv[2], sys.stdin.read())
