"""The built program under Xvfb: its main window, its pages from the embedded
table, the page bridge, and closing the main window."""

import os
import subprocess
import unittest

import harness

TOOLS = os.environ.get("VERNEL_TOOLS_DIR", os.path.join(harness.BUILD_DIR, "tests"))
WEB_DIST = os.path.join(harness.BUILD_DIR, "web-dist")


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program_env = harness.ProgramEnv()
        cls.driver = harness.Driver(cls.program_env.env)
        cls.driver.wait_for("return document.readyState === 'complete' && !!window.__shell")

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.program_env.cleanup()

    def program_log(self):
        with open(self.driver.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def main_window_id(self):
        wid = harness.main_window_id()
        self.assertIsNotNone(wid, "no 640 x 560 window named ВЕРНЕЛ")
        return wid

    def test_main_window_shows_the_embedded_main_page(self):
        wid = self.main_window_id()
        self.assertEqual(harness.map_state(wid), "IsViewable")
        d = self.driver
        self.assertEqual(d.execute_sync("return location.href"), "app://localhost/index.html")
        self.assertEqual(d.execute_sync("return document.title"), "ВЕРНЕЛ")
        # The page the web view got is byte for byte the built page.
        with open(os.path.join(WEB_DIST, "index.html"), encoding="utf-8") as f:
            built = f.read()
        served = d.execute("const done = arguments[0];"
                           "fetch('/index.html').then(r => r.text()).then(done, e => done('ERR ' + e));")
        self.assertEqual(served, built)
        # Style sheets are served with their type, so the page is styled.
        sheets = d.execute_sync("return Array.from(document.querySelectorAll('link[rel=stylesheet]'))"
                                ".map(l => l.sheet ? l.sheet.cssRules.length : -1)")
        self.assertTrue(sheets)
        self.assertTrue(all(n > 0 for n in sheets), sheets)
        types = d.execute("const done = arguments[0];"
                          "Promise.all(Array.from(document.querySelectorAll('link[rel=stylesheet], script[src]'))"
                          ".map(e => fetch(e.href || e.src).then(r => r.headers.get('content-type')))).then(done);")
        self.assertTrue(set(types) <= {"text/css", "text/javascript"}, types)
        # An unknown path falls back to the main page.
        fallback = d.execute("const done = arguments[0];"
                             "fetch('/no/such/page').then(r => r.text()).then(done, e => done('ERR ' + e));")
        self.assertEqual(fallback, built)

    def test_page_calls_answer_through_the_bridge(self):
        d = self.driver
        cases = [
            ("check_accessibility", {}, ("ok", True)),
            ("request_accessibility", {"ignored": 1}, ("ok", True)),
            ("no_such_command", {}, ("err", "Command no_such_command not found")),
            ("Check_accessibility", {}, ("err", "Command Check_accessibility not found")),
            ("set_hotkey", {}, ("err", "invalid args `combo` for command `set_hotkey`: "
                                       "command set_hotkey missing required key combo")),
            ("plugin:app|version", {}, ("ok", "2.0.0-73")),
            ("plugin:window|set_size", {}, ("err", "plugin:window|set_size not allowed")),
            ("plugin:global-shortcut|register", {"shortcut": "F6"},
             ("err", "plugin:global-shortcut|register not allowed")),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"},
             ("err", "Not allowed to open url file:///etc/passwd")),
            ("plugin:opener|open_url", {"url": "javascript:alert(1)"},
             ("err", "Not allowed to open url javascript:alert(1)")),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(tuple(d.invoke(command, args)), expected)
        self.assertEqual(d.execute("const done = arguments[0];"
                                   "window.__shell.getVersion().then(done, e => done('ERR ' + e));"),
                         "2.0.0-73")

    def test_page_events_reach_the_window_by_label(self):
        d = self.driver
        got = d.execute("""
          const done = arguments[0];
          window.__shell.listen('ping-back', e => done([e.event, e.payload])).then(() =>
            window.__shell.emitTo('main', 'ping-back', {n: 1, text: 'привет'}));
        """)
        self.assertEqual(got, ["ping-back", {"n": 1, "text": "привет"}])
        labels = d.execute("const done = arguments[0];"
                           "window.__shell.getAllWindows().then(ws => done(ws.map(w => w.label)));")
        self.assertIn("main", labels)

    def test_closing_the_main_window_hides_it_and_the_program_lives_on(self):
        d = self.driver
        d.execute_sync("window.__keep = 'state survives';")
        wid = self.main_window_id()
        subprocess.run([os.path.join(TOOLS, "x_close"), str(wid)], check=True)
        self.assertTrue(harness.wait_map_state(wid, "IsUnMapped"))
        self.assertTrue(harness.pids_of("vernel"), "the program ended")
        self.assertGreaterEqual(self.program_log().count("[lifecycle] main window hidden (still in tray)"), 1)
        # The same window, page state intact, comes back.
        self.assertEqual(tuple(d.invoke("plugin:window|show", {"label": "main"})), ("ok", None))
        self.assertTrue(harness.wait_map_state(wid, "IsViewable"))
        self.assertEqual(d.execute_sync("return window.__keep"), "state survives")


if __name__ == "__main__":
    unittest.main()
