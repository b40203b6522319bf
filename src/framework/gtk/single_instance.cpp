// Single instance over the session bus. The first instance owns a bus name derived from the
// application identifier and serves org.SingleInstance.DBus; a later launch finds the name
// taken, hands its arguments and working folder to ExecuteCallback and exits before any window
// exists. Without a session bus the application runs on its own.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/core/log.h"
#include "framework/core/text.h"
#include "framework/gtk/plugins.h"

namespace halvex::fw {
namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;

std::string bus_name(const std::string& identifier) { return identifier + ".SingleInstance"; }

std::string object_path(const std::string& identifier) {
  std::string path = "/";
  for (char c : identifier) path += c == '.' ? '/' : (g_ascii_isalnum(c) ? c : '_');
  return path + "/SingleInstance";
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// GLib would start a bus daemon of its own (X11 autolaunch) when no session bus is configured;
// that daemon would outlive us, so only a configured bus counts.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus");
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstancePlugin() override {
    if (connection_ && registration_) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) g_object_unref(connection_);
    if (node_) g_dbus_node_info_unref(node_);
  }

  std::string name() const override { return "single-instance"; }

  void init(const AppHandle& app) override {
    app_ = app;
    const std::string& identifier = app.config().identifier;
    if (!session_bus_configured()) {
      log_line("[halvex] single instance is off: no session bus");
      return;
    }
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_) return off("no session bus", error);

    // The object is served before the name is owned, so a launch that finds the name always
    // finds the method too.
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node_) return off("bad interface description", error);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, object_path(identifier).c_str(),
                                                      node_->interfaces[0], &vtable, this, nullptr, &error);
    if (!registration_) return off("couldn't serve the hand-over", error);

    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", bus_name(identifier).c_str(), kDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return off("couldn't request the bus name", error);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == kPrimaryOwner || result == kAlreadyOwner) return;
    hand_over_and_exit(identifier);
  }

  // An instance on its way out lets go of the name at once, so a launch during its exit steps
  // starts afresh instead of handing over to windows that are already gone.
  void exiting(const AppHandle& app) override {
    if (!connection_ || !registration_) return;
    g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", bus_name(app.config().identifier).c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

  void handle(const AppHandle&, const std::string& command, InvokeRequest& request) override {
    request.responder->reject("Command plugin:single-instance|" + command + " not found");
  }

 private:
  void off(const char* what, GError* error) {
    log_line(std::string("[halvex] single instance is off: ") + what + ": " + (error ? error->message : "unknown"));
    if (error) g_error_free(error);
    if (connection_ && registration_) g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    if (connection_) g_object_unref(connection_);
    connection_ = nullptr;
  }

  // Another instance owns the name: it gets our arguments and folder, and this process ends.
  [[noreturn]] void hand_over_and_exit(const std::string& identifier) {
    g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    // D-Bus strings are UTF-8; the running instance ignores them anyway.
    for (const auto& a : own_arguments()) g_variant_builder_add(&args, "s", utf8_lossy(a).c_str());
    std::string cwd = utf8_lossy(current_dir());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, bus_name(identifier).c_str(), object_path(identifier).c_str(), kInterface, "ExecuteCallback",
        g_variant_new("(ass)", &args, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
      log_line(std::string("[halvex] couldn't hand over to the running instance: ") +
               (error ? error->message : "unknown"));
      std::exit(1);
    }
    g_variant_unref(reply);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    std::exit(0);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SingleInstancePlugin*>(data);
    if (g_strcmp0(method, "ExecuteCallback") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "unknown method");
      return;
    }
    std::vector<std::string> argv;
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string folder = cwd ? cwd : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->callback_) self->callback_(self->app_, argv, folder);
  }

  SingleInstanceCallback callback_;
  AppHandle app_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace halvex::fw
