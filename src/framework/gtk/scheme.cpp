// The application scheme halvex://localhost/ serving the embedded front end from memory.
#include <libsoup/soup.h>

#include "framework/core/assets.h"
#include "framework/core/log.h"
#include "framework/gtk/app_core.h"

namespace halvex::fw {
namespace {

// Answers page loads on the application's scheme: the path is resolved to an embedded asset, whose
// body, type and optional content policy go back as a 200 response, or as a not-found error.
// register_scheme() installs this handler with the AppCore as its data, so the core must outlive
// the web context's use of it.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  // A request without a path is served as the root.
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto answer = assets::resolve(assets::embedded_table(), path ? path : "/", core->config.page_policy);
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit may read the stream after this function has returned, so the body moves to a heap
  // string. The GBytes points into it without copying and deletes it when the last reference goes.
  auto* body = new std::string(std::move(answer->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
  // Sent only when the resolver supplied a policy for this asset.
  if (answer->content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", answer->content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's references only; the response holds the stream and the stream the bytes,
  // so the body lives as long as WebKit needs it.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void AppCore::register_scheme() {
  // Must run before the first page is loaded from the scheme. The final nullptr means the context
  // never frees the core.
  webkit_web_context_register_uri_scheme(context, "halvex", on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure so the page is a secure context (crypto.randomUUID, module scripts); CORS-enabled so
  // module scripts with crossorigin and dynamic import load.
  webkit_security_manager_register_uri_scheme_as_secure(security, "halvex");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "halvex");
}

}  // namespace halvex::fw
