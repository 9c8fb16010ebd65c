"""An installed application for icon and front-application tests: a desktop
entry with an SVG and a PNG icon in a throw-away data folder.

    env = install_app_entry(root, env=session.env)
    front = session.start_fixture("front", env=env)   # WM_CLASS lumaric-front

The x11 backend names a window's application by the desktop entry whose
StartupWMClass (else file id) matches its WM_CLASS: the front fixture is then
the application FRONT_APP_ID named FRONT_APP_NAME."""
import os
import subprocess

from a11y import FIXTURES, SYSTEM_PYTHON

FRONT_APP_ID = "lumaric-front"
FRONT_APP_NAME = "Lumaric Front"
# The scalable icon is blue with an orange disc, the 48 px one green with a
# white disc: a rendered icon tells which file it came from.
SVG_ICON = """<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<rect x="0" y="0" width="64" height="64" rx="10" fill="{square}"/>
<circle cx="32" cy="32" r="18" fill="{disc}"/>
</svg>
"""
SVG_COLOURS = ("#1f5fbf", "#ff8c1a")
PNG_COLOURS = ("#2e9e3e", "#ffffff")
DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name={name}
Exec={exec}
Icon={icon}
StartupWMClass={wm_class}
Categories=Utility;
"""


def front_command():
    """The command line of the front fixture (a small GTK window)."""
    return [SYSTEM_PYTHON, os.path.join(FIXTURES, "a11y_gtk.py"), "--layout", "small", "--class", FRONT_APP_ID,
            "--title", FRONT_APP_NAME, "--size", "360x200", "--pos", "500,300"]


def install_app_entry(root, app_id=FRONT_APP_ID, name=FRONT_APP_NAME, wm_class=None, icons=("svg", "png"),
                      env=None):
    """Writes ROOT/share/applications/APP_ID.desktop (Icon=APP_ID) and the
    icons asked for ("svg": share/icons/hicolor/scalable/apps/APP_ID.svg,
    "png": share/icons/hicolor/48x48/apps/APP_ID.png, 48x48). Returns `env`
    (default os.environ) with ROOT/share first in XDG_DATA_DIRS."""
    share = os.path.join(root, "share")
    apps = os.path.join(share, "applications")
    theme = os.path.join(share, "icons", "hicolor")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, app_id + ".desktop"), "w") as f:
        f.write(DESKTOP_ENTRY.format(name=name, exec=" ".join(front_command()), icon=app_id,
                                     wm_class=wm_class or app_id))
    if "svg" in icons:
        os.makedirs(os.path.join(theme, "scalable", "apps"), exist_ok=True)
        with open(os.path.join(theme, "scalable", "apps", app_id + ".svg"), "w") as f:
            f.write(SVG_ICON.format(square=SVG_COLOURS[0], disc=SVG_COLOURS[1]))
    if "png" in icons:
        png_dir = os.path.join(theme, "48x48", "apps")
        os.makedirs(png_dir, exist_ok=True)
        source = os.path.join(root, app_id + "-png-source.svg")
        with open(source, "w") as f:
            f.write(SVG_ICON.format(square=PNG_COLOURS[0], disc=PNG_COLOURS[1]))
        subprocess.run(["rsvg-convert", "-w", "48", "-h", "48", "-o", os.path.join(png_dir, app_id + ".png"), source],
                       check=True, timeout=30)
        os.remove(source)
    out = dict(env if env is not None else os.environ)
    out["XDG_DATA_DIRS"] = share + ":" + (out.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share")
    return out
