#!/usr/bin/env python3
"""Prints every device of an account with its state, and fetches the web page of the
online ones over a direct connection.

    python3 fleet_report.py http://127.0.0.1:41233 alice alice-pass [--log DIR]
"""

import argparse
import sys
import tempfile
import urllib.request

import quorvasdk


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("url")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--log", default=tempfile.gettempdir() + "/quorva-log")
    args = parser.parse_args()

    with quorvasdk.Sdk(log_path=args.log) as sdk:
        try:
            cloud = sdk.login(args.url, args.user, args.password)
        except quorvasdk.QuorvaError as err:
            print(f"login failed: {err.name} ({err.code}) {err.text}", file=sys.stderr)
            return 1
        with cloud:
            for dev in cloud.devices():
                state = "online" if dev.online else "offline"
                line = f"{dev.dev_user_name:<16} {dev.dev_sn:<14} {state:<8} {dev.dev_name}"
                if dev.online:
                    try:
                        with cloud.connect(dev.dev_user_name, quorvasdk.ConnectMode.NAT) as conn:
                            url = f"http://{conn.host}:{conn.http_port}/"
                            size = len(urllib.request.urlopen(url, timeout=10).read())
                            line += f"  page {size} bytes via {conn.mode.name}"
                    except (quorvasdk.QuorvaError, OSError) as err:
                        line += f"  not reachable: {err}"
                print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
