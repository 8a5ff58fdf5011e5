"""Drives the real program through WebKitGTK's WebDriver.

WebKitWebDriver starts the program with exactly the arguments of the
"webkitgtk:browserOptions" capability, so every session passes --automation
itself. Each ProgramSession gets its own data and config folders so runs do
not see each other's settings.
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BUILD_DIR = os.environ.get("VERNEL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROGRAM = os.path.abspath(os.path.join(BUILD_DIR, "vernel"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """A WebKitWebDriver process and one session on it."""

    def __init__(self, env, args=("--automation",), timeout=90):
        self.port = free_port()
        self.log = tempfile.NamedTemporaryFile(prefix="webdriver-", suffix=".log", delete=False)
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.base = f"http://127.0.0.1:{self.port}"
        self._wait_ready(timeout)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": PROGRAM, "args": list(args)}}}}
        reply = self._call("POST", "/session", caps, timeout=timeout)
        self.session = reply["sessionId"]

    def _wait_ready(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                self._call("GET", "/status", timeout=2)
                return
            except (OSError, WebDriverError):
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def _call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                payload = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            raise WebDriverError(json.dumps(payload.get("value", payload)))
        return payload.get("value") if isinstance(payload, dict) else payload

    def cmd(self, method, path, body=None, timeout=30):
        reply = self._call(method, f"/session/{self.session}{path}", body, timeout)
        return reply

    def execute(self, script, *args, timeout=30):
        """Runs an async script: the last argument is the callback."""
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def execute_sync(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def invoke(self, command, args=None, timeout=30):
        """Calls window.__shell.invoke in the page; returns ("ok", value) or ("err", value)."""
        script = """
          const done = arguments[arguments.length - 1];
          window.__shell.invoke(arguments[0], arguments[1])
            .then(v => done(['ok', v]), e => done(['err', e]));
        """
        status, value = self.execute(script, command, {} if args is None else args, timeout=timeout)
        return status, value

    def wait_for(self, script, timeout=15, interval=0.1):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.execute_sync(script)
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(interval)
        raise AssertionError(f"condition not met: {script!r} (last: {last!r})")

    def window_handles(self):
        return self.cmd("GET", "/window/handles")

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.session}", timeout=10)
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()
        # The next test's program must not find this one still owning the application id.
        deadline = time.monotonic() + 10
        while pids_of("vernel") and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in pids_of("vernel"):
            try:
                os.kill(pid, 9)
            except OSError:
                pass


class ProgramEnv:
    """A private home for one program run: data, config and cache folders."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vernel-e2e-")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        })

    @property
    def data_dir(self):
        return os.path.join(self.home, "data", "app.vernel")

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


def pids_of(name):
    out = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True).stdout.split()
    return [int(p) for p in out]


def x_window_ids(name):
    """X window ids whose name is exactly `name` (visible or not)."""
    r = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True)
    return [int(w) for w in r.stdout.split()]


def x_window_geometry(wid):
    r = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True)
    info = {}
    for line in r.stdout.splitlines():
        line = line.strip()
        if ":" in line:
            k, v = line.split(":", 1)
            info[k.strip()] = v.strip()
    return info


def main_window_id(timeout=10):
    """The X window of the main window (named ВЕРНЕЛ, 640 x 560), or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for wid in x_window_ids("ВЕРНЕЛ"):
            info = x_window_geometry(wid)
            if info.get("Width") == "640" and info.get("Height") == "560":
                return wid
        time.sleep(0.1)
    return None


def map_state(wid):
    return x_window_geometry(wid).get("Map State")


def wait_map_state(wid, state, timeout=10):
    """Waits until the window's map state is `state` ("IsViewable", "IsUnMapped")."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if map_state(wid) == state:
            return True
        time.sleep(0.1)
    return False
