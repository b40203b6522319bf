// Writes the application icon as PNG files for the install.
// Usage: halvex-write-icons <size>:<file.png>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

#include "lib/window_icon.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto colon = arg.find(':');
    int size = colon == std::string::npos ? 0 : std::atoi(arg.substr(0, colon).c_str());
    if (size <= 0) {
      std::fprintf(stderr, "halvex-write-icons: expected <size>:<file.png>, got \"%s\"\n", arg.c_str());
      return 2;
    }
    std::string file = arg.substr(colon + 1);
    auto rgba = halvex::app_icon_rgba(size);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::fprintf(stderr, "halvex-write-icons: couldn't write %s: %s\n", file.c_str(), error->message);
      g_error_free(error);
      return 1;
    }
  }
  return 0;
}
