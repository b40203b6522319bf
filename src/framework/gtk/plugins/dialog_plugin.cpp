// "plugin:dialog|…": the native folder picker and message boxes. Both answer from their response
// signal; nothing here runs a nested main loop, so other invokes are never handled re-entrantly.
#include "framework/gtk/app_core.h"
#include "framework/gtk/plugins.h"
#include "framework/gtk/plugins/plugin_util.h"

namespace halvex::fw {
namespace {

struct Pending {
  std::shared_ptr<Responder> responder;
  bool folder = false;
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path) {
      pending->responder->resolve(std::string(path));
      g_free(path);
    } else {
      pending->responder->resolve(nullptr);
    }
  } else {
    pending->responder->resolve(nullptr);
  }
  delete pending;
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->responder->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  void handle(const AppHandle& app, const std::string& cmd, InvokeRequest& req) override {
    auto* rec = app.core()->find_window(req.window_label);
    GtkWindow* parent = rec ? GTK_WINDOW(rec->window) : nullptr;
    if (cmd == "open" || cmd == "save") {
      bool directory = plugin_arg_or<bool>(req, "directory", false);
      std::string title = plugin_arg_or<std::string>(req, "title", "");
      std::string start = plugin_arg_or<std::string>(req, "defaultPath", "");
      GtkFileChooserAction action = cmd == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                    : directory   ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
      GtkFileChooserNative* chooser =
          gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
      gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
      if (!start.empty() && start.find_first_not_of(" \t") != std::string::npos) {
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
        else
          gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), start.c_str());
      }
      auto* pending = new Pending{req.responder, directory};
      g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
      return;
    }
    if (cmd == "message") {
      auto message = plugin_arg<std::string>(req, "message");
      if (!message) return req.responder->reject(message.error());
      std::string title = plugin_arg_or<std::string>(req, "title", "");
      std::string kind = plugin_arg_or<std::string>(req, "kind", "info");
      std::string ok_label = plugin_arg_or<std::string>(req, "okLabel", "OK");
      std::string cancel_label = plugin_arg_or<std::string>(req, "cancelLabel", "");
      GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                            : kind == "warning" ? GTK_MESSAGE_WARNING
                                                : GTK_MESSAGE_INFO;
      GtkWidget* dialog =
          gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                 type, GTK_BUTTONS_NONE, "%s", message->c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      if (!cancel_label.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Pending{req.responder});
      gtk_widget_show_all(dialog);
      return;
    }
    req.responder->reject(not_allowed(req));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

std::string dialog_page_script() {
  // alert() returns at once without waiting for the box; confirm() returns a promise of the
  // answer, so callers must await it.
  return R"JS((function () {
  if (!window.__HALVEX_IPC__) return;
  var ipc = window.__HALVEX_IPC__;
  window.alert = function (message) {
    ipc.invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return ipc.invoke("plugin:dialog|message", {
      message: String(message === undefined ? "" : message), kind: "warning", okLabel: "OK", cancelLabel: "Cancel",
    }).then(function (ok) { return ok === true; }, function () { return false; });
  };
})();)JS";
}

}  // namespace halvex::fw
