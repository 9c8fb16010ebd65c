/* A stand-in for a desktop's screen saver on the D-Bus session bus: owns the
 * given bus name, answers GetActive with the given state on the given object
 * path, prints "ready" once the name is owned, and runs until killed.
 * usage: fake-screensaver NAME PATH true|false */
#include <stdio.h>
#include <string.h>

#include <gio/gio.h>

static gboolean active;

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface; (void)params; (void)data;
  if (!strcmp(method, "GetActive")) g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", active));
  else g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

static void on_acquired(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c; (void)name; (void)data;
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: fake-screensaver NAME PATH true|false\n");
    return 2;
  }
  const char *name = argv[1], *path = argv[2];
  active = !strcmp(argv[3], "true");
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "fake-screensaver: %s\n", error->message);
    return 1;
  }
  char xml[512];
  snprintf(xml, sizeof xml,
           "<node><interface name='%s'><method name='GetActive'><arg type='b' direction='out'/></method>"
           "</interface></node>", name);
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, &error);
  if (!info || !g_dbus_connection_register_object(bus, path, info->interfaces[0], &vtable, NULL, NULL, &error)) {
    fprintf(stderr, "fake-screensaver: %s\n", error ? error->message : "bad interface");
    return 1;
  }
  g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, NULL, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
