#!/usr/bin/python3
"""Whole-run figures of tolbek: real stations in a temporary directory.

First the targets: each figure beside its peer, measured in passes taken in
turns (minimum and median printed), with "not reached" where a target is
missed: 10,000 exact-name text requests beside xargs cat of the same files
and their system calls (strace -c -f), the same requests against a million
files and the peak memory there, a whole-area listing of 100,000 files
beside a C loop of readdir and fstatat (bench/list_peer.c), and a whole
binary request beside base64 FILE > OUT.

Then, for each area size (100, 10,000 and 100,000 files in each of the text and the
binary area) the script makes a station, runs tolbek under /usr/bin/time -v on
a request file of 10,000 mixed requests, then on request files of one kind
each, and prints the time per request and the peak memory. Then it sends a
256 MiB binary file from a station whose maximum size is raised, and decodes
the reply to check it, and lists the members of a sparse 5 GB ZIP64 archive.
Every station is removed afterwards.

Usage: whole_run.py BUILD_DIR [--sizes 100,10000,100000] [--requests 10000]
                              [--per-kind 10000] [--large-mib 256]
                              [--passes 5] [--million 1000000] [--target-mib 64]
                              [--only-targets]
Only the standard library of the system's python3 is used.
"""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

TIME = "/usr/bin/time"

CONFIG = (
    "N0OP ;operator\r\n"
    "EXPORT.REQ ;requests\r\n"
    "IMPORT.MSG ;replies\r\n"
    "FILES\\TEXT\\ ;text area\r\n"
    "FILES\\BIN\\ ;binary area\r\n"
    "{part_k} ;part size in K\r\n"
    "{max_k} ;largest file in thousands of bytes\r\n"
    "N ;copy to the operator\r\n"
)

HELP = "".join(
    "Line %02d of the help: NAME|D sends a text file, NAME|YD a binary one.\r\n" % i
    for i in range(12))

# The kinds of the request mix and their shares of it.
MIX = [
    ("text exact", 35),
    ("binary exact", 20),
    ("wildcard file", 10),
    ("listing", 10),
    ("listing /D", 8),
    ("listing /V", 7),
    ("command error", 10),
]
WHOLE_AREA = "whole-area listing"
# Whole-area listings in the mixed request file (their replies are huge).
WHOLE_AREA_IN_MIX = 2
SENDERS = ["KA1XYZ", "DL1ABC", "W1ABC", "G4XYZ", "VK2DEF", "JA1GHI"]


def bin_name(i):
    """Every eighth file of the binary area is a ZIP archive."""
    return "b%05d.%s" % (i, "zip" if i % 8 == 0 else "bin")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_pool(pool, rng):
    """Source files of a few sizes and dates; the areas hold hard links to
    them, so that 100,000 files cost no disk space of their own."""
    os.makedirs(pool)
    texts, bins = [], []
    for k, size in enumerate([300, 800, 1500, 2500, 4000, 6000, 9000, 12000]):
        line = b"QSO %02d 14.074 FT8 -12 dB: a line of the station's log\r\n" % k
        p = os.path.join(pool, "text%d" % k)
        write(p, (line * (size // len(line) + 1))[:size])
        stamp = time.mktime((2023, 1 + k, 10 + k, 12, 0, 0, 0, 0, -1))
        os.utime(p, (stamp, stamp))
        texts.append(p)
    for k, size in enumerate([700, 2000, 5000, 11000]):
        p = os.path.join(pool, "bin%d" % k)
        write(p, rng.randbytes(size))
        stamp = time.mktime((2024, 2 + k, 5, 12, 0, 0, 0, 0, -1))
        os.utime(p, (stamp, stamp))
        bins.append(p)
    z = os.path.join(pool, "zip")
    with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("README.TXT", "read me\r\n" * 40)
        archive.writestr("TOOL.EXE", rng.randbytes(3000))
        archive.writestr("DOC/MANUAL.TXT", "manual\r\n" * 300)
    return texts, bins, z


# Hard links one source file may have (ext4 allows 65,000).
LINKS_PER_SOURCE = 60000


class Linker:
    """Hard links to the pool's files; a source that has as many links as
    the file system allows is copied, and the copy takes the next links."""

    def __init__(self):
        self.current = {}  # source -> (copy in use, copies made, its links)

    def link(self, source, target):
        copy, copies, links = self.current.get(source, (source, 0, 0))
        if links >= LINKS_PER_SOURCE:
            copies += 1
            copy = "%s.%d" % (source, copies)
            shutil.copy2(source, copy)
            links = 0
        os.link(copy, target)
        self.current[source] = (copy, copies, links + 1)


def make_station(root, files, max_k, rng, bin_files=None, part_k=20):
    """A station with files names in the text area and bin_files (files
    when not given) in the binary area."""
    if bin_files is None:
        bin_files = files
    os.makedirs(root)
    write(os.path.join(root, "TOLBEK.CNF"), CONFIG.format(max_k=max_k, part_k=part_k).encode())
    write(os.path.join(root, "TOLBEK.HLP"), HELP.encode())
    text_dir = os.path.join(root, "files", "text")
    bin_dir = os.path.join(root, "files", "bin")
    os.makedirs(text_dir)
    os.makedirs(bin_dir)
    if files or bin_files:
        texts, bins, z = make_pool(os.path.join(root, "pool"), rng)
        linker = Linker()
        for i in range(files):
            linker.link(texts[i % len(texts)], os.path.join(text_dir, "t%05d.txt" % i))
        for i in range(bin_files):
            src = z if i % 8 == 0 else bins[i % len(bins)]
            linker.link(src, os.path.join(bin_dir, bin_name(i)))
    return text_dir, bin_dir


def wait_until_settled(dirs):
    """An area is served from the directory cache once it has not changed
    for two seconds, as between uploads; the run starts after that."""
    newest = max(os.stat(d).st_mtime for d in dirs)
    delay = newest + 3.0 - time.time()
    if delay > 0:
        time.sleep(delay)


def title(kind, files, rng):
    i = rng.randrange(files)
    group = rng.randrange(max(1, files // 10))  # ten names share its four digits
    if kind == "text exact":
        return "T%05d.TXT|D" % i
    if kind == "binary exact":
        return bin_name(i).upper() + "|YD"
    if kind == "wildcard file":
        return ("T%04d?.TXT|D" if rng.random() < 0.5 else "B%04d?.BIN|YD") % group
    if kind == "listing":
        return "T%04d?.*|W" % group
    if kind == "listing /D":
        return "B%04d?.*|230601YW/D" % group
    if kind == "listing /V":
        return "B%04d?.*|YW/V" % group
    if kind == "command error":
        return rng.choice(["HELP ME PLEASE", "T%05d.TXT|X" % i, "T%05d.TXT|1234567D" % i])
    if kind == WHOLE_AREA:
        return rng.choice(["*.*|W", "*.*|230601YW/D"])
    raise ValueError(kind)


def request_file(titles, rng):
    out = []
    for t in titles:
        out.append("SP REQFIL < %s\r\n%s\r\nThank you, 73.\r\n/EX\r\n" % (rng.choice(SENDERS), t))
    return "".join(out).encode()


def mixed_titles(count, files, rng):
    kinds = [k for k, share in MIX for _ in range(share)]
    titles = [title(rng.choice(kinds), files, rng) for _ in range(count - WHOLE_AREA_IN_MIX)]
    for n in range(WHOLE_AREA_IN_MIX):
        titles.insert((n + 1) * len(titles) // (WHOLE_AREA_IN_MIX + 1), title(WHOLE_AREA, files, rng))
    return titles


def run_tolbek(tolbek, station, requests, label):
    """Runs tolbek once on the request file; returns seconds, peak KiB and
    the reply bytes. Stops the script when a request went unanswered."""
    for name in ("IMPORT.MSG", "ZIPLZH.LST"):
        try:
            os.remove(os.path.join(station, name))
        except FileNotFoundError:
            pass
    write(os.path.join(station, "EXPORT.REQ"), requests)
    expected = requests.count(b"\r\n/EX\r\n")
    report = os.path.join(station, "..", "time-report")
    # Writes of earlier runs (and of the station itself) go to the disk
    # first, so that they do not slow this run down.
    os.sync()
    env = dict(os.environ, TOLBEK_DATE="2024-12-21")
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        status = subprocess.call([TIME, "-v", "-o", report, tolbek], cwd=station, stdout=null,
                                 env=env)
    seconds = time.perf_counter() - start
    with open(report) as f:
        text = f.read()
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    inner = re.search(r"Exit status: (\d+)", text)
    reply = os.path.join(station, "IMPORT.MSG")
    with open(reply, "rb") as f:
        body = f.read()
    messages = body.count(b"\r\n/EX\r\n")
    if status != 0 or (inner and inner.group(1) != "0") or messages < expected or \
            os.path.exists(os.path.join(station, "EXPORT.REQ")):
        sys.exit("%s: exit status %s, %d messages for %d requests" %
                 (label, inner.group(1) if inner else status, messages, expected))
    return seconds, peak, len(body)


def fmt_ms(seconds, count):
    return "%.3f" % (seconds * 1000.0 / count)


def area_runs(tolbek, work, sizes, count, per_kind, rng):
    rows = []
    kinds = [k for k, _ in MIX] + [WHOLE_AREA]
    by_kind = {k: [] for k in kinds}
    for files in sizes:
        station = os.path.join(work, "station-%d" % files)
        made = time.perf_counter()
        dirs = make_station(station, files, 300, rng)
        made = time.perf_counter() - made
        wait_until_settled(dirs)
        # A short run first brings the station into the caches, as the
        # previous night's run has on a real station.
        run_tolbek(tolbek, station, request_file(mixed_titles(200, files, rng), rng),
                   "warm-up at %d files" % files)
        seconds, peak, size = run_tolbek(tolbek, station,
                                         request_file(mixed_titles(count, files, rng), rng),
                                         "mix at %d files" % files)
        rows.append((files, seconds, peak, size, made))
        print("  %7d files: %d requests in %.2f s (station made in %.1f s)" %
              (files, count, seconds, made), flush=True)
        for kind in kinds:
            n = 3 if kind == WHOLE_AREA else per_kind
            s, p, b = run_tolbek(tolbek, station,
                                 request_file([title(kind, files, rng) for _ in range(n)], rng),
                                 "%s at %d files" % (kind, files))
            by_kind[kind].append((s, n, p, b))
        shutil.rmtree(station)
    return rows, by_kind


def large_file(tolbek, decode, work, mib, rng):
    station = os.path.join(work, "station-large")
    make_station(station, 0, 300000, rng)  # 300,000,000 bytes at most
    big = os.path.join(station, "files", "bin", "big.bin")
    with open(big, "wb") as f:
        for _ in range(mib):
            f.write(rng.randbytes(1 << 20))
    seconds, peak, size = run_tolbek(tolbek, station, request_file(["BIG.BIN|YD"], rng),
                                     "large file")
    checked = "not checked (no tolbek-decode)"
    if os.path.exists(decode):
        out = os.path.join(station, "received")
        os.makedirs(out)
        start = time.perf_counter()
        subprocess.call([decode, "-o", out, "IMPORT.MSG"], cwd=station, stdout=subprocess.DEVNULL)
        took = time.perf_counter() - start
        got = os.path.join(out, "BIG.BIN")
        same = os.path.exists(got) and subprocess.call(["cmp", "-s", got, big]) == 0
        checked = ("decoded and equal to the source (decode %.1f s)" % took) if same \
            else "DECODED FILE DIFFERS"
        if not same:
            print("  large file:", checked)
            sys.exit(1)
    shutil.rmtree(station)
    return seconds, peak, size, checked


def write_huge_zip(path):
    """A sparse ZIP64 archive of 5 GB: BIG.DAT (5,000,000,000 stored zero
    bytes, its sizes in a data descriptor), then SMALL.TXT beyond 4 GB, the
    central directory with ZIP64 fields and the ZIP64 end records."""
    big, unknown = 5000000000, 0xFFFFFFFF
    date = ((2026 - 1980) << 9) | (12 << 5) | 23

    def pack(fmt, *values):
        return struct.pack("<" + fmt, *values)

    local = (b"PK\3\4" + pack("HHHHHIIIHH", 45, 8, 0, 0, date, 0, unknown, unknown, 7, 20) +
             b"BIG.DAT" + pack("HHQQ", 1, 16, 0, 0))
    tail = b"PK\7\x08" + pack("IQQ", 0, big, big)
    small = len(local) + big + len(tail)
    tail += b"PK\3\4" + pack("HHHHHIIIHH", 10, 0, 0, 0, date, 0, 5, 5, 9, 0) + b"SMALL.TXTsmall"
    start = len(local) + big + len(tail)
    central = (b"PK\1\2" + pack("HHHHHHIIIHHHHHII", 45, 45, 8, 0, 0, date, 0, unknown, unknown,
                                  7, 20, 0, 0, 0, 0, 0) + b"BIG.DAT" + pack("HHQQ", 1, 16, big, big))
    central += (b"PK\1\2" + pack("HHHHHHIIIHHHHHII", 45, 45, 0, 0, 0, date, 0, 5, 5, 9, 12, 0, 0,
                                   0, 0, unknown) + b"SMALL.TXT" + pack("HHQ", 1, 8, small))
    tail += (central + b"PK\6\6" + pack("QHHIIQQQQ", 44, 45, 45, 0, 0, 2, 2, len(central), start) +
             b"PK\6\7" + pack("IQI", 0, start + len(central), 1) +
             b"PK\5\6" + pack("HHHHIIH", 0, 0, 2, 2, len(central), unknown, 0))
    with open(path, "wb") as f:
        f.write(local)
        f.seek(len(local) + big)
        f.write(tail)


def huge_zip(tolbek, work, rng, count):
    """Lists the members of a sparse 5 GB ZIP64 archive count times."""
    station = os.path.join(work, "station-huge-zip")
    make_station(station, 0, 300, rng)
    write_huge_zip(os.path.join(station, "files", "bin", "huge.zip"))
    seconds, peak, _ = run_tolbek(tolbek, station, request_file(["*.ZIP|YW/V"] * count, rng),
                                  "huge ZIP")
    with open(os.path.join(station, "IMPORT.MSG"), "rb") as f:
        if f.read().count(b"SMALL.TXT") != count:
            sys.exit("huge ZIP: the member after 4 GB is not listed")
    shutil.rmtree(station)
    return seconds, peak


# ---- Targets: each figure beside its peer, measured in interleaved passes ----

STRACE = "/usr/bin/strace"


def timed(command, cwd):
    """Seconds that one run of a shell command takes."""
    start = time.perf_counter()
    status = subprocess.call(command, cwd=cwd, shell=True, stdout=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if status != 0:
        sys.exit("%s: exit status %d" % (command, status))
    return took


def interleaved(ours, peer, passes):
    """Runs ours and peer in turns (the order swapped every pass) and
    returns the seconds of each, so that a busy machine slows both alike."""
    a, b = [], []
    for n in range(passes):
        if n % 2 == 0:
            a.append(ours())
            b.append(peer())
        else:
            b.append(peer())
            a.append(ours())
    return a, b


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


class Figures:
    """The table of targets: a figure, its peer, the ratios, the target."""

    def __init__(self):
        self.rows = []

    def ratio(self, what, ours, peer, target, unit="s"):
        r_min = min(ours) / min(peer)
        r_med = median(ours) / median(peer)
        self.rows.append((what, "%.3f / %.3f" % (min(ours), median(ours)),
                          "%.3f / %.3f" % (min(peer), median(peer)),
                          "%.2f / %.2f" % (r_min, r_med),
                          "" if target is None else "<= %.1fx" % target,
                          None if target is None else r_min <= target))
        self.show(self.rows[-1])

    def value(self, what, got, target, limit, fmt="%.1f"):
        self.rows.append((what, fmt % got, "", "", target, got <= limit))
        self.show(self.rows[-1])

    @staticmethod
    def show(row):
        what, ours, peer, ratio, target, met = row
        print("  %-58s %-17s %-17s %-13s %-10s %s" %
              (what, ours, peer, ratio, target,
               "(beside it)" if met is None else "reached" if met else "not reached"),
              flush=True)

    @staticmethod
    def head():
        print("  %-58s %-17s %-17s %-13s %-10s %s" %
              ("figure", "ours min / med", "peer min / med", "ratio", "target", ""))


def exact_requests(files, count, rng):
    """count exact-name text requests for files of the text area; the host
    paths of the files they name, in the same order."""
    picks = [rng.randrange(files) for _ in range(count)]
    titles = ["T%05d.TXT|D" % i for i in picks]
    paths = ["files/text/t%05d.txt" % i for i in picks]
    return request_file(titles, rng), "\n".join(paths) + "\n"


def tolbek_seconds(tolbek, station, requests):
    return lambda: run_tolbek(tolbek, station, requests, "targets")[0]


def syscalls_per_request(tolbek, station, requests, count):
    """System calls of one whole run under strace -c -f, per request."""
    if not os.access(STRACE, os.X_OK):
        return None
    for name in ("IMPORT.MSG",):
        if os.path.exists(os.path.join(station, name)):
            os.remove(os.path.join(station, name))
    write(os.path.join(station, "EXPORT.REQ"), requests)
    out = os.path.join(station, "..", "strace-report")
    subprocess.call([STRACE, "-c", "-f", "-o", out, tolbek], cwd=station,
                    stdout=subprocess.DEVNULL, env=dict(os.environ, TOLBEK_DATE="2024-12-21"))
    with open(out) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3 if len(fields) >= 6 else 2]) / count
    return None


def targets(tolbek, work, rng, passes, million, large_mib, only=None):
    """only: the names of the figures to take (requests, million, listing,
    yd); all of them when None. The million figure takes the requests too."""
    def wanted(name):
        return only is None or name in only or (name == "requests" and "million" in only)

    figures = Figures()
    print()
    print("== Targets: each figure beside its peer, %d passes in turns; seconds as minimum / "
          "median ==" % passes, flush=True)
    figures.head()

    if wanted("requests"):
        # Exact-name text requests against a small area, beside xargs cat.
        count = 10000
        small = os.path.join(work, "targets-100")
        make_station(small, 100, 300, rng, bin_files=0)
        wait_until_settled([os.path.join(small, "files", "text"), small])
        requests, paths = exact_requests(100, count, rng)
        write(os.path.join(small, "paths"), paths.encode())
        run_tolbek(tolbek, small, requests, "warm-up")
        ours_small, peer = interleaved(tolbek_seconds(tolbek, small, requests),
                                       lambda: timed("xargs cat < paths > cat-out", small), passes)
        figures.ratio("10,000 exact-name text requests vs xargs cat", ours_small, peer, 3.0)
        calls = syscalls_per_request(tolbek, small, requests, count)
        if calls is None:
            print("  (system calls not counted: %s is missing)" % STRACE)
        else:
            figures.value("system calls per exact-name text request", calls, "<= 15", 15)

        # The same requests against a million files.
        if million > 0 and wanted("million"):
            big = os.path.join(work, "targets-million")
            made = time.perf_counter()
            make_station(big, million, 300, rng, bin_files=0)
            print("  (%d files made in %.0f s)" % (million, time.perf_counter() - made), flush=True)
            wait_until_settled([os.path.join(big, "files", "text"), big])
            run_tolbek(tolbek, big, requests, "warm-up")
            ours_big, ours_again = interleaved(tolbek_seconds(tolbek, big, requests),
                                               tolbek_seconds(tolbek, small, requests), passes)
            figures.ratio("the same at %d files vs at 100 files" % million, ours_big, ours_again, 1.5)
            peak = run_tolbek(tolbek, big, requests, "peak memory")[1]
            figures.value("peak memory KiB at %d files" % million, peak, "< 16384", 16383, "%d")
            shutil.rmtree(big)
        shutil.rmtree(small)

    # A whole-area listing of 100,000 files, beside readdir and fstatat.
    peer_bin = os.path.join(work, "list_peer")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "list_peer.c")
    if wanted("listing") and subprocess.call(["cc", "-O2", "-o", peer_bin, source]) == 0:
        listed = os.path.join(work, "targets-listing")
        make_station(listed, 100000, 300, rng, bin_files=0)
        wait_until_settled([os.path.join(listed, "files", "text"), listed])
        listing = request_file(["*.*|W"], rng)
        run_tolbek(tolbek, listed, listing, "warm-up")
        ours, peer = interleaved(tolbek_seconds(tolbek, listed, listing),
                                 lambda: timed("%s files/text" % peer_bin, listed), passes)
        figures.ratio("whole-area listing of 100,000 files vs readdir+fstatat", ours, peer, 1.2)
        shutil.rmtree(listed)

    # A whole binary request, in one message and in 20 K parts, beside base64.
    if large_mib > 0 and wanted("yd"):
        for part_k, target, what in ((0, 0.9, "one message"), (20, 1.1, "20 K parts")):
            station = os.path.join(work, "targets-yd-%d" % part_k)
            make_station(station, 0, 300000, rng, bin_files=0, part_k=part_k)
            big = os.path.join(station, "files", "bin", "big.bin")
            with open(big, "wb") as f:
                for _ in range(large_mib):
                    f.write(rng.randbytes(1 << 20))
            yd = request_file(["BIG.BIN|YD"], rng)
            run_tolbek(tolbek, station, yd, "warm-up")
            ours, peer = interleaved(tolbek_seconds(tolbek, station, yd),
                                     lambda: timed("base64 files/bin/big.bin > b64-out", station),
                                     passes)
            figures.ratio("YD request of %d MiB, %s, vs base64 FILE > OUT" % (large_mib, what),
                          ours, peer, target)
            # The server puts its replies on disk before the request file
            # goes; the same peer with its output put on disk too.
            ours, peer = interleaved(tolbek_seconds(tolbek, station, yd),
                                     lambda: timed("base64 files/bin/big.bin > b64-out && "
                                                   "sync b64-out .", station),
                                     passes)
            figures.ratio("  the same vs base64 FILE > OUT; sync OUT .", ours, peer, None)
            shutil.rmtree(station)
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--sizes", default="100,10000,100000")
    ap.add_argument("--requests", type=int, default=10000)
    ap.add_argument("--per-kind", type=int, default=10000)
    ap.add_argument("--large-mib", type=int, default=256)
    ap.add_argument("--passes", type=int, default=5)
    ap.add_argument("--million", type=int, default=1000000)
    ap.add_argument("--target-mib", type=int, default=64)
    ap.add_argument("--only-targets", action="store_true")
    ap.add_argument("--figures", default=None,
                    help="targets to take, comma-separated: requests, million, listing, yd")
    args = ap.parse_args()
    tolbek = os.path.abspath(os.path.join(args.build, "tolbek"))
    decode = os.path.abspath(os.path.join(args.build, "tolbek-decode"))
    if not os.access(TIME, os.X_OK):
        sys.exit("%s is missing: apt-get install time" % TIME)
    sizes = [int(s) for s in args.sizes.split(",") if s]
    rng = random.Random(20241221)
    work = tempfile.mkdtemp(prefix="tolbek-whole-run-")
    try:
        only = set(args.figures.split(",")) if args.figures else None
        targets(tolbek, work, rng, args.passes, args.million, args.target_mib, only)
        if args.only_targets:
            return
        print()
        print("== Whole run: %d requests, a mix of exact text and binary names, wildcard requests,"
              % args.requests)
        print("   listings with and without /D and /V, command errors, %d whole-area listings ==" %
              WHOLE_AREA_IN_MIX, flush=True)
        rows, by_kind = area_runs(tolbek, work, sizes, args.requests, args.per_kind, rng)
        print()
        print("%-24s" % "files in each area" + "".join("%12d" % r[0] for r in rows))
        print("%-24s" % "ms per request (mix)" +
              "".join("%12s" % fmt_ms(r[1], args.requests) for r in rows))
        print("%-24s" % "peak memory KiB (mix)" + "".join("%12d" % r[2] for r in rows))
        print("%-24s" % "reply file MB (mix)" + "".join("%12.1f" % (r[3] / 1e6) for r in rows))
        print()
        print("ms per request by kind (%d requests each, 3 whole-area listings):" % args.per_kind)
        for kind, runs in by_kind.items():
            print("  %-22s" % kind + "".join("%12s" % fmt_ms(s, n) for s, n, _, _ in runs))
        print("  %-22s" % "peak memory KiB (max)" +
              "".join("%12d" % max(runs[i][2] for runs in by_kind.values())
                      for i in range(len(rows))))
        if len(rows) > 1:
            print()
            print("time per request at %d files / at %d files:" % (rows[-1][0], rows[0][0]))
            for kind in ("text exact", "binary exact"):
                runs = by_kind[kind]
                print("  %-22s%12.2f" % (kind, runs[-1][0] / runs[-1][1] / (runs[0][0] / runs[0][1])))
            exact = [sum(by_kind[k][i][0] for k in ("text exact", "binary exact"))
                     for i in range(len(rows))]
            print("  %-22s%12.2f  (target <= 1.5)" % ("exact names together", exact[-1] / exact[0]))
            print("  %-22s%12.2f" % ("mix", rows[-1][1] / rows[0][1]))
        peak_all = max([r[2] for r in rows] + [p for runs in by_kind.values() for _, _, p, _ in runs])
        if args.large_mib > 0:
            print()
            print("== Large file: %d MiB of random bytes, BIG.BIN|YD (20 K parts) ==" %
                  args.large_mib, flush=True)
            s, p, b, checked = large_file(tolbek, decode, work, args.large_mib, rng)
            peak_all = max(peak_all, p)
            print("  encoded and sent in %.2f s (%.1f MB/s of source), peak memory %d KiB, "
                  "reply %.1f MB, %s" % (s, args.large_mib * 1.048576 / s, p, b / 1e6, checked))
        print()
        print("== Huge ZIP: a sparse 5 GB ZIP64 archive whose first member has a data "
              "descriptor, *.ZIP|YW/V ==", flush=True)
        s, p = huge_zip(tolbek, work, rng, 100)
        peak_all = max(peak_all, p)
        print("  %s ms per listing (100 listings), peak memory %d KiB" % (fmt_ms(s, 100), p))
        print()
        print("peak memory of every run: %d KiB (target < 16384 KiB)" % peak_all)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
