#!/usr/bin/python3
"""Figures of tolbek-decode, each side by side with its peer.

A temporary station sends a binary file of random bytes with build/tolbek:
64 MiB as one message and as about 20,000 parts, and 256 MiB the same two
ways. tolbek-decode rebuilds each reply (and the result is compared with the
source); the peer is `base64 -d` on the base64 of the same 64 MiB. The passes
run in turns (peer, one message, parts, and again), and each figure is the
processor time (user + system) of the process: the minimum and the median of
the passes. The ratios are of the medians. The peak memory (maximum resident
set) is measured by /usr/bin/time in a run of its own. A target that is missed is printed as "not
reached"; the script never fails on a figure. The station is removed at the
end.

Usage: decode_bench.py BUILD_DIR [--passes 7] [--mib 64] [--large-mib 256]
Only the standard library of the system's python3 is used.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

TIME = "/usr/bin/time"

CONFIG = (
    "N0OP ;operator\r\n"
    "EXPORT.REQ ;requests\r\n"
    "IMPORT.MSG ;replies\r\n"
    "TEXT\\ ;text area\r\n"
    "BIN\\ ;binary area\r\n"
    "20 ;part size in K\r\n"
    "{max_k} ;largest file in thousands of bytes\r\n"
    "N ;copy to the operator\r\n"
)

# Part sizes: a negative K (40000 read as 16 bits) sends any file as one
# message; K lines of 14 per kilobyte give about 20,000 parts.
ONE_MESSAGE = "40000"


def parts_k(mib):
    lines = mib * 1024 * 1024 * 8 / 6.6 / 71
    return str(max(1, round(lines / 14 / 20000)))


def run(argv, cwd, stdout=subprocess.DEVNULL):
    """Runs a program; returns (status, processor seconds, peak KiB)."""
    proc = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.stderr.write("%s failed (%d): %s\n" % (argv[0], proc.returncode, err))
    return proc.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def count_parts(path):
    """The part end lines of a reply (none is cut by a block edge: lines are short)."""
    count = 0
    rest = b""
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            lines = (rest + block).split(b"\n")
            rest = lines.pop()
            count += sum(1 for line in lines if line.startswith(b"(R95SPLIT - END ["))
    return count


def peak_kib(argv, cwd, work):
    """The maximum resident set of a run, as /usr/bin/time measures it (the
    process alone, from its exec on)."""
    report = os.path.join(work, "time.out")
    subprocess.call([TIME, "-f", "%M", "-o", report] + argv, cwd=cwd,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def write_random(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))


def send(tolbek, station, name, k, reply):
    """The reply of one YD request for name with part size k, kept as reply."""
    with open(os.path.join(station, "EXPORT.REQ"), "wb") as f:
        f.write(("SP REQFIL < N0CALL\r\n%s|%sYD\r\nplease\r\n/EX\r\n" % (name, k)).encode())
    status, _, _ = run([tolbek], station)
    if status != 0:
        sys.exit("tolbek failed on %s" % name)
    os.rename(os.path.join(station, "IMPORT.MSG"), os.path.join(station, reply))


def verdict(value, target, below=True):
    met = value <= target if below else value >= target
    return "met" if met else "not reached"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--passes", type=int, default=7)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--large-mib", type=int, default=256)
    args = parser.parse_args()
    tolbek = os.path.abspath(os.path.join(args.build, "tolbek"))
    decode = os.path.abspath(os.path.join(args.build, "tolbek-decode"))
    base64 = shutil.which("base64")
    if not base64:
        sys.exit("decode_bench.py needs base64 (coreutils)")

    work = tempfile.mkdtemp(prefix="tolbek-decode-bench-")
    try:
        station = os.path.join(work, "station")
        os.makedirs(os.path.join(station, "BIN"))
        os.makedirs(os.path.join(station, "TEXT"))
        with open(os.path.join(station, "TOLBEK.CNF"), "w") as f:
            f.write(CONFIG.format(max_k=(max(args.mib, args.large_mib) + 1) * 1049))
        with open(os.path.join(station, "TOLBEK.HLP"), "w") as f:
            f.write("help\r\n")
        sizes = [("SMALL.BIN", args.mib)]
        if args.large_mib:
            sizes.append(("LARGE.BIN", args.large_mib))
        replies = {}
        for name, mib in sizes:
            write_random(os.path.join(station, "BIN", name), mib)
            for kind, k in (("one message", ONE_MESSAGE), ("parts", parts_k(mib))):
                reply = "%s-%s.MSG" % (name[:-4], "ONE" if kind == "one message" else "PARTS")
                send(tolbek, station, name, k, reply)
                replies[(mib, kind)] = reply
        with open(os.path.join(station, "SMALL.B64"), "wb") as f:
            subprocess.check_call([base64, os.path.join(station, "BIN", "SMALL.BIN")], stdout=f)
        parts = count_parts(os.path.join(station, replies[(args.mib, "parts")]))

        # Every reply rebuilds the source exactly.
        for (mib, kind), reply in replies.items():
            out = os.path.join(work, "check")
            status, _, _ = run([decode, "-f", "-o", out, reply], station)
            name = "SMALL.BIN" if mib == args.mib else "LARGE.BIN"
            same = status == 0 and digest(os.path.join(out, name)) == digest(
                os.path.join(station, "BIN", name))
            if not same:
                sys.exit("tolbek-decode did not rebuild %d MiB (%s)" % (mib, kind))
            shutil.rmtree(out)

        times = {"base64": [], "one message": [], "parts": []}
        out = os.path.join(work, "out")
        for _ in range(args.passes):
            with open(os.path.join(work, "base64.out"), "wb") as f:
                _, t, _ = run([base64, "-d", "SMALL.B64"], station, stdout=f)
            times["base64"].append(t)
            for kind in ("one message", "parts"):
                _, t, _ = run([decode, "-f", "-o", out, replies[(args.mib, kind)]], station)
                times[kind].append(t)
        peaks = {}
        peaks["base64"] = peak_kib([base64, "-d", "SMALL.B64"], station, work)
        for (mib, kind), reply in replies.items():
            peaks[(mib, kind)] = peak_kib([decode, "-f", "-o", out, reply], station, work)

        print("tolbek-decode, %d MiB of random bytes, %d passes in turns, processor time"
              % (args.mib, args.passes))
        print("%-34s %9s %9s %7s %8s  %s" % ("", "min s", "median s", "ratio", "target", ""))
        peer = statistics.median(times["base64"])
        print("%-34s %9.3f %9.3f" % ("base64 -d (the peer)", min(times["base64"]), peer))
        for kind, target in (("one message", 0.7), ("parts", 0.8)):
            label = "one message" if kind == "one message" else "%d parts" % parts
            median = statistics.median(times[kind])
            ratio = median / peer
            print("%-34s %9.3f %9.3f %7.2f %8s  %s" % (
                "tolbek-decode, " + label, min(times[kind]), median, ratio,
                "<= %.1f" % target, verdict(ratio, target)))
        print()
        print("peak memory (maximum resident set)")
        print("%-34s %9d KiB" % ("base64 -d, %d MiB" % args.mib, peaks["base64"]))
        for (mib, kind) in sorted(replies):
            peak = peaks[(mib, kind)]
            target = " (target < 16 MiB: %s)" % verdict(peak, 16 * 1024) if mib != args.mib or \
                not args.large_mib else ""
            print("%-34s %9d KiB%s" % ("tolbek-decode, %d MiB, %s" % (mib, kind), peak, target))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
