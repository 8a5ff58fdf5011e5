"""The host's real components: the X11 hotkey, the second launch, deep-link
sign-in into the Secret Service, and the tray icon over D-Bus."""

import os
import re
import subprocess
import time
import unittest

import harness

TOOLS = os.environ.get("VERNEL_TOOLS_DIR", os.path.join(harness.BUILD_DIR, "tests"))


def gdbus(*args, timeout=10):
    return subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=timeout)


def tray_bus_name(timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.ListNames")
        names = re.findall(r"'(org\.kde\.StatusNotifierItem-[0-9]+-[0-9]+)'", r.stdout)
        if names:
            return names[0]
        time.sleep(0.1)
    raise AssertionError("no tray item on the session bus")


def menu_item_ids(bus_name):
    """The tray menu's item ids by label."""
    r = gdbus("--dest", bus_name, "--object-path", "/StatusNotifierItem/Menu",
              "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
    ids = {}
    for m in re.finditer(r"\((\d+), \{[^}]*'label': <'([^']*)'>", r.stdout):
        ids[m.group(2)] = int(m.group(1))
    return ids


def click_menu_item(bus_name, item_id):
    return gdbus("--dest", bus_name, "--object-path", "/StatusNotifierItem/Menu",
                 "--method", "com.canonical.dbusmenu.Event", str(item_id), "clicked", "<0>", "0")


class HostTest(unittest.TestCase):
    def setUp(self):
        self.program_env = harness.ProgramEnv()
        self.driver = harness.Driver(self.program_env.env)
        self.driver.wait_for("return document.readyState === 'complete' && !!window.__shell")
        self.driver.execute_sync("""
          window.__seen = [];
          for (const name of ['hotkey-pressed', 'open-history-panel', 'auth-deep-link']) {
            window.__shell.listen(name, e => window.__seen.push([e.event, e.payload]));
          }
        """)

    def tearDown(self):
        self.driver.close()
        self.program_env.cleanup()

    def seen(self):
        return self.driver.execute_sync("return window.__seen")

    def main_window(self):
        wid = harness.main_window_id()
        self.assertIsNotNone(wid, "no main window")
        return wid

    def test_each_hotkey_press_reaches_the_page_once(self):
        subprocess.run(["xdotool", "key", "F5"], check=True)
        subprocess.run(["xdotool", "key", "F5"], check=True)
        # Held down for a while: still one press.
        subprocess.run(["xdotool", "keydown", "F5"], check=True)
        time.sleep(0.8)
        subprocess.run(["xdotool", "keyup", "F5"], check=True)
        # Another key is not the hotkey.
        subprocess.run(["xdotool", "key", "F6"], check=True)
        self.driver.wait_for("return window.__seen.length >= 3")
        time.sleep(0.5)
        self.assertEqual(self.seen(), [["hotkey-pressed", None]] * 3)

    def test_a_second_launch_exits_and_raises_the_running_window(self):
        wid = self.main_window()
        subprocess.run([os.path.join(TOOLS, "x_close"), str(wid)], check=True)
        self.assertTrue(harness.wait_map_state(wid, "IsUnMapped"))
        second = subprocess.run([harness.PROGRAM], env=self.program_env.env, timeout=30,
                                capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(harness.wait_map_state(wid, "IsViewable"))
        self.assertEqual(self.seen(), [])

    def test_a_sign_in_link_from_a_second_launch_stores_the_session(self):
        link = "vernel://auth?token=T-123&email=user%40example.com"
        second = subprocess.run([harness.PROGRAM, link], env=self.program_env.env, timeout=30,
                                capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.driver.wait_for("return window.__seen.length >= 1")
        self.assertEqual(self.seen(), [["auth-deep-link", {"email": "user@example.com", "token": "T-123"}]])
        token = subprocess.run(["secret-tool", "lookup", "service", "app.vernel", "account", "auth_token"],
                               capture_output=True, text=True, timeout=10)
        self.assertEqual(token.stdout, "T-123")
        self.assertEqual(tuple(self.driver.invoke("get_auth_email")), ("ok", "user@example.com"))
        # The token never lands in the settings file.
        with open(os.path.join(self.program_env.data_dir, "settings.json"), encoding="utf-8") as f:
            self.assertNotIn("T-123", f.read())
        # A link plus a further argument only raises the window.
        second = subprocess.run([harness.PROGRAM, "vernel://auth?token=X", "extra"], env=self.program_env.env,
                                timeout=30, capture_output=True, text=True)
        self.assertEqual(second.returncode, 0)
        time.sleep(0.5)
        self.assertEqual(len(self.seen()), 1)

    def test_tray_activate_toggles_and_history_item_opens_the_panel(self):
        wid = self.main_window()
        name = tray_bus_name()
        r = gdbus("--dest", name, "--object-path", "/StatusNotifierItem",
                  "--method", "org.kde.StatusNotifierItem.Activate", "0", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(harness.wait_map_state(wid, "IsUnMapped"))
        gdbus("--dest", name, "--object-path", "/StatusNotifierItem",
              "--method", "org.kde.StatusNotifierItem.Activate", "0", "0")
        self.assertTrue(harness.wait_map_state(wid, "IsViewable"))

        ids = menu_item_ids(name)
        self.assertEqual(set(ids), {"Открыть ВЕРНЕЛ", "История", "Выход"})
        subprocess.run([os.path.join(TOOLS, "x_close"), str(wid)], check=True)
        self.assertTrue(harness.wait_map_state(wid, "IsUnMapped"))
        click_menu_item(name, ids["История"])
        self.assertTrue(harness.wait_map_state(wid, "IsViewable"))
        self.driver.wait_for("return window.__seen.length >= 1")
        self.assertEqual(self.seen(), [["open-history-panel", None]])


class TrayQuitTest(unittest.TestCase):
    def test_quit_from_the_tray_ends_the_program_with_code_0(self):
        program_env = harness.ProgramEnv()
        # A data folder left readable by others is made private again.
        os.makedirs(program_env.data_dir, mode=0o755)
        os.chmod(program_env.data_dir, 0o755)
        proc = None
        try:
            proc = subprocess.Popen([harness.PROGRAM], env=program_env.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
            name = tray_bus_name()
            ids = menu_item_ids(name)
            click_menu_item(name, ids["Выход"])
            _, err = proc.communicate(timeout=20)
            self.assertEqual(proc.returncode, 0)
            self.assertIn("[lifecycle] quit requested via tray", err)
            self.assertEqual(os.stat(program_env.data_dir).st_mode & 0o777, 0o700)
        finally:
            if proc is not None and proc.poll() is None:
                proc.kill()
            program_env.cleanup()


if __name__ == "__main__":
    unittest.main()
