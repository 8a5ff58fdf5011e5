"""Starts the test service as a child process and drives its control API.

Standard library only. Every wait is bounded.

    with TestService.start() as svc:
        svc.script({"method": "POST", "path": "/transcribe?stream=1", "times": 1,
                    "reply": {"status": 429, "json": {"error": "rate limited"}}})
        ...
        entries = svc.wait_for_requests(method="POST", path="/transcribe")
"""

import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

SERVER_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server.mjs")
CONTROL = "/__control"


class TestServiceError(Exception):
    pass


def _query(params):
    items = [(k, str(v)) for k, v in params.items() if v is not None]
    return "?" + urllib.parse.urlencode(items) if items else ""


class TestService:
    # Not a test case, whatever unittest discovery thinks of the name.
    __test__ = False

    def __init__(self, base_url, proc=None, request_timeout=10.0):
        self.base_url = base_url.rstrip("/")
        self.port = urllib.parse.urlsplit(self.base_url).port
        self.proc = proc
        self.request_timeout = request_timeout
        self._stderr_file = None
        self._stderr_text = ""

    @classmethod
    def connect(cls, base_url, request_timeout=10.0):
        return cls(base_url, None, request_timeout)

    @classmethod
    def start(cls, port=0, host="127.0.0.1", seed_file=None, args=(), timeout=10.0, node=None):
        """Starts server.mjs and returns once it printed "listening <port>"."""
        node = node or os.environ.get("VERNEL_NODE") or shutil.which("node")
        if not node:
            raise TestServiceError("node not found")
        argv = [node, SERVER_PATH, "--port", str(port), "--host", host, "--exit-with-stdin", *args]
        if seed_file:
            argv += ["--seed", seed_file]
        # A file, not a pipe: nobody reads stderr while the service runs.
        err = tempfile.TemporaryFile()
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        svc = cls("http://127.0.0.1:0", proc)
        svc._stderr_file = err
        try:
            line = cls._first_line(proc, timeout)
            parts = line.split()
            if len(parts) != 2 or parts[0] != "listening" or not parts[1].isdigit():
                raise TestServiceError(f"unexpected first line {line!r}")
        except BaseException as e:
            svc.stop()
            raise TestServiceError(f"test service did not start: {e}; {svc.stderr.strip()}") from None
        svc.base_url = f"http://{host}:{parts[1]}"
        svc.port = int(parts[1])
        return svc

    @staticmethod
    def _first_line(proc, timeout):
        deadline = time.monotonic() + timeout
        fd = proc.stdout.fileno()
        buf = b""
        while b"\n" not in buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no listening line")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 256)
                if not chunk:
                    raise TestServiceError("exited before listening")
                buf += chunk
        return buf.split(b"\n", 1)[0].decode().strip()

    @property
    def stderr(self):
        """What the service wrote to its standard error so far."""
        f = self._stderr_file
        if f is None or f.closed:
            return self._stderr_text
        f.seek(0)
        return f.read().decode(errors="replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # --- control API ---------------------------------------------------------

    def control(self, method, route, body=None, timeout=None, ok_statuses=()):
        data = None if body is None else json.dumps(body).encode()
        headers = {"Content-Type": "application/json"} if data is not None else {}
        req = urllib.request.Request(self.base_url + CONTROL + route, data=data,
                                     method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.request_timeout) as r:
                return r.status, json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            raw = e.read()
            try:
                payload = json.loads(raw or b"{}")
            except ValueError:
                payload = {"error": raw.decode(errors="replace")}
            if e.code in ok_statuses:
                return e.code, payload
            raise TestServiceError(f"{method} {route}: {e.code} {payload.get('error')}") from None

    def health(self):
        return self.control("GET", "/health")[1]

    def reset(self):
        self.control("POST", "/reset")

    def log(self, method=None, path=None, since=None):
        return self.control("GET", "/log" + _query({"method": method, "path": path, "since": since}))[1]["entries"]

    def clear_log(self):
        self.control("DELETE", "/log")

    def wait_for_requests(self, method=None, path=None, since=None, count=1, timeout=5.0):
        """The matching entries once `count` exist; TimeoutError at the deadline."""
        timeout_ms = int(timeout * 1000)
        q = _query({"method": method, "path": path, "since": since, "count": count, "timeoutMs": timeout_ms})
        status, payload = self.control("GET", "/log/wait" + q, timeout=timeout + 5, ok_statuses=(408,))
        if status == 408:
            what = " ".join(x for x in (method, path) if x) or "any request"
            raise TimeoutError(f"{count} x {what} not seen within {timeout} s (seen {len(payload['entries'])})")
        return payload["entries"]

    def part_bytes(self, seq, name):
        url = f"{self.base_url}{CONTROL}/log/{seq}/parts/{urllib.parse.quote(name, safe='')}"
        try:
            with urllib.request.urlopen(url, timeout=self.request_timeout) as r:
                return r.read()
        except urllib.error.HTTPError:
            raise TestServiceError(f"no part {name!r} in request {seq}") from None

    def script(self, spec):
        return self.control("POST", "/scripts", spec)[1]["id"]

    def scripts(self):
        return self.control("GET", "/scripts")[1]["scripts"]

    def remove_script(self, script_id):
        self.control("DELETE", f"/scripts/{script_id}")

    def clear_scripts(self):
        self.control("DELETE", "/scripts")

    def seed(self, users):
        body = {"users": users} if isinstance(users, list) else users
        return self.control("POST", "/seed", body)[1]["users"]

    def state(self):
        return self.control("GET", "/state")[1]

    def config(self, patch=None):
        if patch is None:
            return self.control("GET", "/config")[1]
        return self.control("POST", "/config", patch)[1]

    def outbox(self):
        return self.control("GET", "/outbox")[1]["codes"]

    def last_code(self, email):
        codes = [c for c in self.outbox() if c["email"] == email.strip().lower()]
        return codes[-1]["code"] if codes else None

    def set_result(self, request_id, result):
        self.control("POST", "/results", {"request_id": request_id, "result": result})

    def stop(self, timeout=5.0):
        proc = self.proc
        if proc is None:
            return
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=timeout)
        for stream in (proc.stdin, proc.stdout):
            if stream and not stream.closed:
                stream.close()
        if self._stderr_file is not None and not self._stderr_file.closed:
            self._stderr_text = self.stderr
            self._stderr_file.close()
