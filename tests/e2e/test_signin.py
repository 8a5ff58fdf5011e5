"""Sign-in through the real page against the local test service, and the
session kept in the Secret Service across a restart."""

import importlib.util
import os
import subprocess
import unittest

import harness


def _load_service_client():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "testservice", "client.py")
    spec = importlib.util.spec_from_file_location("testservice_client", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


TestService = _load_service_client().TestService

# The test build's VERNEL_API_BASE (scripts/test).
PORT = 47180
BASE = f"http://127.0.0.1:{PORT}"
USER = {"email": "user@vernel.test", "password": "password123"}


def build_api_base():
    try:
        with open(os.path.join(harness.BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("VERNEL_API_BASE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def keyring_clear():
    for account in ("auth_token", "auth_email"):
        subprocess.run(["secret-tool", "clear", "service", "app.vernel", "account", account],
                       capture_output=True, timeout=10)


def keyring_lookup(account):
    return subprocess.run(["secret-tool", "lookup", "service", "app.vernel", "account", account],
                          capture_output=True, text=True, timeout=10).stdout


class Page:
    """The main window's page, driven the way a user would: type and click."""

    def __init__(self, driver):
        self.d = driver

    def element(self, css):
        found = self.d.cmd("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def type(self, css, text):
        el = self.element(css)
        self.d.cmd("POST", f"/element/{el}/clear", {})
        self.d.cmd("POST", f"/element/{el}/value", {"text": text})

    def click(self, css):
        self.d.cmd("POST", f"/element/{self.element(css)}/click", {})

    def wait_shown(self, element_id, timeout=20):
        self.d.wait_for(f"const e = document.getElementById({element_id!r}); return !!e && !e.hidden"
                        " && e.getBoundingClientRect().height > 0", timeout=timeout)

    def shown(self, element_id):
        return self.d.execute_sync(f"return !document.getElementById({element_id!r}).hidden")

    def text(self, element_id):
        return self.d.execute_sync(f"return document.getElementById({element_id!r}).textContent")


@unittest.skipUnless(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "needs the private desktop's session bus")
@unittest.skipUnless(build_api_base() == BASE, f"needs a build whose VERNEL_API_BASE is {BASE}")
class SignInTest(unittest.TestCase):
    def setUp(self):
        keyring_clear()
        self.service = TestService.start(port=PORT)
        self.program_env = harness.ProgramEnv()
        self.driver = None

    def tearDown(self):
        if self.driver:
            self.driver.close()
        self.service.stop()
        self.program_env.cleanup()
        keyring_clear()

    def start_program(self):
        self.driver = harness.Driver(self.program_env.env)
        self.driver.wait_for("return document.readyState === 'complete' && !!window.__shell")
        return Page(self.driver)

    def stop_program(self):
        self.driver.close()
        self.driver = None

    def test_sign_in_by_password_survives_a_restart(self):
        page = self.start_program()
        page.wait_shown("auth-step-email")
        self.assertFalse(page.shown("app-main"))

        page.type("#auth-email", USER["email"])
        page.click("#auth-email-submit")
        page.wait_shown("auth-step-password")
        self.assertEqual(page.text("auth-password-email"), USER["email"])
        page.type("#auth-password", USER["password"])
        page.click("#auth-password-submit")
        page.wait_shown("app-main")
        self.assertFalse(page.shown("auth-gate"))
        self.assertEqual(page.text("account-email"), USER["email"])

        # The requests came from the page's own origin, with CORS.
        [login] = self.service.log(method="POST", path="/auth/login")
        self.assertEqual(login["headers"].get("origin"), "app://localhost")
        self.assertEqual(login["json"], USER)
        token = keyring_lookup("auth_token")
        self.assertEqual(self.service.state()["tokens"].get(token), USER["email"])
        self.assertEqual(keyring_lookup("auth_email"), USER["email"])
        # The token lives in the credential store only: not in the settings
        # file, not in the page's storage.
        with open(os.path.join(self.program_env.data_dir, "settings.json"), encoding="utf-8") as f:
            self.assertNotIn(token, f.read())
        stored = self.driver.execute_sync(
            "return JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)])")
        self.assertNotIn(token, stored)

        self.stop_program()
        self.service.clear_log()

        page = self.start_program()
        page.wait_shown("app-main")
        self.assertFalse(page.shown("auth-gate"))
        self.assertEqual(page.text("account-email"), USER["email"])
        # Signed in from the stored session: nothing was asked of the gate's
        # requests, and the service takes the stored token.
        for path in ("/auth/check-email", "/auth/login", "/auth/verify"):
            self.assertEqual(self.service.log(method="POST", path=path), [], path)
        status = self.driver.execute(
            "const done = arguments[arguments.length - 1];"
            f"fetch({BASE + '/api/quota/preflight'!r}, {{headers: {{Authorization: 'Bearer ' + arguments[0]}}}})"
            ".then(r => done(r.status), e => done(String(e)));", token)
        self.assertEqual(status, 200)

    def test_a_wrong_password_is_shown_under_the_field(self):
        page = self.start_program()
        page.wait_shown("auth-step-email")
        page.type("#auth-email", USER["email"])
        page.click("#auth-email-submit")
        page.wait_shown("auth-step-password")
        page.type("#auth-password", "not the password")
        page.click("#auth-password-submit")
        page.wait_shown("auth-password-error")
        self.assertEqual(page.text("auth-password-error"), "invalid email or password")
        self.assertFalse(page.shown("app-main"))
        self.assertEqual(keyring_lookup("auth_token"), "")


if __name__ == "__main__":
    unittest.main()
