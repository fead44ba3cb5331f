"""Prints the SDK / floor comparison of bench/run.sh as a markdown table (reads the JSON of
Google Benchmark). Ratios are of one run, each case taken at its best repetition."""
import json
import re
import sys

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(path):
    """Per case the best repetition: least time and most throughput. On a shared machine the
    other load only ever slows a repetition down."""
    rows = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("error_occurred") or b.get("run_type") == "aggregate":
                continue
            name = re.sub(r"/real_time", "", b["name"])
            best = rows.get(name)
            if best is None or seconds(b) < seconds(best):
                rows[name] = b
    return rows


def seconds(b):
    return b["real_time"] * UNIT[b["time_unit"]]


def fmt_time(s):
    if s >= 1e-3:
        return "%.2f ms" % (s * 1e3)
    if s >= 1e-6:
        return "%.1f µs" % (s * 1e6)
    return "%.2f ns" % (s * 1e9)


def main():
    rows = load(sys.argv[1])
    out = ["| case | SDK | floor | SDK / floor |", "|---|---:|---:|---:|"]

    def time_row(label, sdk, floor):
        if sdk in rows and floor in rows:
            a, b = seconds(rows[sdk]), seconds(rows[floor])
            out.append("| %s | %s | %s | %.2f × the time |" % (label, fmt_time(a), fmt_time(b), a / b))

    def rate_row(label, sdk, floor):
        if sdk in rows and floor in rows:
            a, b = rows[sdk]["items_per_second"], rows[floor]["items_per_second"]
            out.append("| %s | %.0f req/s | %.0f req/s | %.2f of the throughput |" % (label, a, b, a / b))

    time_row("3-device list (Find, drain, Close), 1 thread", "Cmp/list:3/sdk", "Cmp/list:3/bare")
    time_row("10 000-device list, 1 thread", "Cmp/list:10000/sdk", "Cmp/list:10000/bare")
    for t in (1, 4, 16):
        rate_row("3-device list, %d threads on one login" % t, "Cmp/list:3/one_login/threads:%d" % t,
                 "Cmp/list:3/bare_threads/threads:%d" % t)
        rate_row("3-device list, %d threads, one login each" % t, "Cmp/list:3/login_per_thread/threads:%d" % t,
                 "Cmp/list:3/bare_threads/threads:%d" % t)
    rate_row("3-device list, 16 threads on one login, writing off", "Cmp/list:3/one_login_unlogged/threads:16",
             "Cmp/list:3/bare_threads/threads:16")
    rate_row("3-device list, 16 threads, one login each, writing off",
             "Cmp/list:3/login_per_thread_unlogged/threads:16", "Cmp/list:3/bare_threads/threads:16")
    rate_row("NAT information, 16 threads", "Cmp/nat/sdk/threads:16", "Cmp/nat/bare/threads:16")
    time_row("written log line (floor: fprintf + fflush)", "Cmp/log/written", "Cmp/log/fprintf_fflush")
    time_row("written log line (floor: access + fprintf + fflush)", "Cmp/log/written",
             "Cmp/log/access_fprintf_fflush")
    if "Cmp/log/dropped" in rows:
        out.append("| dropped log line | %s | | |" % fmt_time(seconds(rows["Cmp/log/dropped"])))
    print("\n".join(out))


main()
