#!/usr/bin/env python3
"""Seed inputs for the fuzz targets, from the sample books: their smaller packages, the ZIP test fixtures and
small archives of every method Python writes for the ZIP reader, their XML documents for the XML layer, their
package JSON (prefixed with the target's format byte), and a few Range header values.
Usage: seeds.py CORPUS_DIR OUT_DIR (OUT_DIR/<target>/ is replaced)."""

import hashlib
import io
import pathlib
import shutil
import sys
import zipfile

XML_SUFFIXES = (".xml", ".opf", ".ncx", ".xhtml", ".html", ".htm", ".smil", ".svg")
MAX_SEED = 16 * 1024  # larger seeds only slow every run down
ZIP_FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "pubcore/tests/fixtures/zip"
RANGES = [b"bytes=0-", b"bytes=0-99", b"bytes=-5", b"bytes=5-", b"bytes=+1-+2", b"bytes=x-3", b"bytes=99-1",
          b"bytes=0-0,5-6", b"bytes=18446744073709551615-", b"bytes=-18446744073709551616", b""]
WEBPUB = (b'{"metadata":{"title":"W"},"links":[{"rel":"self","href":"x"}],'
          b'"readingOrder":[{"href":"c.html","type":"text/html"}],"resources":[{"href":"a.mp3"}]}')


def write(folder: pathlib.Path, data: bytes) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def small_archives():
    """One archive per method, with a UTF-8 flagged Korean name, an empty entry and a comment."""
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA):
        for zip64 in (False, True):
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", compression=method) as archive:
                archive.writestr("mimetype", "application/epub+zip")
                with archive.open("META-INF/container.xml", "w", force_zip64=zip64) as entry:
                    entry.write(b'<container><rootfiles><rootfile full-path="a.opf"/></rootfiles></container>')
                archive.writestr("\ud55c\uae00.xhtml", "<p>\ud55c</p>" * 20)
                archive.writestr("empty", "")
                archive.comment = b"seed"
            yield buffer.getvalue()


def main() -> None:
    corpus, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    for target in ("zip", "xml", "package_json", "byte_ranges"):
        shutil.rmtree(out / target, ignore_errors=True)
        (out / target).mkdir(parents=True)
    for archive in small_archives():
        write(out / "zip", archive)
    for fixture in sorted(ZIP_FIXTURES.glob("*.zip")):
        write(out / "zip", fixture.read_bytes())
    for book in sorted(p for p in corpus.rglob("*") if p.is_file() and p.suffix != ".md"):
        data = book.read_bytes()
        if len(data) <= MAX_SEED:
            write(out / "zip", data)
        if not zipfile.is_zipfile(book):
            continue
        with zipfile.ZipFile(book) as package:
            for info in package.infolist():
                if info.file_size > MAX_SEED:
                    continue
                name = info.filename.lower()
                if name.endswith(XML_SUFFIXES):
                    write(out / "xml", package.read(info))
                elif name.endswith("publication.json"):
                    write(out / "package_json", b"\x01" + package.read(info))
    write(out / "package_json", b"\x00" + WEBPUB)
    for total in (0, 1, 100, 4096):
        for value in RANGES:
            write(out / "byte_ranges", bytes([total & 0xFF, total >> 8]) + value)


if __name__ == "__main__":
    main()
