"""Eight Python threads logging through the library at a 4 KiB size limit: every line must be
found exactly once across the log file and its archives. Python schedules its threads unlike
a C host (a switch can fall anywhere between two library calls), which once let a look at the
path taken outside the writer lock empty a freshly rotated file.
Usage: python_threads.py <libquorvasdk.so>"""
import ctypes
import os
import re
import shutil
import sys
import tempfile
import threading

THREADS, LINES = 8, 1500


def main():
    lib = ctypes.CDLL(sys.argv[1])
    lib.QUORVA_FindNextDevInfo.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    folder = tempfile.mkdtemp(prefix="quorva_pylog_")
    try:
        if lib.QUORVA_SetLogToFile(3, folder.encode(), 4096, 5000) != 1:
            print("no log folder")
            return 1
        record = ctypes.create_string_buffer(4096)

        def work(t):
            # Each call logs "Find handle not exist : <handle>" with a handle of its own.
            for i in range(LINES):
                lib.QUORVA_FindNextDevInfo(ctypes.c_void_p(0x100000 + t * 100000 + i), record)

        threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        seen = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), errors="replace") as f:
                for line in f:
                    m = re.search(r"Find handle not exist : (0x[0-9a-f]+)", line)
                    if m:
                        seen[m.group(1)] = seen.get(m.group(1), 0) + 1
        want = {hex(0x100000 + t * 100000 + i) for t in range(THREADS) for i in range(LINES)}
        missing = len(want - set(seen))
        repeated = sum(1 for v in seen.values() if v > 1)
        print("missing %d, repeated %d, of %d lines" % (missing, repeated, len(want)))
        return 0 if missing == 0 and repeated == 0 else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
