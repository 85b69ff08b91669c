// A GTK application that puts the text of the file it is given on the clipboard with
// gtk_clipboard_set_text and serves it until it is ended: what GTK itself makes of one text in each
// of its text forms (STRING, TEXT, COMPOUND_TEXT, text/plain, ...).
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gchar* text = nullptr;
  gsize length = 0;
  if (argc < 2 || !g_file_get_contents(argv[1], &text, &length, nullptr)) return 2;
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text,
                         static_cast<gint>(length));
  g_free(text);
  gtk_main();
  return 0;
}
