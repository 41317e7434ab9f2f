"""Writes the wheel of kttavix: the installed package folder, with the shared libraries its
extension modules load put beside them (the modules' run path starts with $ORIGIN).

    make_wheel.py --version 1.0.0 --package STAGE/.../kttavix --library LIB [--library LIB] --output DIR

The wheel is tagged for the interpreter that runs this script, and depends on numpy, which
a virtual environment made with --system-site-packages takes from Debian's python3-numpy."""

import argparse
import base64
import hashlib
import os
import sys
import sysconfig
import zipfile

SUMMARY = "Find, configure and stream networked 3D laser vision sensors"
# A fixed time stamp, so that the same files give the same wheel.
STAMP = (1980, 1, 1, 0, 0, 0)


def tag():
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}{sys.abiflags}-{platform}"


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--package", required=True, help="the installed kttavix folder")
    parser.add_argument("--library", action="append", default=[], help="a shared library to carry (its SONAME path)")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    files = []  # (name in the wheel, bytes, executable)
    for name in sorted(os.listdir(args.package)):
        path = os.path.join(args.package, name)
        if os.path.isfile(path) and name != "__pycache__":
            with open(path, "rb") as source:
                files.append((f"kttavix/{name}", source.read(), name.endswith(".so")))
    for library in args.library:
        with open(library, "rb") as source:  # through the SONAME link to the file itself
            files.append((f"kttavix/{os.path.basename(library)}", source.read(), True))

    info = f"kttavix-{args.version}.dist-info"
    python_minor = f"{sys.version_info.major}.{sys.version_info.minor}"
    metadata = (f"Metadata-Version: 2.1\nName: kttavix\nVersion: {args.version}\nSummary: {SUMMARY}\n"
                f"Requires-Python: =={python_minor}.*\nRequires-Dist: numpy\n")
    wheel = (f"Wheel-Version: 1.0\nGenerator: kttavix make_wheel.py\nRoot-Is-Purelib: false\nTag: {tag()}\n")
    files += [(f"{info}/METADATA", metadata.encode(), False), (f"{info}/WHEEL", wheel.encode(), False),
              (f"{info}/top_level.txt", b"kttavix\n", False)]
    record = "\n".join([record_line(name, data) for name, data, _ in files] + [f"{info}/RECORD,,"]) + "\n"
    files.append((f"{info}/RECORD", record.encode(), False))

    os.makedirs(args.output, exist_ok=True)
    target = os.path.join(args.output, f"kttavix-{args.version}-{tag()}.whl")
    with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, executable in files:
            entry = zipfile.ZipInfo(name, STAMP)
            entry.external_attr = (0o100755 if executable else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    os.replace(target + ".part", target)
    print(target)


if __name__ == "__main__":
    main()
