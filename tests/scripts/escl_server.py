"""`zrtscan serve` on a free loopback port for the script tests: started,
its URLs read from what it prints, and stopped (by its own process id)."""
import os
import re
import signal
import subprocess
import tempfile
import threading
import urllib.request

WATCHDOG_SECONDS = 120


class Served:
    def __init__(self, tool, device="sim", extra=(), wrapper=()):
        self.wrapped = bool(wrapper)
        self.process = subprocess.Popen([*wrapper, tool, "--device", device, "serve", "--listen", "127.0.0.1:0",
                                         *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.urls = []
        # Its first lines name the scanners; the watchdog ends a server that never says.
        timer = threading.Timer(WATCHDOG_SECONDS, self.process.kill)
        timer.start()
        for line in self.process.stdout:
            match = re.search(r"at (http://127\.0\.0\.1:\d+/)eSCL", line)
            if match:
                self.urls.append(match.group(1))
            if len(self.urls) == (1 if "--no-film" in extra else 2):
                break
        timer.cancel()
        if not self.urls:
            raise RuntimeError("zrtscan serve did not start: " + self.process.stderr.read())

    def stop(self):
        """Stops the server as a service manager would; returns its exit status and standard error.
        Under a wrapper (/usr/bin/time) the signal goes to the server itself, so that the wrapper
        sees it end and reports."""
        if self.wrapped:
            pid = self.process.pid
            with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
                for child in children.read().split():
                    os.kill(int(child), signal.SIGTERM)
        else:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(WATCHDOG_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.returncode, self.process.stderr.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.stop()


def sanitized(tool):
    """Whether `tool` is a sanitizer build: about ten times slower, and its shadow memory makes
    resident sizes meaningless."""
    libraries = subprocess.run(["ldd", tool], capture_output=True, text=True, check=True).stdout
    return re.search(r"lib(a|t|ub)san", libraries) is not None


class Measured(Served):
    """Served under /usr/bin/time -v: once stopped, peak_mib() is the server's peak resident size."""

    def __init__(self, tool, device="sim", extra=()):
        self.report = tempfile.NamedTemporaryFile(prefix="serve-time-", suffix=".txt")
        super().__init__(tool, device, extra, ["/usr/bin/time", "-v", "-o", self.report.name])

    def peak_mib(self):
        with open(self.report.name) as report:
            kib = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read()).group(1)
        return int(kib) / 1024


def read_page(url, timeout):
    """Reads a page from `url` a MiB at a time without keeping it: its size, and its last 16 bytes
    (a PNG's end)."""
    size, tail = 0, b""
    with urllib.request.urlopen(url, timeout=timeout) as page:
        while True:
            block = page.read(1 << 20)
            if not block:
                break
            size += len(block)
            tail = (tail + block)[-16:]
    return size, tail
