"""Reading fixture applications through libatspi (python3-gi's Atspi), the
way an assistive technology sees them."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    """The AT-SPI application object of process `pid`, or None."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0, limit=40):
    """(node, depth) for `node` and everything below it, depth first."""
    yield node, depth
    if depth >= limit:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1, limit)


def extents(node):
    """(x, y, width, height) on the screen, or None without a component."""
    if node.get_component_iface() is None:
        return None
    e = node.get_extents(Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def key_binding(node):
    """The shortcut of an action's key binding in one spelling for both
    toolkits: GTK's "mnemonic;path;<Primary><Shift>s" and Qt's
    "Ctrl+Shift+S" both become "ctrl+shift+s"; "" without one."""
    action = node.get_action_iface()
    if action is None or action.get_n_actions() == 0:
        return ""
    binding = action.get_key_binding(0) or ""
    accel = binding.split(";")[-1] if ";" in binding else binding
    if not accel:
        return ""
    if "<" in accel:
        mods = [m.lower() for m in accel.replace(">", "<").split("<") if m]
        key = mods.pop()
        mods = ["ctrl" if m in ("primary", "control") else m for m in mods]
    else:
        parts = accel.lower().split("+")
        key, mods = parts[-1], parts[:-1]
    return "+".join(mods + [key])


def names(node):
    """The node's name, else the names of its labels below it (a GTK list
    row shows its text in a child label)."""
    if node.get_name():
        return node.get_name()
    return " ".join(n.get_name() for n, _ in walk(node, 0, 3) if n.get_name())
