// "plugin:secrets|…": credentials the user enters live in the desktop's Secret Service (through
// libsecret), never in the page's stored state. Lookups block on D-Bus, so they run off the main
// thread.
#include <libsecret/secret.h>

#include "framework/core/runtime.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

// Handles set, get and delete for one secret at a time. Arguments and command are checked first; a
// blocking worker then makes a single synchronous libsecret call and answers through the shared
// responder. All three commands address an item by the same schema and "key" attribute, which is
// how get and delete find what set stored.
class SecretsPlugin final : public Plugin {
 public:
  explicit SecretsPlugin(std::string schema_name) : schema_name_(std::move(schema_name)) {
    // SECRET_SCHEMA_NONE keeps the schema name part of the match, so changing the name hides the
    // items stored before. The nullptr ends the attribute list.
    schema_ =
        secret_schema_new(schema_name_.c_str(), SECRET_SCHEMA_NONE, "key", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  }
  ~SecretsPlugin() override { secret_schema_unref(schema_); }
  std::string name() const override { return "secrets"; }

  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    auto key = plugin_arg<std::string>(req, "key");
    if (!key) return req.responder->reject(key.error());
    if (key->empty()) return req.responder->reject("a secret needs a key");
    // Filled for "set" only, the one branch of the worker that dereferences it.
    std::optional<std::string> value;
    if (cmd == "set") {
      auto v = plugin_arg<std::string>(req, "value");
      if (!v) return req.responder->reject(v.error());
      value = *v;
    } else if (cmd != "get" && cmd != "delete") {
      return req.responder->reject(not_allowed(req));
    }
    auto responder = req.responder;
    // The worker's own reference keeps the schema valid if the plugin is destroyed first. It is
    // released on the worker's last line, so no branch may return early.
    SecretSchema* schema = secret_schema_ref(schema_);
    // Descriptive text stored with the item; lookups go by the key attribute and ignore it.
    std::string label = app.config().product_name + ": " + *key;
    app.runtime().spawn_blocking([=, key = *key] {
      GError* error = nullptr;
      // The text is built before the error is cleared, because the message belongs to the error.
      auto failed = [&](const char* what) {
        std::string text =
            std::string("Couldn't ") + what + " the secret: " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        responder->reject(text);
      };
      if (cmd == "get") {
        // Null without an error means there is no such secret, which resolves as null and isn't a
        // failure.
        gchar* found = secret_password_lookup_sync(schema, nullptr, &error, "key", key.c_str(), nullptr);
        if (error)
          failed("read");
        else
          responder->resolve(found ? json(std::string(found)) : json(nullptr));
        // Freed only after the JSON value has taken its copy; this call also wipes the memory.
        if (found) secret_password_free(found);
      } else if (cmd == "set") {
        gboolean ok = secret_password_store_sync(schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(),
                                                 nullptr, &error, "key", key.c_str(), nullptr);
        if (!ok || error)
          failed("store");
        else
          responder->resolve(nullptr);
      } else {
        // The return value is ignored because FALSE can also mean that nothing matched; deleting
        // an absent key therefore succeeds.
        secret_password_clear_sync(schema, nullptr, &error, "key", key.c_str(), nullptr);
        if (error)
          failed("delete");
        else
          responder->resolve(nullptr);
      }
      secret_schema_unref(schema);
    });
  }

 private:
  std::string schema_name_;
  SecretSchema* schema_;
};

}  // namespace

std::unique_ptr<Plugin> make_secrets_plugin(std::string schema) {
  return std::make_unique<SecretsPlugin>(std::move(schema));
}

}  // namespace halvex::fw
