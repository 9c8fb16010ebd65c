"""The accessibility fixtures themselves, read through AT-SPI on one
accessibility-enabled desktop: the GTK and the Qt window expose the roles,
names, shortcuts and geometry that window regions, menus and focus reports
are tested on, and log what happens in them; Chromium's page is a web
document; the front application is named by its desktop entry and comes
forward; the divider window draws its lines where its ready line says."""
import os
import subprocess
import unittest

from a11y import SESSION_MARK, a11y_desktop, marked
from app_entry import FRONT_APP_ID, FRONT_APP_NAME, install_app_entry
from chromium import WEB_PAGE_TITLE, start_chromium
from desktop import alive, seam_probe, wait_until

SESSION = None


def setUpModule():
    global SESSION, atspi_tree
    ctx = a11y_desktop(size="1920x1200")
    SESSION = ctx.__enter__()
    unittest.addModuleCleanup(ctx.__exit__, None, None, None)
    # libatspi in this process joins the session's accessibility bus.
    os.environ["AT_SPI_BUS_ADDRESS"] = SESSION.a11y_address
    os.environ["DISPLAY"] = SESSION.desktop.display
    import atspi_tree as tree
    atspi_tree = tree


def client_frame(window):
    """(x, y, width, height) of an X window on the screen (xwininfo)."""
    info = {}
    for line in SESSION.desktop.run(["xwininfo", "-id", str(window)]).stdout.splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
            int(info["Height"]))


def inside(rect, frame, scrolled=False):
    """Whether `rect` lies in `frame`; a `scrolled` list may reach below it."""
    x, y, w, h = rect
    fx, fy, fw, fh = frame
    return (w > 0 and h > 0 and x >= fx and y >= fy and x + w <= fx + fw and
            (scrolled and y < fy + fh or y + h <= fy + fh))


def activate(fixture):
    fixture.send("raise")
    active = lambda: SESSION.desktop.run(["xdotool", "getactivewindow"], check=False).stdout.strip()
    return wait_until(lambda: active() == str(fixture.window), 10)


def click(rect):
    x, y, w, h = rect
    SESSION.desktop.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])


class ToolkitFixtureTest(unittest.TestCase):
    # Both toolkits show the same window; table of the elements every test relies on.
    SHORTCUTS = {"New": "ctrl+n", "Save As": "ctrl+shift+s", "Quit": "ctrl+q", "Reload": "f5",
                 "Full Screen": "alt+return", "Raw": "ctrl+shift+e"}

    def check_fixture(self, kind, pos):
        app = SESSION.start_fixture(kind, "--size", "900x560", "--pos", pos, "--nodes", "20", "--menu-items", "12")
        self.assertEqual(app.ready["toolkit"], kind)
        wm_class = SESSION.desktop.run(["xprop", "-id", str(app.window), "WM_CLASS"]).stdout
        self.assertIn('"%s", "%s"' % (app.ready["wmClass"], app.ready["wmClass"]), wm_class)
        root = atspi_tree.application(app.pid)
        self.assertIsNotNone(root, "%s fixture not on the bus" % kind)
        nodes = [n for n, _ in atspi_tree.walk(root)]
        frame = client_frame(app.window)
        Role = atspi_tree.Atspi.Role

        def one(name, *roles):
            found = [n for n in nodes if n.get_name() == name and n.get_role() in roles]
            self.assertEqual(len(found), 1, "%s: %s with role %s" % (kind, name, roles))
            return found[0]

        # The sidebar: a list of six folders at the window's left edge, a fifth of its width.
        folders = one("Folders", Role.LIST_BOX, Role.LIST, Role.TABLE)
        items = [atspi_tree.names(n) for n, _ in atspi_tree.walk(folders) if n.get_role() == Role.LIST_ITEM]
        self.assertEqual(items, ["Inbox", "Drafts", "Sent", "Archive", "Spam", "Trash"])
        fx, fy, fw, fh = atspi_tree.extents(folders)
        self.assertLessEqual(fx - frame[0], 0.06 * frame[2])
        self.assertAlmostEqual(fw / frame[2], 0.2, delta=0.02)
        self.assertGreater(fh, 0.55 * frame[3])
        # The chat: messages (with the extra rows) over a wide text box in its lower part.
        chat = atspi_tree.extents(one("Chat", Role.FILLER, Role.PANEL))
        messages = one("Messages", Role.LIST_BOX, Role.LIST)
        rows = [n for n, _ in atspi_tree.walk(messages) if n.get_role() == Role.LIST_ITEM]
        self.assertEqual(len(rows), 6 + 20)
        chat_input = one("Message", Role.TEXT, Role.ENTRY)
        self.assertTrue(chat_input.get_state_set().contains(atspi_tree.Atspi.StateType.MULTI_LINE))
        ix, iy, iw, ih = atspi_tree.extents(chat_input)
        self.assertGreater(iy + ih / 2, chat[1] + 0.45 * chat[3])
        self.assertGreaterEqual(iw, 0.3 * chat[2])
        # The browser-like pane: a web document holding another one.
        browser = one("Browser", Role.DOCUMENT_WEB)
        inner = [n for n, _ in atspi_tree.walk(browser) if n.get_role() == Role.DOCUMENT_WEB and n != browser]
        self.assertEqual([n.get_name() for n in inner], ["Page"])
        # The form strip.
        entry = one("Name", Role.TEXT, Role.ENTRY)
        self.assertTrue(entry.get_state_set().contains(atspi_tree.Atspi.StateType.EDITABLE))
        self.assertFalse(entry.get_state_set().contains(atspi_tree.Atspi.StateType.MULTI_LINE))
        password = one("Password", Role.PASSWORD_TEXT)
        button = one("Sign in", Role.PUSH_BUTTON)
        menubar = [n for n in nodes if n.get_role() == Role.MENU_BAR]
        self.assertEqual(len(menubar), 1)
        for element in (folders, messages, chat_input, browser, entry, password, button, menubar[0]):
            with self.subTest(kind=kind, element=element.get_name() or element.get_role_name()):
                self.assertTrue(inside(atspi_tree.extents(element), frame, element == messages),
                                (atspi_tree.extents(element), frame))
        # Menus: top-level titles and shortcuts through the Action interface.
        tops = [atspi_tree.names(n) for n in nodes if n.get_parent() == menubar[0]]
        self.assertEqual(tops, ["File", "Edit", "View", "Bulk"])
        bindings = {n.get_name(): atspi_tree.key_binding(n) for n in nodes
                    if n.get_role() in (Role.MENU_ITEM, Role.MENU)}
        for title, shortcut in self.SHORTCUTS.items():
            self.assertEqual(bindings.get(title), shortcut, "%s: %s" % (kind, title))
        self.assertEqual(bindings["Preferences"], "")
        self.assertEqual(bindings["Item 1"], "ctrl+alt+a")
        self.assertEqual(bindings["Item 12"], "ctrl+alt+l")
        self.assertEqual(len([t for t in bindings if t.startswith("Item ")]), 12)
        return app, entry, button

    def check_events(self, app, entry, button):
        """A click on the entry focuses it, typing is logged with the text,
        a click on the button is logged."""
        self.assertTrue(activate(app))
        mark = app.mark()
        click(atspi_tree.extents(entry))
        self.assertIsNotNone(app.wait_event(lambda e: e == {"event": "focus", "widget": "entry"}, since=mark),
                             (app.events, atspi_tree.extents(entry), client_frame(app.window)))
        SESSION.desktop.run(["xdotool", "type", "--delay", "40", "hi"])
        self.assertIsNotNone(app.wait_event(lambda e: e.get("widget") == "entry" and e.get("text") == "hi",
                                            since=mark), app.events)
        click(atspi_tree.extents(button))
        self.assertIsNotNone(app.wait_event(lambda e: e == {"event": "clicked", "widget": "button"}, since=mark))

    def test_gtk_fixture(self):
        self.check_events(*self.check_fixture("gtk", "0,0"))

    def test_qt_fixture(self):
        self.check_events(*self.check_fixture("qt", "960,0"))


class OtherFixturesTest(unittest.TestCase):
    def test_chromium_page_is_a_web_document(self):
        browser = start_chromium(SESSION, size="900x560", pos="0,620")
        root = atspi_tree.application(browser.pid)
        Role = atspi_tree.Atspi.Role
        docs = [n for n, _ in atspi_tree.walk(root) if n.get_role() == Role.DOCUMENT_WEB]
        page = [n for n in docs if n.get_name() == WEB_PAGE_TITLE]
        self.assertEqual(len(page), 1, [n.get_name() for n in docs])
        frame = client_frame(browser.window)
        self.assertTrue(inside(atspi_tree.extents(page[0]), frame), (atspi_tree.extents(page[0]), frame))
        below = [n for n, _ in atspi_tree.walk(page[0])]
        # The embedded frame's document and the page's text box.
        self.assertTrue(any(n.get_role() == Role.DOCUMENT_WEB for n in below[1:]))
        self.assertTrue(any(n.get_name() == "Message" and n.get_role() in (Role.ENTRY, Role.TEXT) for n in below))
        browser.stop()
        self.assertTrue(wait_until(lambda: browser.pid not in SESSION.registered_pids(), 20))

    def test_front_application_is_named_by_its_entry_and_comes_forward(self):
        env = install_app_entry(os.path.join(SESSION.tmp, "apps"), env=SESSION.env)
        share = env["XDG_DATA_DIRS"].split(":")[0]
        for icon in ("icons/hicolor/scalable/apps/%s.svg" % FRONT_APP_ID, "icons/hicolor/48x48/apps/%s.png" % FRONT_APP_ID):
            self.assertTrue(os.path.getsize(os.path.join(share, icon)) > 100, icon)
        png = subprocess.run(["identify", "-format", "%w %h %k", os.path.join(share, "icons/hicolor/48x48/apps",
                                                                           FRONT_APP_ID + ".png")],
                             capture_output=True, text=True, check=True).stdout
        self.assertEqual(png.split()[:2], ["48", "48"])
        self.assertGreater(int(png.split()[2]), 1, "blank icon")
        first = SESSION.start_fixture("gtk", "--layout", "small", "--size", "300x200", "--pos", "960,620", env=env)
        front = SESSION.start_fixture("front", env=env)
        self.assertEqual(seam_probe(env, "app", front.pid),
                         {"pid": front.pid, "bundleId": FRONT_APP_ID, "name": FRONT_APP_NAME})
        for app in (first, front, first):
            self.assertTrue(activate(app))
            self.assertEqual(seam_probe(env, "front")["pid"], app.pid)
        first.stop()
        front.stop()

    def test_divider_window_draws_its_lines(self):
        win = SESSION.start_fixture("dividers", "--pos", "1000,640", "--dividers", "0.25,0.5,0.8", registered=False)
        self.assertEqual(win.ready["dividers"], [225, 450, 720])
        self.assertTrue(activate(win))
        w, h = win.ready["width"], win.ready["height"]
        raw = subprocess.run(["import", "-window", str(win.window), "-depth", "8", "gray:-"], env=SESSION.env,
                             capture_output=True, check=True, timeout=30).stdout
        self.assertEqual(len(raw), w * h)
        row = raw[(h // 2) * w:(h // 2 + 1) * w]
        dark = [x for x in range(w) if row[x] < 180]
        self.assertEqual(dark, [x + d for x in win.ready["dividers"] for d in range(win.ready["line"])])
        win.stop()


class SessionTest(unittest.TestCase):
    def test_a_session_stops_everything_it_started(self):
        with a11y_desktop() as s:
            s.start_fixture("gtk", "--layout", "small")
            s.start_fixture("qt", "--layout", "small")
            started = marked(SESSION_MARK, s.tmp)
            names = set()
            for pid in started:
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        names.add(f.read().strip())
                except OSError:
                    pass
            self.assertTrue({"at-spi-bus-laun", "at-spi2-registr", "dbus-daemon", "a11y-qt-fixture"} <= names, names)
            self.assertTrue(s.enabled())
        self.assertEqual([p for p in started if alive(p)], [])


if __name__ == "__main__":
    unittest.main(warnings="ignore")
