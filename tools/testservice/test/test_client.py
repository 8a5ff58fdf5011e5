"""The Python client against a real test service process."""

import json
import os
import sys
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from client import TestService, TestServiceError  # noqa: E402


def request(svc, method, path, body=None, token="test-token", timeout=5):
    headers = {"Authorization": f"Bearer {token}"} if token else {}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    req = urllib.request.Request(svc.base_url + path, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


class ClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = TestService.start()

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()
        assert cls.svc.proc.returncode == 0, cls.svc.proc.returncode

    def setUp(self):
        self.svc.reset()

    def test_script_log_and_wait(self):
        sid = self.svc.script({"method": "GET", "path": "/billing/status", "times": 1,
                               "reply": {"status": 503, "json": {"error": "maintenance"}}})
        self.assertEqual(request(self.svc, "GET", "/billing/status"), (503, b'{"error":"maintenance"}'))
        self.assertEqual(request(self.svc, "GET", "/billing/status")[0], 200)
        entries = self.svc.wait_for_requests(method="GET", path="/billing/status", count=2, timeout=2)
        self.assertEqual([e["scriptId"] for e in entries], [sid, None])
        self.assertEqual(self.svc.scripts()[0]["remaining"], 0)
        self.svc.clear_scripts()
        self.assertEqual(self.svc.scripts(), [])

    def test_wait_gives_up_at_its_deadline(self):
        start = time.monotonic()
        with self.assertRaises(TimeoutError):
            self.svc.wait_for_requests(path="/never", timeout=0.3)
        self.assertLess(time.monotonic() - start, 3)

    def test_seed_config_outbox_and_results(self):
        users = self.svc.seed([{"email": "py@vernel.test", "token": "py-token"}])
        self.assertEqual(users, [{"email": "py@vernel.test", "token": "py-token"}])
        self.assertEqual(request(self.svc, "GET", "/dictionary", token="py-token")[0], 200)

        self.svc.config({"fixedCode": "654321"})
        self.assertEqual(self.svc.config()["fixedCode"], "654321")
        request(self.svc, "POST", "/auth/request", {"email": "Py@Vernel.test"}, token=None)
        self.assertEqual(self.svc.last_code(" PY@vernel.test"), "654321")

        self.svc.set_result("rid", {"status": "done", "text": "polled"})
        status, body = request(self.svc, "GET", "/transcribe/result?request_id=rid")
        self.assertEqual((status, json.loads(body)), (200, {"status": "done", "text": "polled"}))
        self.assertIn("py@vernel.test", [u["email"] for u in self.svc.state()["users"]])

    def test_part_bytes_and_bad_script(self):
        boundary = "XBOUNDARY"
        audio = b"RIFF\0\0\0\0WAVE" + b"\1" * 40
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"final.wav\"\r\n"
                "Content-Type: audio/wav\r\n\r\n").encode() + audio + \
            f"\r\n--{boundary}\r\nContent-Disposition: form-data; name=\"postprocess\"\r\n\r\ntrue\r\n--{boundary}--\r\n".encode()
        req = urllib.request.Request(self.svc.base_url + "/transcribe?stream=1", data=body, method="POST",
                                     headers={"Authorization": "Bearer test-token",
                                              "Content-Type": f"multipart/form-data; boundary={boundary}"})
        try:
            urllib.request.urlopen(req, timeout=5).read()
        except urllib.error.HTTPError:
            pass  # the bytes are no playable WAV; only the log matters here
        [entry] = self.svc.log(path="/transcribe")
        self.assertEqual([p["name"] for p in entry["parts"]], ["audio", "postprocess"])
        self.assertEqual(self.svc.part_bytes(entry["seq"], "audio"), audio)
        with self.assertRaises(TestServiceError):
            self.svc.script({"path": "/x", "reply": {"stall": True, "drop": True}})

    def test_connect_and_clear_log(self):
        other = TestService.connect(self.svc.base_url)
        request(self.svc, "GET", "/nowhere")
        self.assertEqual(len(other.log()), 1)
        other.clear_log()
        self.assertEqual(self.svc.log(), [])
        other.stop()  # not ours: leaves the process alone
        self.assertEqual(self.svc.health()["port"], self.svc.port)


class StartFailureTest(unittest.TestCase):
    def test_busy_port_raises_with_the_reason(self):
        with TestService.start() as first:
            with self.assertRaisesRegex(TestServiceError, "cannot listen"):
                TestService.start(port=first.port, timeout=5)


if __name__ == "__main__":
    unittest.main()
