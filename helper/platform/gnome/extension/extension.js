// The window list, the pointer and window operations for lumaric-helper, on
// the session bus as org.lumaric.Shell at /org/lumaric/Shell. Only this
// user's processes reach the session bus; nothing is exported before the
// extension is enabled, and everything goes again when it is disabled.
'use strict';

const { Gio, GLib, Meta, Shell } = imports.gi;

const IFACE = `
<node>
  <interface name="org.lumaric.Shell">
    <method name="GetWindows">
      <arg type="s" direction="out" name="windows"/>
    </method>
    <method name="GetPointer">
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
    </method>
    <method name="Activate">
      <arg type="u" direction="in" name="number"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="MoveResize">
      <arg type="u" direction="in" name="number"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="SyncPointer">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="Minimize">
      <arg type="u" direction="in" name="number"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

// Layers a caller can tell apart: 0 for ordinary windows, higher above them.
function layerOf(w) {
  switch (w.get_window_type()) {
    case Meta.WindowType.DESKTOP: return -1;
    case Meta.WindowType.DOCK: return 20;
    case Meta.WindowType.NOTIFICATION: return 25;
    case Meta.WindowType.DROPDOWN_MENU:
    case Meta.WindowType.POPUP_MENU:
    case Meta.WindowType.MENU:
    case Meta.WindowType.COMBO:
    case Meta.WindowType.TOOLTIP: return 101;
    default: return w.is_above() ? 3 : 0;
  }
}

function rect(r) {
  return [r.x, r.y, r.width, r.height];
}

class WindowService {
  constructor() {
    this._tracker = Shell.WindowTracker.get_default();
  }

  _windows() {
    const all = global.get_window_actors().map(a => a.meta_window).filter(w => w && !w.is_override_redirect());
    // Bottom to top as mutter stacks them; the list goes front to back.
    return global.display.sort_windows_by_stacking(all).reverse();
  }

  _find(number) {
    return this._windows().find(w => w.get_stable_sequence() === number) || null;
  }

  GetWindows() {
    const focus = global.display.get_focus_window();
    const list = this._windows().map(w => {
      const app = this._tracker.get_window_app(w);
      return {
        number: w.get_stable_sequence(),
        id: String(w.get_id()),
        pid: w.get_pid(),
        title: w.get_title() || '',
        appId: (app && app.get_id()) || '',
        appName: (app && app.get_name()) || '',
        wmClass: w.get_wm_class() || '',
        gtkAppId: w.get_gtk_application_id() || '',
        frame: rect(w.get_frame_rect()),
        buffer: rect(w.get_buffer_rect()),
        minimized: w.minimized,
        shown: w.showing_on_its_workspace() && !w.minimized,
        layer: layerOf(w),
        focused: w === focus,
        clientDecorated: w.is_client_decorated(),
      };
    });
    return JSON.stringify(list);
  }

  GetPointer() {
    const [x, y] = global.get_pointer();
    return [x, y];
  }

  // Answers once the stage has been painted with the window in front: a
  // click sent right after the answer goes to the window (before that paint
  // mutter may still pick what was in front, and a press is lost).
  ActivateAsync([number], invocation) {
    const w = this._find(number);
    if (!w) {
      invocation.return_value(new GLib.Variant('(b)', [false]));
      return;
    }
    if (w.minimized) w.unminimize();
    w.activate(global.get_current_time());
    this._afterPaint(() => invocation.return_value(new GLib.Variant('(b)', [true])));
  }

  // Answers once the pointer is at (x, y) and the stage has handled the
  // events queued up to then: mutter finds the surface under a moved pointer
  // only at its next update, and a press handled in the same update as the
  // motion before it goes to the surface that was under the pointer before.
  SyncPointerAsync([x, y], invocation) {
    const deadline = GLib.get_monotonic_time() + 500000;
    const poll = () => {
      const [px, py] = global.get_pointer();
      if ((px === x && py === y) || GLib.get_monotonic_time() > deadline) {
        this._afterPaint(() => invocation.return_value(new GLib.Variant('(b)', [px === x && py === y])));
        return GLib.SOURCE_REMOVE;
      }
      return GLib.SOURCE_CONTINUE;
    };
    if (poll() === GLib.SOURCE_CONTINUE) GLib.timeout_add(GLib.PRIORITY_DEFAULT, 5, poll);
  }

  _afterPaint(fn) {
    let done = false, painted = 0, timer = 0;
    const finish = () => {
      if (done) return;
      done = true;
      if (painted) global.stage.disconnect(painted);
      if (timer) GLib.source_remove(timer);
      fn();
    };
    painted = global.stage.connect('after-paint', finish);
    global.stage.queue_redraw();
    // A stage that paints nothing (a locked or blank screen) answers anyway.
    timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 500, () => {
      timer = 0;
      finish();
      return GLib.SOURCE_REMOVE;
    });
  }

  MoveResize(number, x, y, width, height) {
    const w = this._find(number);
    if (!w) return false;
    const f = w.get_frame_rect();
    if (w.maximized_horizontally || w.maximized_vertically) w.unmaximize(Meta.MaximizeFlags.BOTH);
    if (width > 0 && height > 0)
      w.move_resize_frame(true, x === -0x80000000 ? f.x : x, y === -0x80000000 ? f.y : y, width, height);
    else
      w.move_frame(true, x === -0x80000000 ? f.x : x, y === -0x80000000 ? f.y : y);
    return true;
  }

  Minimize(number) {
    const w = this._find(number);
    if (!w) return false;
    w.minimize();
    return true;
  }

  get Version() {
    return 1;
  }
}

class Extension {
  enable() {
    this._service = new WindowService();
    this._exported = Gio.DBusExportedObject.wrapJSObject(IFACE, this._service);
    this._exported.export(Gio.DBus.session, '/org/lumaric/Shell');
    this._owner = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.lumaric.Shell',
      Gio.BusNameOwnerFlags.NONE, null, null);
  }

  disable() {
    if (this._owner) Gio.bus_unown_name(this._owner);
    this._owner = 0;
    if (this._exported) this._exported.unexport();
    this._exported = null;
    this._service = null;
  }
}

function init() {
  return new Extension();
}
