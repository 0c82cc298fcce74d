"""Reads the launcher-entry signals (com.canonical.Unity.LauncherEntry "Update") of the session
bus, as dbus-monitor prints them: the application URI, the badge count and the badged icon."""

import re
import subprocess

_SIGNAL = "member=Update"


class LauncherEntryMonitor:
    def __init__(self, env, path):
        self.path = path
        self.out = open(path, "w")
        self.proc = subprocess.Popen(
            ["dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
            env=env, stdout=self.out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def updates(self):
        """Every Update seen so far: dicts with "uri", "count" and "png" (bytes)."""
        self.out.flush()
        with open(self.path) as f:
            text = f.read()
        found = []
        for block in text.split("signal time=")[1:]:
            if _SIGNAL not in block.splitlines()[0]:
                continue
            uri = re.search(r'string "(application://[^"]*)"', block)
            count = re.search(r'string "count"\s+variant\s+int64 (\d+)', block)
            png = re.search(r'string "x-tamarack-badged-icon"\s+variant\s+array of bytes \[([0-9a-f\s]*)\]', block)
            if not (uri and count and png):
                continue  # still being written
            found.append({"uri": uri.group(1), "count": int(count.group(1)),
                          "png": bytes(int(b, 16) for b in png.group(1).split())})
        return found

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.out.close()
