// The floor the application's page is measured against: one GTK window holding one WebKitGTK view
// with the same settings the application gives its views (WebGL on), showing a local HTML file.
// Nothing of the application is linked in.
//
//   bare_webview PAGE.html [--width W --height H] [--report-after-ms N]
//
// With --report-after-ms, N ms after the page finished loading it prints one JSON line with the
// page's `window.benchReport()` value (or its paint timings when the page has no such function)
// and exits; without it, it runs until killed. A page still at work answers null from
// `benchReport()`: it is asked again every 100 ms. The page can post to an "echo" handler that
// answers each message at once (window.webkit.messageHandlers.echo.postMessage(...)).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
  std::string page;
  int width = 1240, height = 820;
  int report_after_ms = -1;
};

WebKitWebView* g_view = nullptr;

const char* kReportScript =
    "(() => {"
    "  if (typeof window.benchReport === 'function') return JSON.stringify(window.benchReport());"
    "  const paint = {};"
    "  for (const e of performance.getEntriesByType('paint')) paint[e.name] = e.startTime;"
    "  return JSON.stringify({ timeOrigin: performance.timeOrigin, paint });"
    "})()";

gboolean report(gpointer);

void on_report(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "bare_webview: report failed: %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
    std::exit(1);
  }
  char* text = jsc_value_to_string(value);
  if (std::strcmp(text, "null") == 0) {
    g_free(text);
    g_object_unref(value);
    g_timeout_add(100, report, nullptr);
    return;
  }
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  g_object_unref(value);
  gtk_main_quit();
}

gboolean report(gpointer) {
  webkit_web_view_evaluate_javascript(g_view, kReportScript, -1, nullptr, nullptr, nullptr, on_report, nullptr);
  return G_SOURCE_REMOVE;
}

// The floor of an invoke: a script message with a reply, answered at once on the main thread with
// a short JSON text, as the application's bridge answers a trivial command.
gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":\"pong\"}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* options = static_cast<Options*>(data);
  if (event == WEBKIT_LOAD_FINISHED && options->report_after_ms >= 0)
    g_timeout_add(static_cast<guint>(options->report_after_ms), report, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (arg == "--width")
      options.width = std::atoi(next());
    else if (arg == "--height")
      options.height = std::atoi(next());
    else if (arg == "--report-after-ms")
      options.report_after_ms = std::atoi(next());
    else
      options.page = arg;
  }
  if (options.page.empty()) {
    std::fprintf(stderr, "usage: bare_webview PAGE.html [--width W --height H] [--report-after-ms N]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  g_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(g_view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  g_signal_connect(g_view, "load-changed", G_CALLBACK(on_load_changed), &options);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(g_view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));

  char* uri = g_filename_to_uri(options.page.c_str(), nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "bare_webview: not an absolute path: %s\n", options.page.c_str());
    return 2;
  }
  webkit_web_view_load_uri(g_view, uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
